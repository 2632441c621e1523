// The program sets modes and paints through the driver; what the emulated
// monitor shows is read back from the screenshots it writes.
#include <algorithm>
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "emulator/png_writer.h"
#include "tests/support/expected_video.h"
#include "tests/support/screen_model.h"
#include "tests/tools/run_tool.h"
#include "tools/demo_palette.h"

namespace tools::testing {
namespace {

using Colour = std::array<std::uint8_t, 3>;  // red, green, blue

// Fewer colours than this on a demo screen means a blank or flat picture.
constexpr std::size_t kFewestDemoColours = 24;

// Eight bars of equal width, left to right, as a test card shows them.
Colour ExpectedBar(unsigned x, unsigned paintedWidth) {
  // Every channel is either 0 or 255, the two ends of the range, which lets the 16-bit case be
  // compared exactly as well.
  static constexpr std::array<Colour, 8> kBars = {{{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                   {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};
  // This test must come before the division: at x = 1400 with 1400 painted pixels the index would
  // be 8, one past the last bar.
  if (x >= paintedWidth) return {0, 0, 0};  // past the visible width the cleared frame shows
  // Multiplying before dividing keeps the bar edges exact. With 1400 pixels a bar is 175 wide: x =
  // 174 gives 1392 / 1400 = 0, and x = 175 gives 1.
  return kBars[std::size_t{x} * kBars.size() / paintedWidth];
}

// Rows follow each other without padding, three bytes to a pixel. The position is not checked, so
// callers must keep x and y inside the image.
Colour PixelAt(const emu::Image& image, unsigned x, unsigned y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(UsbdispPicture, ModeSetReportsTheTimingAndShowsABlackFrame) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "ctl set-mode 1024x768@60 -- timing -- screenshot s.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("pixel clock 65.00 MHz"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("60.00 Hz"), std::string::npos) << run.out;
  const auto image = emu::ReadPngFile((dir / "s.png").string());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 1024u);
  EXPECT_EQ(image->height, 768u);
  // The frame is black when the number of zero bytes equals the number of all bytes; the cast
  // matches the signed result of std::count.
  EXPECT_EQ(std::count(image->rgb.begin(), image->rgb.end(), 0), static_cast<std::ptrdiff_t>(image->rgb.size()));
}

struct PatternCase {
  const char* name;
  const char* arguments;
  // Smaller than frameWidth when the frame lines are longer than the visible picture; the columns
  // between the two are expected to be black.
  unsigned paintedWidth;
  unsigned frameWidth;  // what the adapter scans out
  unsigned height;
};
void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }


const PatternCase kPatternCases[] = {
    {"Buffered1024x768", "set-mode 1024x768@60 -- test-pattern", 1024, 1024, 768},
    {"Direct800x600At75With16Bits", "set-mode 800x600@75x16 -- test-pattern --direct", 800, 800, 600},
    {"ByResolution1280x1024", "set-mode 1280x1024 --by-resolution -- test-pattern", 1280, 1280, 1024},
    // 1400-pixel modes have 1408-pixel frame lines; the bars cover the visible 1400.
    {"WideFrameLines1400x1050", "set-mode 1400x1050 -- test-pattern", 1400, 1408, 1050},
};

class UsbdispPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(UsbdispPattern, ScreenshotShowsTheColourBarsPixelExact) {
  const PatternCase& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, std::string("ctl ") + c.arguments + " -- screenshot bars.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto image = emu::ReadPngFile((dir / "bars.png").string());
  ASSERT_TRUE(image.has_value());
  // Both sizes are asserted before the loop, so a picture of the wrong size stops here instead of
  // giving a flood of pixel failures.
  ASSERT_EQ(image->width, c.frameWidth);
  ASSERT_EQ(image->height, c.height);
  std::size_t wrong = 0;
  for (unsigned y = 0; y < image->height; ++y) {
    for (unsigned x = 0; x < image->width; ++x) {
      // The counter moves only when the colours differ, because && skips its right side otherwise.
      // The first five wrong pixels are reported one by one and the rest are only counted, since a
      // 1024x768 picture has 786,432 of them.
      if (PixelAt(*image, x, y) != ExpectedBar(x, c.paintedWidth) && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispPattern, ::testing::ValuesIn(kPatternCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispPicture, DemoPaintsTheBarsAndSummarisesEachPipe) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "demo --bars --screenshot d.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* pipe : {"0x03 command packets", "0x81 replies", "0x02 pixel data"}) {
    EXPECT_NE(run.out.find(pipe), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("register block: 0xFCF3 = 0x0C"), std::string::npos) << "the mode set's clock block";
  const auto image = emu::ReadPngFile((dir / "d.png").string());
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 1024u);
  for (unsigned bar = 0; bar < 8; ++bar) {
    const unsigned x = bar * 128 + 64;
    EXPECT_EQ(PixelAt(*image, x, 384), ExpectedBar(x, 1024)) << "bar " << bar;
  }
}

// The desktop the demo's client drew, as its stored pixels: 8-bit desktops
// as palette indices (each palette colour is its own nearest entry), the
// others as 32-bit pixels of the drawn colours.
std::vector<std::uint8_t> StoredDesktop(const emu::Image& drawn, std::uint32_t bitsPerPixel) {
  const std::size_t pixels = std::size_t{drawn.width} * drawn.height;
  std::vector<std::uint8_t> stored(pixels * (bitsPerPixel == 8 ? 1 : 4));
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* rgb = &drawn.rgb[i * 3];
    if (bitsPerPixel == 8) {
      stored[i] = NearestPaletteIndex(std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2]);
    } else {
      stored[i * 4] = rgb[2];
      stored[i * 4 + 1] = rgb[1];
      stored[i * 4 + 2] = rgb[0];
    }
  }
  return stored;
}

// The animated desktop reaches the adapter's screen as the screen model
// places it, in 32, 16 and 8 bits (through the colour table the client
// loaded), turned, mirrored and as a centred window: the whole screen.
TEST(UsbdispPicture, TheDemoScreenIsTheModelsPictureOfTheClientsDesktop) {
  struct DemoCase {
    const char* name;
    const char* options;
    std::uint32_t modeWidth, modeHeight, bitsPerPixel;
    std::uint32_t rotation = 0;
    std::uint32_t mirror = 1;
    bool window = false;
  };
  const DemoCase cases[] = {
      {"Plain32", "", 1024, 768, 32},
      {"Plain16", "--mode 1024x768x16", 1024, 768, 16},
      {"Window24", "--mode 1024x768x24 --window", 1024, 768, 24, 0, 1, true},
      {"Plain8", "--mode 1024x768x8", 1024, 768, 8},
      {"Window8", "--mode 1024x768x8 --window", 1024, 768, 8, 0, 1, true},
      {"QuarterTurn", "--mode 800x600 --rotate 1", 800, 600, 32, 1},
      {"ThreeQuarters16", "--mode 1024x768x16 --rotate 3", 1024, 768, 16, 3},
      {"HalfTurn8", "--mode 800x600x8 --rotate 2", 800, 600, 8, 2},
      {"Mirrored16", "--mode 1024x768x16 --mirror 2", 1024, 768, 16, 0, 2},
      {"Flipped8", "--mode 1024x768x8 --mirror 3", 1024, 768, 8, 0, 3},
      {"MirroredWindow", "--mode 1024x768 --mirror 2 --window", 1024, 768, 32, 0, 2, true},
      // The encodings send less, never another picture.
      {"Skip32", "--encoding skip", 1024, 768, 32},
      {"Stretch32", "--encoding stretch --mode 1920x1080", 1920, 1080, 32},
      {"Stretch16", "--encoding stretch --mode 1024x768x16", 1024, 768, 16},
      {"StretchTurned", "--encoding stretch --mode 800x600 --rotate 1", 800, 600, 32, 1},
      // The pixel kernels forced to each form: conversion and the turns.
      {"QuarterTurnPortable", "--mode 800x600 --rotate 1 --kernels portable", 800, 600, 32, 1},
      {"ThreeQuartersSsse3", "--mode 800x600 --rotate 3 --kernels ssse3", 800, 600, 32, 3},
      {"HalfTurnAvx2", "--mode 800x600 --rotate 2 --kernels avx2", 800, 600, 32, 2},
      {"QuarterTurnGather", "--mode 800x600 --rotate 1 --kernels gather", 800, 600, 32, 1},
      {"Plain32Auto", "--kernels auto", 1024, 768, 32},
  };
  for (const DemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const ToolRun run = RunUsbdisp(dir, std::string("demo --frames 12 --out d.png --client-out c.png ") + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("13 frames in"), std::string::npos) << run.out;
    const auto screen = emu::ReadPngFile((dir / "d.png").string());
    const auto drawn = emu::ReadPngFile((dir / "c.png").string());
    ASSERT_TRUE(screen.has_value() && drawn.has_value());

    usbdisp::testing::ScreenSettings settings;
    settings.modeWidth = c.modeWidth;
    settings.modeHeight = c.modeHeight;
    settings.visibleWidth = drawn->width;
    settings.visibleHeight = drawn->height;
    settings.rotation = c.rotation;
    settings.activeClient = c.mirror != 1 || c.window ? 1 : 0;
    settings.mirrorMode = c.mirror;
    settings.windowActive = c.window;
    if (c.window) {
      settings.window = {0, 0, static_cast<std::int32_t>(drawn->width), static_cast<std::int32_t>(drawn->height)};
      settings.centerX = (c.modeWidth - drawn->width) / 2;
      settings.centerY = (c.modeHeight - drawn->height) / 2;
    }
    const std::uint32_t storedBits = c.bitsPerPixel == 8 ? 8 : 32;
    const std::vector<std::uint8_t> stored = StoredDesktop(*drawn, storedBits);
    usbdisp::testing::FramePicture frame = usbdisp::testing::BlackFrame(settings);
    ASSERT_TRUE(usbdisp::testing::PaintDesktop(frame, settings, {stored.data(), stored.size(), storedBits}));
    const emu::Image expected = usbdisp::testing::ScanOutFrame(frame, c.bitsPerPixel == 8, DemoPalette());
    EXPECT_EQ(usbdisp::video::DescribeDifference(expected, *screen), "");
    // A gradient, windows and text: many colours, not a blank screen.
    std::set<Colour> colours;
    for (unsigned y = 0; y < screen->height; ++y) {
      for (unsigned x = 0; x < screen->width; ++x) colours.insert(PixelAt(*screen, x, y));
    }
    EXPECT_GE(colours.size(), kFewestDemoColours);
  }
}

// --compare runs the frames plain and encoded: both figures, fewer bytes
// encoded, and the same screen.
TEST(UsbdispPicture, TheDemoComparesAnEncodingWithPlain) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "demo --frames 20 --out d.png --encoding stretch --compare");
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("   encoding plain "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("   encoding stretch "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("times fewer DataPipe bytes than plain"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the two screens are identical"), std::string::npos) << run.out;
}

TEST(UsbdispPicture, PowerAndPlugAndPlayEventsKeepTheAdapterWorking) {
  ScratchDirectory dir;
  // A stop drops the mode, so one is set again after the start. It is mode 14 and not 22, so that
  // the 800x600 timing can only come from the second set-mode.
  const ToolRun run =
      RunUsbdisp(dir, "ctl set-mode 22 -- sleep -- wake -- stop -- start -- set-mode 14 -- timing -- status");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("800x600, pixel clock 40.00 MHz"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("adapter:         working\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tools::testing
