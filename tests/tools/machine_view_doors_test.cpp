// The live view's doors against viewers that misbehave and pages that are
// not the machine's own: a WebSocket from a foreign Origin, a viewer
// without the password, a viewer stalled mid-message, a descriptor table
// run full and a thread limit reached through the web page's server, and
// a host beyond loopback. Loopback only; every wait has a deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rfb/rfb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/running_machine.h"

namespace tools::testing {
namespace {

using Clock = std::chrono::steady_clock;
// Displays from 60 up, one per test process, so that parallel runs do not collide.
constexpr std::chrono::seconds kViewDeadline{5};
constexpr char kUpgrade[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: ";

// A TCP connection to 127.0.0.1; -1 when refused.
int ConnectTcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, std::string_view bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// What arrives within the deadline, up to `count` bytes or the peer's end.
std::string Receive(int fd, std::size_t count, std::chrono::milliseconds deadline = kViewDeadline) {
  std::string bytes;
  const auto end = Clock::now() + deadline;
  std::array<char, 4096> chunk{};
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd in{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&in, 1, static_cast<int>(left)) != 1) break;
    const ssize_t got = ::recv(fd, chunk.data(), std::min(chunk.size(), count - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

// The web page's answer to a GET of `/`, or empty when none came in time.
std::string GetPage(int port) {
  const int fd = ConnectTcp(port);
  if (fd < 0) return {};
  Send(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string answer = Receive(fd, 64);
  ::close(fd);
  return answer;
}

// Polls until the page answers; false when it did not within the deadline.
bool PageAnswersWithin(int port, std::chrono::seconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    if (GetPage(port).starts_with("HTTP/1.1 200")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::size_t ProcessValue(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

std::size_t OpenDescriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

ToolRun Snapshot(const ScratchDirectory& dir, int display, const std::string& extra = "") {
  return RunShell(dir, "timeout 15 vncsnapshot -quiet -allowblank " + extra + " 127.0.0.1:" + std::to_string(display) +
                           " snap.jpg");
}

TEST(UsbdispViewDoors, AWebSocketFromAnotherPageIsRefused) {
  ScratchDirectory dir;
  const ViewMachine view = StartOnFreeDisplay(dir, [](int d) { return "--vnc :" + std::to_string(d) + " --web"; });
  const RunningMachine& machine = *view.machine;
  const int display = view.display;
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const struct {
    std::string origin;
    const char* answer;
  } cases[] = {
      {"http://attacker.example", "HTTP/1.1 403"},
      {"http://127.0.0.1:" + std::to_string(5800 + display + 1), "HTTP/1.1 403"},
      {"http://127.0.0.1:" + std::to_string(5800 + display), "HTTP/1.1 101"},
      {"http://localhost:" + std::to_string(5800 + display), "HTTP/1.1 101"},
  };
  for (const auto& c : cases) {
    const int fd = ConnectTcp(5900 + display);
    ASSERT_GE(fd, 0);
    Send(fd, std::string(kUpgrade) + c.origin + "\r\n\r\n");
    EXPECT_EQ(Receive(fd, 12), c.answer) << c.origin;
    ::close(fd);
  }
}

TEST(UsbdispViewDoors, AViewerWithoutThePasswordIsRefused) {
  if (!OnPath("vncsnapshot")) GTEST_SKIP() << "vncsnapshot is not installed";
  ScratchDirectory dir;
  { std::ofstream(dir / "password.txt") << "s3cret\n"; }
  const ViewMachine view = StartOnFreeDisplay(
      dir, [](int d) { return "--vnc :" + std::to_string(d) + " --vnc-password-file password.txt"; });
  const RunningMachine& machine = *view.machine;
  const int display = view.display;
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  // No password given: vncsnapshot is asked for one, and gets none.
  EXPECT_NE(RunShell(dir, "timeout 15 vncsnapshot -quiet -allowblank 127.0.0.1:" + std::to_string(display) +
                              " snap.jpg < /dev/null").exitCode,
            0);
  std::string wrong = (dir / "wrong.passwd").string();
  std::string right = (dir / "right.passwd").string();
  ASSERT_EQ(rfbEncryptAndStorePasswd(const_cast<char*>("guess"), wrong.data()), 0);
  ASSERT_EQ(rfbEncryptAndStorePasswd(const_cast<char*>("s3cret"), right.data()), 0);
  EXPECT_NE(Snapshot(dir, display, "-passwd " + wrong).exitCode, 0);
  const ToolRun run = Snapshot(dir, display, "-passwd " + right);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(UsbdispViewDoors, AHostBeyondLoopbackNeedsAPasswordAndConsent) {
  ScratchDirectory dir;
  // 192.0.2.1 is a documentation address: nothing listens on it either way.
  const ToolRun run = RunUsbdisp(dir, "machine --socket m.sock --vnc 192.0.2.1:1");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err,
            "usbdisp: machine: --vnc: '192.0.2.1' is not a loopback address: viewers from other machines need a password "
            "(--vnc-password-file or $USBDISP_VNC_PASSWORD) and --vnc-remote\n");
}

// A viewer that sends half a message and stops holds nobody else: another
// viewer gets its picture, and SIGTERM ends the machine at once.
TEST(UsbdispViewDoors, AStalledViewerFreezesNobody) {
  if (!OnPath("vncsnapshot")) GTEST_SKIP() << "vncsnapshot is not installed";
  ScratchDirectory dir;
  const ViewMachine view = StartOnFreeDisplay(dir, [](int d) { return "--vnc :" + std::to_string(d); });
  RunningMachine& machine = *view.machine;
  const int display = view.display;
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const int stalled = ConnectTcp(5900 + display);
  ASSERT_GE(stalled, 0);
  ASSERT_EQ(Receive(stalled, 12), "RFB 003.008\n");
  Send(stalled, "RFB 003.008\n");
  ASSERT_EQ(Receive(stalled, 2), std::string("\x01\x01", 2));  // one security type: none
  Send(stalled, std::string("\x01", 1));
  ASSERT_EQ(Receive(stalled, 4), std::string(4, '\0'));  // security result: OK
  Send(stalled, std::string("\x01", 1));                  // ClientInit: shared
  ASSERT_GE(Receive(stalled, 24).size(), 24u);            // ServerInit
  // SetEncodings announcing ten encodings, and only one of them.
  Send(stalled, std::string("\x02\x00\x00\x0a\x00\x00\x00\x00", 8));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  const ToolRun other = Snapshot(dir, display);
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_LT(Clock::now() - start, kViewDeadline);
  const auto signalled = Clock::now();
  machine.Signal(SIGTERM);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
  EXPECT_LT(Clock::now() - signalled, kViewDeadline);
  ::close(stalled);
}

// The web page's server with its descriptor table run full by connections
// that then close: it serves again by itself, and so does the socket.
TEST(UsbdispViewDoors, TheWebPageRecoversFromAFullDescriptorTable) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "UBSan's vptr check opens a pipe when a thread starts and aborts when no descriptor is free";
#endif
  ScratchDirectory dir;
  const auto options = [](int d) { return "--vnc :" + std::to_string(d) + " --web"; };
  std::size_t baseline = 0;
  {
    const ViewMachine probe = StartOnFreeDisplay(dir, options);
    ASSERT_TRUE(probe.machine->Ready()) << probe.machine->Err();
    baseline = OpenDescriptors(probe.machine->Pid());
  }
  const ViewMachine view = StartOnFreeDisplay(dir, options, "prlimit --nofile=" + std::to_string(baseline + 6) + " --");
  const RunningMachine& machine = *view.machine;
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const int webPort = 5800 + view.display;
  {
    std::vector<int> flood;
    for (int i = 0; i < 45; ++i) {
      const int fd = ConnectTcp(webPort);
      if (fd >= 0) flood.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const int fd : flood) ::close(fd);
  }
  EXPECT_TRUE(PageAnswersWithin(webPort, std::chrono::seconds(8)));
  EXPECT_EQ(machine.Ctl("read-reg 0xFCB0").exitCode, 0);
}

// Under a thread limit, clients that hold connections open and send a byte
// now and then neither end the machine nor keep their threads past the
// request's deadline. The limit is another uid's, which needs root.
TEST(UsbdispViewDoors, SlowClientsUnderAThreadLimitEndNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a thread limit of its own needs root to run the machine as another uid";
  // A thread limit counts every process of its uid, so the machine runs as
  // a uid no other process here has.
  const std::string user = std::to_string(61000 + ::getpid() % 4000);
  const std::string asUser = "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups ";
  ScratchDirectory dir;
  const auto options = [](int d) { return "--vnc :" + std::to_string(d) + " --web"; };
  std::size_t threads = 0;
  {
    const ViewMachine probe = StartOnFreeDisplay(dir, options);
    ASSERT_TRUE(probe.machine->Ready()) << probe.machine->Err();
    threads = ProcessValue(probe.machine->Pid(), "Threads");
  }
  const ViewMachine view = StartOnFreeDisplay(dir, options,
                                              asUser + "prlimit --nproc=" +
                                                  std::to_string(threads + 4) + " --");
  const RunningMachine& machine = *view.machine;
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const int webPort = 5800 + view.display;
  std::vector<int> slow;
  for (int i = 0; i < 30; ++i) {
    const int fd = ConnectTcp(webPort);
    if (fd >= 0) slow.push_back(fd);
  }
  // A byte a second for seven seconds: past the five the whole request has.
  for (int second = 0; second < 7; ++second) {
    for (const int fd : slow) Send(fd, "G");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(ProcessValue(machine.Pid(), "Threads"), threads) << "slow clients still hold threads";
  EXPECT_TRUE(PageAnswersWithin(webPort, std::chrono::seconds(5)));
  for (const int fd : slow) ::close(fd);
  // The machine serves its own user: the check runs as that user too.
  const ToolRun run = RunShell(dir, asUser +
                                        std::string(USBDISP_BINARY) + " ctl --connect '" + machine.SocketPath() +
                                        "' read-reg 0xFCB0");
  EXPECT_EQ(run.exitCode, 0) << run.err << machine.Err();
}

}  // namespace
}  // namespace tools::testing
