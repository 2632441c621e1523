// `usbdisp demo --connect` against a running machine: its desktop is on the
// machine's screen, placed by the settings other `ctl --connect` commands
// chose (rotation, active client, mirror), compared whole with the screen
// model; while it runs, events on the machine hold and resume it; Ctrl-C
// ends the drawing and leaves the machine up.
#include <gtest/gtest.h>

#include <thread>

#include "emulator/png_writer.h"
#include "tests/support/expected_video.h"
#include "tests/support/screen_model.h"
#include "tests/tools/running_machine.h"
#include "tools/desktop_animation.h"

namespace tools::testing {
namespace {

using usbdisp::testing::ScreenSettings;

// The size of mode 22, which the demo's first output line must name. A quarter turn swaps the two
// for the desktop but not for the mode.
constexpr std::uint32_t kModeWidth = 1024;
constexpr std::uint32_t kModeHeight = 768;
// An upper limit for each wait on the log, not a delay: a line that is already there ends the wait
// at once.
constexpr std::chrono::seconds kLogDeadline{30};

// The demo's desktop after `frames` frames (the first one included).
std::vector<std::uint8_t> DemoDesktop(std::uint32_t width, std::uint32_t height, std::uint32_t frames) {
  // Widening the first factor makes the whole product a size_t: 1024 x 768 x 4 is 3145728 bytes,
  // all zero before the first frame is drawn.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  DesktopAnimation animation(pixels.data(), width, height, 32);
  animation.DrawFirstFrame();
  // Counting starts at 1 because the first frame is already drawn: 12 frames are one
  // DrawFirstFrame and 11 DrawNextFrame calls.
  for (std::uint32_t i = 1; i < frames; ++i) animation.DrawNextFrame();
  return pixels;
}

// One way the machine can place the desktop. The three numbers restate for the screen model what
// the words in `settings` do to the machine, so a row's words and numbers must change together.
struct Placement {
  const char* name;
  const char* settings;  // ctl --connect words run before the demo ("" for none)
  std::uint32_t rotation;
  std::uint32_t activeClient;
  // 1 stands for no mirroring, as in the rows without a mirror command, and 2 for left-right.
  std::uint32_t mirror;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing case would not be printed by name.
void PrintTo(const Placement& c, std::ostream* out) { *out << c.name; }

const Placement kPlacements[] = {
    {"Plain", "", 0, 0, 1},
    {"Turned", "rotation 1", 1, 0, 1},
    {"SecondaryMirrored", "active-client 1 -- mirror left-right", 0, 1, 2},
};

class UsbdispDemoConnect : public ::testing::TestWithParam<Placement> {};

// The demo runs as a separate process and saves the machine's screen; the test then draws the same
// number of frames in its own memory, passes them through the screen model and compares the two
// pictures.
TEST_P(UsbdispDemoConnect, TheScreenIsTheModelsPictureOfTheDemosDesktop) {
  const Placement& c = GetParam();
  ScratchDirectory dir;
  // Every case has the secondary client, so that "active-client 1" has a client to switch to.
  RunningMachine machine(dir, "--secondary-client");
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  if (*c.settings != '\0') {
    const ToolRun set = machine.Ctl(c.settings);
    ASSERT_EQ(set.exitCode, 0) << set.err;
  }
  // The closing line expected below spells this number out as "12 frames", so the two change
  // together.
  constexpr std::uint32_t kFrames = 12;
  const ToolRun run = RunUsbdisp(dir, "demo --connect " + machine.SocketPath() + " --frames " +
                                          std::to_string(kFrames) + " --out screen.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Odd rotations are quarter turns: rotation 1 gives a 768x1024 desktop on the 1024x768 mode.
  const bool turned = c.rotation % 2 == 1;
  const std::uint32_t width = turned ? kModeHeight : kModeWidth;
  const std::uint32_t height = turned ? kModeWidth : kModeHeight;
  EXPECT_EQ(Lines(run.out).front(), std::string("demo: drawing through the ") +
                                        (c.activeClient != 0 ? "secondary" : "primary") +
                                        " client: mode 22 (1024x768, 32 bits, 60 Hz), desktop " +
                                        std::to_string(width) + "x" + std::to_string(height));
  EXPECT_TRUE(Lines(run.out).back().starts_with("demo: 12 frames in ")) << run.out;

  // This works because the animation depends on nothing but the desktop's size and the number of
  // frames, not on the time taken.
  const std::vector<std::uint8_t> desktop = DemoDesktop(width, height, kFrames);
  ScreenSettings settings;
  settings.modeWidth = kModeWidth;
  settings.modeHeight = kModeHeight;
  settings.visibleWidth = width;
  settings.visibleHeight = height;
  settings.rotation = c.rotation;
  settings.activeClient = c.activeClient;
  settings.mirrorMode = c.mirror;
  usbdisp::testing::FramePicture frame = usbdisp::testing::BlackFrame(settings);
  ASSERT_TRUE(usbdisp::testing::PaintDesktop(frame, settings, {desktop.data(), desktop.size(), 32}));
  const auto screen = emu::ReadPngFile((dir / "screen.png").string());
  ASSERT_TRUE(screen.has_value());
  // DescribeDifference returns text about the difference, so the empty string means equal pictures
  // and a failure prints where they part.
  EXPECT_EQ(usbdisp::video::DescribeDifference(usbdisp::testing::ScanOutFrame(frame, false, {}), *screen), "");
}

// The row names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, UsbdispDemoConnect, ::testing::ValuesIn(kPlacements),
                         [](const auto& param) { return std::string(param.param.name); });

// Waits until the demo's log holds the line, or the deadline passes.
bool LogShows(const ScratchDirectory& dir, const std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + kLogDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole log is searched from its start, so a line printed earlier matches too. Each wait
    // in the test below therefore asks for a line that no earlier step prints.
    if (ReadFile(dir / "demo.log").find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool IsBlack(const emu::Image& image) {
  return std::all_of(image.rgb.begin(), image.rgb.end(), [](std::uint8_t v) { return v == 0; });
}

// While the demo draws, the machine's events hold it and it takes up
// drawing again on whatever the machine offers next; SIGINT ends it with
// exit 0 and the machine keeps its picture and answers.
TEST(UsbdispDemoConnectLive, EventsHoldAndResumeItAndCtrlCLeavesTheMachineUp) {
  ScratchDirectory dir;
  RunningMachine machine(dir, "--secondary-client");
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const std::string demo = std::string(USBDISP_BINARY) + " demo --connect " + machine.SocketPath();
  // The inner shell puts the demo in the background and returns at once, leaving its process
  // number in demo.pid for the signals below. The exit code checked next is the shell's, not the
  // demo's.
  const ToolRun background = RunShell(dir, "sh -c '" + demo + " > demo.log 2>&1 & echo $! > demo.pid'");
  ASSERT_EQ(background.exitCode, 0);
  // A test that fails half-way leaves no demo behind.
  struct KillAtEnd {
    const ScratchDirectory& dir;
    // Runs on an early return from a failed ASSERT too. Being declared after the directory and the
    // machine, it is destroyed first, while demo.pid still exists; the final `true` covers a demo
    // that has already ended.
    ~KillAtEnd() { RunShell(dir, "kill -KILL $(cat demo.pid) 2>/dev/null; true"); }
  } killAtEnd{dir};
  ASSERT_TRUE(LogShows(dir, "demo: drawing through the primary client")) << ReadFile(dir / "demo.log");

  // Each event is sent only after the log shows the demo's answer to the one before, so the demo
  // meets them one at a time and in this order.
  ASSERT_EQ(machine.Ctl("surprise-remove").exitCode, 0);
  ASSERT_TRUE(LogShows(dir, "demo: waiting: the adapter has been removed")) << ReadFile(dir / "demo.log");
  ASSERT_EQ(machine.Ctl("plug").exitCode, 0);
  ASSERT_TRUE(LogShows(dir, "demo: drawing again")) << ReadFile(dir / "demo.log");
  const ToolRun switched = machine.Ctl("active-client 1");
  ASSERT_EQ(switched.exitCode, 0) << switched.err;
  ASSERT_TRUE(LogShows(dir, "demo: drawing through the secondary client")) << ReadFile(dir / "demo.log");

  // A shell without job control starts background commands with SIGINT ignored, so the demo must
  // set its own handler for this to end it. `kill -0` sends nothing and only tests whether the
  // process exists, which makes the loop wait for its end.
  const ToolRun stopped = RunShell(dir, "kill -INT $(cat demo.pid); while kill -0 $(cat demo.pid) 2>/dev/null; do "
                                        "sleep 0.05; done");
  ASSERT_EQ(stopped.exitCode, 0);
  ASSERT_TRUE(LogShows(dir, "stopped by a signal; the machine keeps running")) << ReadFile(dir / "demo.log");
  const ToolRun after = machine.Ctl("client --secondary info -- screenshot after.png");
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_TRUE(after.out.starts_with("secondary client: 32-bit desktop, rotation 0, active client 1; mode 22")) << after.out;
  const auto screen = emu::ReadPngFile((dir / "after.png").string());
  ASSERT_TRUE(screen.has_value());
  // How many frames were drawn before the signal depends on timing, so there is no exact picture
  // to compare with, only one that must not be black.
  EXPECT_FALSE(IsBlack(*screen));
}

struct Refused {
  const char* name;
  const char* words;
  int exitCode;
  // The whole error output expected, or null where only the hint about starting a machine is
  // looked for.
  const char* err;
};
void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

// No machine runs in these cases. Exit code 2 marks words refused as such, and 1 a connection that
// could not be made.
const Refused kRefused[] = {
    {"OwnSettings", "demo --connect sock --rotate 1", 2,
     "usbdisp: demo: --connect draws with the running machine's settings, so --rotate does not apply (set rotation, "
     "mirror and the active client with 'usbdisp ctl --connect')\n"},
    {"MachineOption", "demo --connect sock --pcap x.pcap", 2,
     "usbdisp: demo: --connect draws with the running machine's settings, so --pcap does not apply (set rotation, "
     "mirror and the active client with 'usbdisp ctl --connect')\n"},
    {"NoMachine", "demo --connect no.sock", 1, nullptr},
};

class UsbdispDemoConnectRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(UsbdispDemoConnectRefused, SaysWhy) {
  const Refused& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.words);
  EXPECT_EQ(run.exitCode, c.exitCode);
  if (c.err != nullptr) {
    EXPECT_EQ(run.err, c.err);
  } else {
    EXPECT_TRUE(run.err.find("is 'usbdisp machine' running?") != std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Words, UsbdispDemoConnectRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tools::testing
