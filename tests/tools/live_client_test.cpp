// `usbdisp ctl client ...` against a running machine: what each action
// draws is on the machine's screen, compared whole with the screen model
// (desktop drawing), and with the image and overlay expectations; every
// action runs with --json; a refused call says why.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "emulator/png_writer.h"
#include "public/image_request.h"
#include "sim/client_video.h"
#include "sim/test_clip.h"
#include "tests/support/expected_video.h"
#include "tests/support/screen_model.h"
#include "tests/tools/running_machine.h"

namespace tools::testing {
namespace {

using usbdisp::testing::BlackFrame;
using usbdisp::testing::DesktopPixels;
using usbdisp::testing::FramePicture;
using usbdisp::testing::ScreenSettings;

// The size of mode 6, which "set-mode 640x480" selects; at 4 bytes a pixel the desktop below takes
// 1228800 bytes.
constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr std::uint32_t kBytes = 4;

// A picture with a different colour at every pixel.
emu::Image Gradient(unsigned width, unsigned height) {
  emu::Image image{width, height, {}};
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      // The casts keep the low byte, so colours stay distinct only up to 64 columns and 52 rows:
      // at 64x48 the largest values are 63 x 4 = 252 and 47 x 5 = 235. From column 64 on, red
      // would start again at 0.
      image.rgb.push_back(static_cast<std::uint8_t>(x * 4));
      image.rgb.push_back(static_cast<std::uint8_t>(y * 5));
      image.rgb.push_back(static_cast<std::uint8_t>(x + y));
    }
  }
  return image;
}

// The client's 32-bit desktop, drawn as the commands draw it.
struct Desktop {
  // Starts all zero, so whatever no command has drawn is expected to be black.
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * kBytes);
  void Put(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Pixels outside the desktop are dropped, which is how Fill and Draw cut at the edges. Without
    // the test, an x past the right edge would land at the start of the next row.
    if (x >= kWidth || y >= kHeight) return;
    std::uint8_t* p = &pixels[(std::size_t{y} * kWidth + x) * kBytes];
    // Blue comes first in memory, as the 32-bit desktop has it; the fourth byte is left at 0.
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  // Takes the colour as 0xRRGGBB. Passing the shifted values to Put's byte parameters drops the
  // higher bits: for 0xFF8000, red is 0xFF, green is the low byte of 0xFF80, which is 0x80, and
  // blue is 0.
  void Fill(std::uint32_t left, std::uint32_t top, std::uint32_t w, std::uint32_t h, std::uint32_t rgb) {
    for (std::uint32_t y = top; y < top + h; ++y) {
      for (std::uint32_t x = left; x < left + w; ++x) Put(x, y, rgb >> 16, rgb >> 8, rgb);
    }
  }
  void Draw(std::uint32_t left, std::uint32_t top, const emu::Image& image) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        // Images hold three bytes a pixel, red first, while the desktop holds four with blue
        // first; Put does the reordering.
        const std::uint8_t* c = &image.rgb[(std::size_t{y} * image.width + x) * 3];
        Put(left + x, top + y, c[0], c[1], c[2]);
      }
    }
  }
  // What the screen shows once the worker has sent the whole desktop.
  emu::Image Screen() const {
    ScreenSettings settings;
    // The desktop fills the mode exactly. Rotation, mirroring and the active client keep the
    // model's defaults, so this serves only the unturned primary client.
    settings.modeWidth = settings.visibleWidth = kWidth;
    settings.modeHeight = settings.visibleHeight = kHeight;
    FramePicture frame = BlackFrame(settings);
    // EXPECT records a failure and goes on, because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(usbdisp::testing::PaintDesktop(frame, settings, DesktopPixels{pixels.data(), pixels.size(), 32}));
    return usbdisp::testing::ScanOutFrame(frame, false, {});
  }
};

// A file that is missing or unreadable fails the test here and gives an empty image, so the
// caller's comparison reports a difference instead of reading an absent value.
emu::Image Screenshot(const ScratchDirectory& dir, const char* name) {
  const auto picture = emu::ReadPngFile((dir / name).string());
  EXPECT_TRUE(picture.has_value()) << name;
  return picture.value_or(emu::Image{});
}

// The expected pictures build on one another: `drawn` is the desktop alone, `withImage` adds the
// image to it, and the overlay's expectation starts from `withImage`. The machine keeps its state
// between the Ctl calls, so the order of the steps matters.
TEST(UsbdispLiveClient, WhatTheClientDrawsIsOnTheRunningMachinesScreen) {
  ScratchDirectory dir;
  const emu::Image picture = Gradient(64, 48);
  ASSERT_TRUE(emu::WritePngFile(picture, (dir / "picture.png").string()));
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();

  // The mode has to come first, since "client start" is refused while the client has no frame.
  ToolRun run = machine.Ctl(
      "client set-mode 640x480 -- client start -- client fill 8,8,100,50 '#ff8000' -- "
      "client show picture.png --at 200,30 -- client show picture.png --at 610,460 -- screenshot drawn.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each command answers with one line, so index 2 is the third command, the fill.
  EXPECT_EQ(Lines(run.out)[2],
            "primary client: filled 8,8,100,50 with #ff8000 and posted it; mode 6 (640x480, 32 bits, 60 Hz), desktop "
            "640x480, updates on");
  Desktop desktop;
  desktop.Fill(8, 8, 100, 50, 0xFF8000);
  desktop.Draw(200, 30, picture);
  // From (610, 460) only 640 - 610 = 30 columns and 480 - 460 = 20 rows of the 64x48 picture fit
  // on the desktop.
  desktop.Draw(610, 460, picture);  // cut at the desktop's corner
  const emu::Image drawn = desktop.Screen();
  EXPECT_EQ(usbdisp::video::DescribeDifference(drawn, Screenshot(dir, "drawn.png")), "");

  // Slot 14: the image scaled into its destination over the desktop.
  run = machine.Ctl("client image picture.png --at 300,300,128,96 -- screenshot image.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const sim::ClientImage image =
      sim::ImageFromRgb(picture.rgb.data(), picture.width, picture.height, usbdisp::kImageFormatBgrx32);
  // The command takes X,Y,W,H but the model takes edges: 300 + 128 = 428 and 300 + 96 = 396. The
  // 64x48 picture is thus shown at twice its size.
  const emu::Image withImage =
      usbdisp::video::ExpectedImage(drawn, {&image, {300, 300, 428, 396}, 0, kWidth, kHeight});
  EXPECT_EQ(usbdisp::video::DescribeDifference(withImage, Screenshot(dir, "image.png")), "");

  // Slot 11: a generated clip's frame in the overlay window, then off again.
  run = machine.Ctl("client overlay 20,200,160,120 --format 32 --size 80x60 --frame 3 -- screenshot overlay.png -- "
                    "client overlay off -- screenshot off.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const sim::TestClip clip(sim::ClipFormat::Rgb32, 80, 60, 4);
  // Again edges rather than a size: 20 + 160 = 180 and 200 + 120 = 320, which doubles the 80x60
  // clip both ways. The 3 is the frame chosen with --frame.
  usbdisp::video::OverlayScene scene{&clip, 3, {20, 200, 180, 320}, std::nullopt, false, false, {}, 0, kWidth, kHeight};
  EXPECT_EQ(usbdisp::video::DescribeDifference(usbdisp::video::ExpectedOverlay(withImage, scene),
                                               Screenshot(dir, "overlay.png")),
            "");
  // Switching the overlay off must bring back what was under it, the image included, so the
  // comparison is with `withImage` and not with the bare desktop.
  EXPECT_EQ(usbdisp::video::DescribeDifference(withImage, Screenshot(dir, "off.png")), "");

  // The display output off shows black; on again, the frame is cleared and the desktop sent whole.
  run = machine.Ctl("client power off -- screenshot dark.png -- client power on -- screenshot lit.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const emu::Image dark = Screenshot(dir, "dark.png");
  EXPECT_TRUE(std::all_of(dark.rgb.begin(), dark.rgb.end(), [](std::uint8_t v) { return v == 0; }));
  // The expected picture is `drawn`, without the image: the image was laid over the screen and
  // never became part of the desktop's pixels, so sending the desktop again does not bring it
  // back.
  EXPECT_EQ(usbdisp::video::DescribeDifference(drawn, Screenshot(dir, "lit.png")), "");
}

// The secondary client's window: a part of its desktop, centred on the mode.
TEST(UsbdispLiveClient, TheSecondaryClientsWindowShowsThatPartOfItsDesktop) {
  ScratchDirectory dir;
  RunningMachine machine(dir, "--secondary-client");
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  // The switch to the secondary client must come first, because its calls are refused while the
  // primary is active.
  const ToolRun run = machine.Ctl(
      "active-client 1 -- client --secondary set-mode 640x480 -- client --secondary start -- "
      "client --secondary fill 0,0,640,480 blue -- client --secondary fill 100,100,200,150 yellow -- "
      "client --secondary window 100,100,200,150 200x150 640x480 -- "
      // Switching the output on clears the frame and sends the whole desktop: only the window shows.
      "client --secondary power off -- client --secondary power on -- screenshot window.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The whole desktop is modelled, blue surround included, although only the yellow part lies in
  // the window; blue on the screen would show that the window was not kept to.
  Desktop desktop;
  desktop.Fill(0, 0, 640, 480, 0x0000FF);
  desktop.Fill(100, 100, 200, 150, 0xFFFF00);
  ScreenSettings settings;
  settings.modeWidth = settings.visibleWidth = kWidth;
  settings.modeHeight = settings.visibleHeight = kHeight;
  settings.activeClient = 1;
  settings.windowActive = true;
  // The window 100,100,200,150 written as edges: left 100, top 100, right 300, bottom 250.
  settings.window = {100, 100, 300, 250};
  // The 200x150 window is centred on the mode, so its top left corner is at (220, 165).
  settings.centerX = (640 - 200) / 2;
  settings.centerY = (480 - 150) / 2;
  FramePicture frame = BlackFrame(settings);
  ASSERT_TRUE(usbdisp::testing::PaintDesktop(frame, settings,
                                             DesktopPixels{desktop.pixels.data(), desktop.pixels.size(), 32}));
  const emu::Image expected = usbdisp::testing::ScanOutFrame(frame, false, {});
  emu::Image actual = Screenshot(dir, "window.png");
  // The send may widen the window's rectangle past its right edge; those pixels are the driver's choice.
  const std::vector<bool> slack = usbdisp::testing::WideningSlack(settings);
  emu::Image masked = expected;
  for (std::size_t i = 0; i < slack.size() && i * 3 + 2 < actual.rgb.size(); ++i) {
    // Copying the actual pixel into the expectation makes it match there by construction, so every
    // other pixel is still compared. The loop's second condition stops it at the end of a
    // screenshot that is smaller than expected or empty.
    if (slack[i]) std::copy_n(&actual.rgb[i * 3], 3, &masked.rgb[i * 3]);
  }
  EXPECT_EQ(usbdisp::video::DescribeDifference(masked, actual), "");
}

// Every action answers with one JSON document on its line.
TEST(UsbdispLiveClient, EveryActionAnswersInJson) {
  ScratchDirectory dir;
  ASSERT_TRUE(emu::WritePngFile(Gradient(32, 16), (dir / "p.png").string()));
  RunningMachine machine(dir, "--secondary-client");
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  // The primary client's actions come before the switch and the secondary's after it, since each
  // is refused while the other is active. The scaling record, too, can be written only with the
  // secondary active.
  const ToolRun run = machine.Ctl(
      "client set-mode 22 --json -- client start --json -- client fill 0,0,8,8 red --json -- "
      "client show p.png --json -- client image p.png --at 10,10,64,32 --json -- "
      "client overlay 0,0,64,48 --clip p.png --json -- client power on --json -- client info --json -- "
      "client stop --json -- active-client 1 -- client --secondary set-mode 800x600 --json -- "
      "client --secondary scaling 800x600 1024x768 --json -- client --secondary scaling --json -- "
      "client --secondary window 0,0,400,300 400x300 800x600 --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> actions;
  for (const std::string& line : Lines(run.out)) {
    const nlohmann::json document = nlohmann::json::parse(line);
    if (!document.contains("action")) continue;  // active-client's answer
    actions.push_back(document.at("action").get<std::string>());
    // The first scaling command sets the sizes and the second, given none, reads them back, so
    // both answers must hold the same values. They are left out of the check for "updating" below.
    if (document["action"] == "scaling") {
      EXPECT_EQ(document["desktop"], nlohmann::json({800, 600}));
      EXPECT_EQ(document["display"], nlohmann::json({1024, 768}));
      EXPECT_EQ(document["scaling_enabled"], 1);
      continue;
    }
    EXPECT_TRUE(document.contains("updating")) << line;
  }
  const std::vector<std::string> expected = {"set-mode", "start",    "fill",     "show",    "image",
                                             "overlay",  "power",    "info",     "stop",    "set-mode",
                                             "scaling",  "scaling",  "window"};
  EXPECT_EQ(actions, expected);
  // The info command is the eighth, so its answer is at index 7. It comes after start and before
  // stop, which is why updating is true.
  const nlohmann::json info = nlohmann::json::parse(Lines(run.out)[7]);
  EXPECT_EQ(info, nlohmann::json::parse(R"({"client":"primary","action":"info","mode":22,"width":1024,"height":768,
      "bits_per_pixel":32,"rotation":0,"updating":true,"active_client":0})"));
}

// Shared by two tables: refusals by a running machine, and words refused with no machine at all,
// where machineOptions stays unused.
struct Refusal {
  const char* name;
  const char* machineOptions;
  const char* words;
  // The whole error output expected; the empty string, used for the missing picture, asks for a
  // check of its beginning only.
  const char* err;
};
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// The words before the refused call bring the machine into the state that refuses it. "Asleep",
// for instance, sets a mode, sleeps and then tries the same mode again, so that only the sleep can
// be the reason.
const Refusal kRefusals[] = {
    {"OtherClientActive", "--secondary-client", "client --secondary set-mode 22",
     "usbdisp: client: the secondary table's calls take no effect: the primary client is active (see "
     "'active-client')\n"},
    {"PrimaryAfterSwitch", "--secondary-client", "active-client 1 -- client fill 0,0,8,8 red",
     "usbdisp: client: the primary table's calls take no effect: the secondary client is active (see "
     "'active-client')\n"},
    {"Asleep", "", "client set-mode 22 -- sleep -- client set-mode 22",
     "usbdisp: client: the adapter is asleep: the display clients hold their calls until 'wake'\n"},
    {"Stopped", "", "stop -- client info -- client start",
     "usbdisp: client: the adapter is not working (stopped or asleep): the primary table refuses its calls\n"},
    {"Removed", "", "surprise-remove -- client info",
     "usbdisp: client: the adapter has been removed: its display clients are gone until 'plug'\n"},
    {"NoFrame", "", "client start", "usbdisp: client: the primary client has no frame yet: set its mode first "
                                    "('client set-mode MODE')\n"},
    {"NoSecondary", "", "client --secondary set-mode 22",
     "usbdisp: client: the machine has no secondary display client (start it with --secondary-client)\n"},
    {"PrimaryWindow", "", "client window 0,0,10,10 10x10 20x20",
     "usbdisp: client: the primary table's slot 17 takes no window; the secondary client sets one (--secondary)\n"},
    {"ScalingWhilePrimary", "", "client scaling 800x600 1024x768",
     "usbdisp: client: the scaling record is written only while the secondary client is active (see "
     "'active-client')\n"},
    {"EightBitImage", "", "client set-mode 640x480x8 -- client image p.png --at 0,0,8,8",
     "usbdisp: client: images are not shown on an 8-bit desktop; set a 16, 24 or 32-bit mode\n"},
};

class UsbdispLiveClientRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(UsbdispLiveClientRefusals, SayWhyTheTableRefuses) {
  const Refusal& c = GetParam();
  ScratchDirectory dir;
  // Written for each case, though only the 8-bit one names it, so that a missing file cannot be
  // what refuses that call.
  ASSERT_TRUE(emu::WritePngFile(Gradient(8, 8), (dir / "p.png").string()));
  RunningMachine machine(dir, c.machineOptions);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const ToolRun run = machine.Ctl(c.words);
  // 1 is the code for a call the machine's state refuses; words that are wrong in themselves give
  // 2, as the tests below expect.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Gates, UsbdispLiveClientRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

// Bad words are refused before anything runs, with what to type instead.
const Refusal kBadWords[] = {
    {"NoAction", "", "client", "usbdisp: client: an action is missing: info, set-mode, fill, show, image, overlay, "
                               "window, scaling, power, start, stop\n"},
    {"UnknownAction", "", "client paint", "usbdisp: client: 'paint' is not an action of client (info, set-mode, fill, "
                                          "show, image, overlay, window, scaling, power, start, stop)\n"},
    {"BadColour", "", "client fill 0,0,8,8 mauve",
     "usbdisp: client: fill: 'mauve' is not a colour (a name such as red, or #RRGGBB)\n"},
    {"BadArea", "", "client fill 0,0,8 red", "usbdisp: client: fill: the area: '0,0,8' is not X,Y,W,H\n"},
    {"ImageWithoutPlace", "", "client image p.png", "usbdisp: client: image: --at X,Y,W,H is required: where the image goes\n"},
    {"BadPower", "", "client power dim", "usbdisp: client: power: 'dim' is not on or off\n"},
    {"MissingPicture", "", "client show none.png", ""},
};

class UsbdispLiveClientWords : public ::testing::TestWithParam<Refusal> {};

// Only exit code 2 and an empty standard output are accepted, so the refusal must come before any
// command has answered.
TEST_P(UsbdispLiveClientWords, AreRefusedBeforeTheMachineStarts) {
  const Refusal& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, std::string("ctl ") + c.words);
  EXPECT_EQ(run.exitCode, 2);
  if (*c.err != '\0') {
    EXPECT_EQ(run.err, c.err);
  } else {
    // The text after the prefix tells why the picture could not be read and is left open here.
    EXPECT_TRUE(run.err.starts_with("usbdisp: client: show: ")) << run.err;
  }
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Words, UsbdispLiveClientWords, ::testing::ValuesIn(kBadWords),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tools::testing
