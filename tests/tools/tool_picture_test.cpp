// The program sets modes and paints through the driver; what the emulated
// monitor shows is read back from the screenshots it writes.
#include <algorithm>
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "emulator/png_writer.h"
#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

using Colour = std::array<std::uint8_t, 3>;  // red, green, blue

// Fewer colours than this on a demo screen means a blank or flat picture.
constexpr std::size_t kFewestDemoColours = 24;

// Eight bars of equal width, left to right, as a test card shows them.
Colour ExpectedBar(unsigned x, unsigned paintedWidth) {
  static constexpr std::array<Colour, 8> kBars = {{{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                   {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};
  if (x >= paintedWidth) return {0, 0, 0};  // past the visible width the cleared frame shows
  return kBars[std::size_t{x} * kBars.size() / paintedWidth];
}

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
  EXPECT_EQ(std::count(image->rgb.begin(), image->rgb.end(), 0), static_cast<std::ptrdiff_t>(image->rgb.size()));
}

struct PatternCase {
  const char* name;
  const char* arguments;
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
  ASSERT_EQ(image->width, c.frameWidth);
  ASSERT_EQ(image->height, c.height);
  std::size_t wrong = 0;
  for (unsigned y = 0; y < image->height; ++y) {
    for (unsigned x = 0; x < image->width; ++x) {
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

// The animated desktop reaches the adapter's screen pixel for pixel, in 32,
// 16 and 8 bits (through the colour table the client loaded), plain and as
// a centred window.
TEST(UsbdispPicture, TheDemoScreenShowsTheClientsDesktop) {
  struct DemoCase {
    const char* name;
    const char* options;
    unsigned left;  // where the desktop sits on the screen
    unsigned top;
  };
  const DemoCase cases[] = {
      {"Plain32", "", 0, 0},
      {"Plain16", "--mode 1024x768x16", 0, 0},
      {"Window24", "--mode 1024x768x24 --window", 112, 84},
      {"Plain8", "--mode 1024x768x8", 0, 0},
      {"Window8", "--mode 1024x768x8 --window", 112, 84},
  };
  for (const DemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const ToolRun run = RunUsbdisp(dir, std::string("demo --frames 12 --out d.png --client-out c.png ") + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("13 frames in"), std::string::npos) << run.out;
    const auto screen = emu::ReadPngFile((dir / "d.png").string());
    const auto desktop = emu::ReadPngFile((dir / "c.png").string());
    ASSERT_TRUE(screen.has_value() && desktop.has_value());
    std::size_t wrong = 0;
    for (unsigned y = 0; y < desktop->height; ++y) {
      for (unsigned x = 0; x < desktop->width; ++x) {
        const std::size_t at = (std::size_t{y} * desktop->width + x) * 3;
        const std::size_t on = (std::size_t{y + c.top} * screen->width + x + c.left) * 3;
        wrong += !std::equal(&desktop->rgb[at], &desktop->rgb[at] + 3, &screen->rgb[on]);
      }
    }
    EXPECT_EQ(wrong, 0u);
    // A gradient, windows and text: many colours, not a blank screen.
    std::set<Colour> colours;
    for (unsigned y = 0; y < screen->height; ++y) {
      for (unsigned x = 0; x < screen->width; ++x) colours.insert(PixelAt(*screen, x, y));
    }
    EXPECT_GE(colours.size(), kFewestDemoColours);
  }
}

TEST(UsbdispPicture, PowerAndPlugAndPlayEventsKeepTheAdapterWorking) {
  ScratchDirectory dir;
  const ToolRun run =
      RunUsbdisp(dir, "ctl set-mode 22 -- sleep -- wake -- stop -- start -- set-mode 14 -- timing -- status");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("800x600, pixel clock 40.00 MHz"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("adapter:         working\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tools::testing
