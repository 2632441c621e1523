// The desktop features of the usbdisp program, run as a user runs them:
// `machine --desktop` shows an X screen (its own Xvfb with a terminal, or a
// display named) pixel for pixel, takes viewers' keys and pointer through
// VNC into the X server, follows a rotation and a surprise removal with a
// plug, and stays up when the X server goes; `desktop record` writes a
// workload that `demo --replay` plays back to its final frame exactly; bad
// words are refused.
#include <rfb/rfbclient.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "emulator/png_writer.h"
#include "sim/x_desktop/xvfb_server.h"
#include "tests/sim/x_desktop/x_painter.h"
#include "tests/tools/running_machine.h"

namespace tools::testing {
namespace {

using usbdisp::testing::XPainter;

constexpr auto kDeadline = std::chrono::seconds(20);
// VNC displays from 90 up, one per test process, apart from the other view tests' ranges.
constexpr int kFirstVncDisplay = 90;
constexpr int kVncDisplays = 10;

template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The X screen's 32-bit pixels (blue first) as the RGB a screenshot holds.
std::vector<std::uint8_t> Rgb(const std::vector<std::uint8_t>& pixels32) {
  std::vector<std::uint8_t> rgb(pixels32.size() / 4 * 3);
  for (std::size_t i = 0; i < pixels32.size() / 4; ++i) {
    rgb[i * 3] = pixels32[i * 4 + 2];
    rgb[i * 3 + 1] = pixels32[i * 4 + 1];
    rgb[i * 3 + 2] = pixels32[i * 4];
  }
  return rgb;
}

bool SamePicture(const std::string& png, const std::vector<std::uint8_t>& rgb) {
  const auto picture = emu::ReadPngFile(png);
  return picture && picture->width == 1024 && picture->height == 768 && picture->rgb == rgb;
}

// The machine's screenshot shows the X screen as it is now.
bool ShowsTheXScreen(const RunningMachine& machine, const ScratchDirectory& dir, XPainter& painter) {
  return Eventually([&] {
    return machine.Ctl("screenshot shot.png").exitCode == 0 &&
           SamePicture((dir / "shot.png").string(), Rgb(painter.RootPixels()));
  });
}

// The number after `prefix` in the text, with `lead` before it; empty when absent.
std::string NumberAfter(const std::string& text, const std::string& prefix, const std::string& lead = "") {
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return "";
  const std::size_t from = at + prefix.size();
  const std::size_t end = text.find_first_not_of("0123456789", from);
  return end == from ? "" : lead + text.substr(from, end - from);
}

std::string XDisplayOf(const std::string& greeting) { return NumberAfter(greeting, "desktop: X display :", ":"); }

std::unique_ptr<sim::XvfbServer> StartXvfb() {
  std::string error;
  auto server = sim::XvfbServer::Start(1024, 768, 24, &error);
  EXPECT_NE(server, nullptr) << error;
  return server;
}

// A VNC viewer that only sends: keys and pointer.
class VncSender {
 public:
  explicit VncSender(int display) : client_(rfbGetClient(8, 3, 4)) {
    std::free(client_->serverHost);  // the library's default, replaced
    client_->serverHost = ::strdup("127.0.0.1");
    client_->serverPort = 5900 + display;
    if (!rfbInitClient(client_, nullptr, nullptr)) client_ = nullptr;  // the library freed it
  }
  // The framebuffer the library made is the application's to free.
  ~VncSender() {
    if (client_ == nullptr) return;
    std::free(client_->frameBuffer);
    rfbClientCleanup(client_);
  }
  bool Connected() const { return client_ != nullptr; }
  void Point(int x, int y, int buttons) { SendPointerEvent(client_, x, y, buttons); }
  void Key(std::uint32_t keysym, bool down) { SendKeyEvent(client_, keysym, down ? TRUE : FALSE); }

 private:
  rfbClient* client_;
};

// Where the X server has the pointer, as xdotool reads it: "X Y BUTTON1".
std::string PointerOf(const ScratchDirectory& dir, const std::string& display) {
  const ToolRun run = RunShell(dir, "env DISPLAY=" + display + " xdotool getmouselocation");
  const std::string x = NumberAfter(run.out, "x:"), y = NumberAfter(run.out, "y:");
  return x.empty() || y.empty() ? run.out + run.err : x + " " + y;
}

TEST(DesktopTool, TheMachineShowsItsOwnXvfbAndViewersTypeAndPointIntoIt) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
  ScratchDirectory dir;
  const int vnc = kFirstVncDisplay + ::getpid() % kVncDisplays;
  RunningMachine machine(dir, "--desktop --vnc 127.0.0.1:" + std::to_string(vnc));
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const std::string display = XDisplayOf(machine.Out());
  ASSERT_FALSE(display.empty()) << machine.Out();
  EXPECT_NE(machine.Out().find("Xvfb with a terminal, started here"), std::string::npos) << machine.Out();
  {
    XPainter painter(display);
    ASSERT_TRUE(painter.Connected());
    painter.DrawTestWindow(560, 400);
    EXPECT_TRUE(ShowsTheXScreen(machine, dir, painter)) << "the adapter does not show the X screen";
  }
  ASSERT_EQ(machine.Ctl("screenshot before.png").exitCode, 0);

  VncSender viewer(vnc);
  ASSERT_TRUE(viewer.Connected());
  EXPECT_TRUE(Eventually([&] {
    viewer.Point(300, 200, 0);
    return PointerOf(dir, display) == "300 200";
  })) << PointerOf(dir, display);
  // Typed into the terminal under the pointer: the screen changes, and the
  // adapter shows the X screen as it is then.
  for (const std::uint32_t key : {'e', 'c', 'h', 'o', ' ', 'h', 'i'}) {
    viewer.Key(key, true);
    viewer.Key(key, false);
  }
  {
    XPainter painter(display);
    ASSERT_TRUE(painter.Connected());
    EXPECT_TRUE(Eventually([&] {
      return machine.Ctl("screenshot typed.png").exitCode == 0 &&
             !SamePicture((dir / "typed.png").string(), emu::ReadPngFile((dir / "before.png").string())->rgb);
    })) << "the typing changed nothing on the screen";
    EXPECT_TRUE(ShowsTheXScreen(machine, dir, painter));
  }

  // A quarter turn: the view's (700, 100) is the turned desktop's (100, 1023 - 700).
  ASSERT_EQ(machine.Ctl("rotation 1").exitCode, 0);
  EXPECT_TRUE(Eventually([&] {
    viewer.Point(700, 100, 0);
    return PointerOf(dir, display) == "100 323";
  })) << PointerOf(dir, display);

  // After each of these the desktop is whole again: a sleep, and out and in
  // again (the new device gets a client of the desktop's own). A stop and
  // start is left out: the driver tells its clients nothing at a start.
  ASSERT_EQ(machine.Ctl("rotation 0").exitCode, 0);
  for (const char* events : {"sleep -- wake", "surprise-remove -- plug"}) {
    SCOPED_TRACE(events);
    const ToolRun run = machine.Ctl(events);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    XPainter painter(display);
    EXPECT_TRUE(ShowsTheXScreen(machine, dir, painter)) << "the desktop did not come back";
  }
  ASSERT_EQ(machine.Ctl("quit").exitCode, 0);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
  EXPECT_NE(machine.Out().find("no pool left allocated"), std::string::npos);
}

TEST(DesktopTool, TheMachineStaysUpWhenTheXServerGoesAway) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
  auto server = StartXvfb();
  ASSERT_NE(server, nullptr);
  ScratchDirectory dir;
  RunningMachine machine(dir, "--desktop " + server->Display());
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  {
    XPainter painter(server->Display());
    ASSERT_TRUE(painter.Connected());
    painter.DrawTestWindow(100, 100);
    EXPECT_TRUE(ShowsTheXScreen(machine, dir, painter));
  }
  server->Kill();
  EXPECT_TRUE(Eventually([&] {
    return machine.Err().find("the X server " + server->Display() + " went away; the machine stays up") !=
           std::string::npos;
  })) << machine.Err();
  const ToolRun status = machine.Ctl("status -- set-mode 800x600 -- test-pattern");
  EXPECT_EQ(status.exitCode, 0) << status.err;
  ASSERT_EQ(machine.Ctl("quit").exitCode, 0);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
}

TEST(DesktopTool, ARecordingOfAnXScreenReplaysToItsFinalFrame) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
  auto server = StartXvfb();
  ASSERT_NE(server, nullptr);
  XPainter painter(server->Display());
  ASSERT_TRUE(painter.Connected());
  ScratchDirectory dir;
  std::thread drawing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    painter.DrawTestWindow(200, 150);
  });
  const ToolRun record = RunUsbdisp(dir, "desktop record " + server->Display() + " --seconds 1.5 --out rec.udrec");
  drawing.join();
  ASSERT_EQ(record.exitCode, 0) << record.err;
  EXPECT_NE(record.out.find("recording " + server->Display() + " (1024x768, 32 bits per pixel) for 1.5 s"),
            std::string::npos)
      << record.out;
  const std::vector<std::uint8_t> screen = Rgb(painter.RootPixels());

  for (const char* pace : {"", " --fast"}) {
    SCOPED_TRACE(pace);
    const ToolRun replay = RunUsbdisp(dir, std::string("demo --replay rec.udrec --usb2 --out shown.png") + pace);
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_NE(replay.out.find("shown.png, equal to the recorded final frame"), std::string::npos) << replay.out;
    EXPECT_NE(replay.out.find("on a USB 2.0 high-speed bus"), std::string::npos) << replay.out;
    EXPECT_TRUE(SamePicture((dir / "shown.png").string(), screen));
  }
}

struct Refusal {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* message;
};

TEST(DesktopTool, RefusesBadWordsAndFiles) {
  ScratchDirectory dir;
  std::ofstream(dir / "junk.udrec") << "not a recording at all, only words";
  const Refusal kCases[] = {
      {"no display", "desktop record nodisplay --out r.udrec", 2, "'nodisplay' is not an X display"},
      {"no number", "desktop record host: --out r.udrec", 2, "'host:' is not an X display"},
      {"screen not a number", "desktop record :1.x --out r.udrec", 2, "':1.x' is not an X display"},
      {"display too long", "desktop record :123456 --out r.udrec", 2, "':123456' is not an X display"},
      {"shell in the host", "desktop record 'a;b:1' --out r.udrec", 2, "'a;b:1' is not an X display"},
      {"no time", "desktop record :1 --seconds 0 --out r.udrec", 2, "--seconds takes more than 0"},
      {"unwritable", "desktop record :1 --out /nonexistent/r.udrec", 2, "--out:"},
      {"no server", "desktop record :987 --seconds 1 --out r.udrec", 1, "cannot connect to X display ':987'"},
      {"machine, bad name", "machine --desktop nonsense", 2, "--desktop: 'nonsense' is not an X display"},
      {"machine, no server", "machine --socket m.sock --desktop :987", 1, "cannot connect to X display ':987'"},
      {"missing recording", "demo --replay missing.udrec", 2, "cannot read 'missing.udrec'"},
      {"not a recording", "demo --replay junk.udrec", 2, "'junk.udrec' is not a desktop recording"},
      {"fast alone", "demo --fast", 2, "--replay"},
  };
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunUsbdisp(dir, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tools::testing
