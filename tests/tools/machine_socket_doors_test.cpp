// The control socket against clients that misbehave and against other
// users: a client that never reads, many idle or half-sent clients, a
// descriptor table run full, and socket paths taken by another account.
// The other account is the spare uid 65534, which needs root.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "sim/little_endian.h"
#include "tests/tools/running_machine.h"
#include "tools/control_protocol.h"
#include "tools/unix_socket.h"

namespace tools::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uid_t kSpareUid = 65534;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
// The sanitizers keep shadow memory for every byte the machine holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kMemoryFactor = 4;
#else
constexpr std::size_t kMemoryFactor = 1;
#endif
// Without queued answers a client that never reads holds the machine for
// the 10 s send limit; with them nothing waits on it.
constexpr std::chrono::seconds kUnhinderedCall{6};

std::vector<std::uint8_t> Framed(const protocol::Request& request) { return protocol::EncodeRequest(request); }

// Runs `body` in a child process as the spare uid; its exit code (or -1).
int AsSpareUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kSpareUid) != 0 || ::setuid(kSpareUid) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = Address(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) return -1;
  return fd;
}

// A raw connection; -1 when refused. `flags` may make it SOCK_NONBLOCK: a
// full backlog then refuses instead of waiting.
int Connect(const std::string& path, int flags = 0) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  const sockaddr_un address = Address(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string TestSocketPath(const char* what) {
  return "/tmp/usbdisp-doors-" + std::to_string(::getpid()) + "-" + what + ".sock";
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
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

TEST(UsbdispMachineDoors, AClientThatNeverReadsDelaysNobody) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  ASSERT_EQ(machine.Ctl("set-mode 1024x768@60").exitCode, 0);
  // Ten scan-outs of 2.3 MB each, none of them read.
  Socket stalled = ConnectUnix(machine.SocketPath());
  std::vector<std::uint8_t> requests;
  for (int i = 0; i < 10; ++i) {
    const auto frame = Framed({protocol::Kind::ScanOut, 0, {}, 0, {}});
    requests.insert(requests.end(), frame.begin(), frame.end());
  }
  SendAll(stalled.Get(), requests, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  const ToolRun other = machine.Ctl("read-reg 0xFCB0");
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_LT(Clock::now() - start, kUnhinderedCall);
  // The end does not wait for the client either.
  const auto signalled = Clock::now();
  machine.Signal(SIGTERM);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
  EXPECT_LT(Clock::now() - signalled, kUnhinderedCall);
}

// Eight clients each start a 32 MiB request and stall: what the machine
// buffers for all of them together is bounded, and they are dropped.
TEST(UsbdispMachineDoors, UnfinishedRequestsHaveABoundedBuffer) {
  constexpr std::size_t kClients = 8;
  constexpr std::size_t kChunk = 1 << 20;
  // Two of the largest requests are buffered at most; the rest waits in the socket.
  constexpr std::size_t kRssGrowthLimitKb = kMemoryFactor * 3 * (protocol::kMaxRequestBody >> 10);
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const std::size_t rssBefore = ProcessValue(machine.Pid(), "VmRSS");
  std::vector<Socket> clients;
  std::vector<std::size_t> sent(kClients, 0);
  for (std::size_t i = 0; i < kClients; ++i) {
    clients.push_back(ConnectUnix(machine.SocketPath()));
    std::vector<std::uint8_t> head;
    sim::PutLe32(head, static_cast<std::uint32_t>(protocol::kMaxRequestBody));
    SendAll(clients.back().Get(), head, std::chrono::seconds(2));
  }
  const std::vector<std::uint8_t> chunk(kChunk, 0);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    for (std::size_t i = 0; i < kClients; ++i) {
      if (sent[i] >= protocol::kMaxRequestBody - kChunk) continue;
      const ssize_t put = ::send(clients[i].Get(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) sent[i] += static_cast<std::size_t>(put);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::size_t rssAfter = ProcessValue(machine.Pid(), "VmRSS");
  EXPECT_LT(rssAfter - std::min(rssAfter, rssBefore), kRssGrowthLimitKb) << rssBefore << " kB before";
  clients.clear();
  EXPECT_EQ(machine.Ctl("read-reg 0xFCB0").exitCode, 0);
}

// Sixty idle clients, more than the machine keeps: the idlest makes room
// and a new client is served.
TEST(UsbdispMachineDoors, IdleClientsDoNotLockOthersOut) {
  ScratchDirectory dir;
  RunningMachine probe(dir);
  ASSERT_TRUE(probe.Ready()) << probe.Err();
  const std::size_t baseline = OpenDescriptors(probe.Pid());
  probe.Signal(SIGTERM);
  probe.Wait();
  // Room for 24 clients beyond what the machine itself holds.
  RunningMachine machine(dir, "", "prlimit --nofile=" + std::to_string(baseline + 24) + " --");
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  std::vector<Socket> idle;
  for (int i = 0; i < 60; ++i) {
    const int fd = Connect(machine.SocketPath(), SOCK_NONBLOCK);
    if (fd >= 0) idle.emplace_back(fd);
  }
  const ToolRun run = machine.Ctl("read-reg 0xFCB0");
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

// A descriptor table run full by connections that then close: the socket
// serves again by itself.
TEST(UsbdispMachineDoors, TheSocketRecoversFromAFullDescriptorTable) {
  ScratchDirectory dir;
  RunningMachine probe(dir);
  ASSERT_TRUE(probe.Ready()) << probe.Err();
  const std::size_t baseline = OpenDescriptors(probe.Pid());
  probe.Signal(SIGTERM);
  probe.Wait();
  RunningMachine machine(dir, "", "prlimit --nofile=" + std::to_string(baseline + 4) + " --");
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  {
    std::vector<Socket> flood;
    for (int i = 0; i < 45; ++i) {
      const int fd = Connect(machine.SocketPath(), SOCK_NONBLOCK);
      if (fd >= 0) flood.emplace_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const ToolRun run = machine.Ctl("read-reg 0xFCB0");
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

class UsbdispSocketOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's socket needs root to play that user (uid 65534)";
  }
};

// A socket file left by another user is not taken over.
TEST_F(UsbdispSocketOwner, AStaleSocketOfAnotherUserIsRefused) {
  ScratchDirectory dir;
  const std::string path = TestSocketPath("stale");
  ::unlink(path.c_str());
  ASSERT_EQ(AsSpareUser([&] { return Listen(path) >= 0 ? 0 : 1; }), 0);
  const ToolRun run = RunUsbdisp(dir, "machine --socket '" + path + "'");
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_EQ(run.err, "usbdisp: machine: '" + path +
                         "' belongs to another user (uid 65534); remove it or give another --socket\n");
  EXPECT_TRUE(std::filesystem::exists(path));
  ::unlink(path.c_str());
}

// The tool does not talk to a listener of another user's: nothing is sent.
TEST_F(UsbdispSocketOwner, TheToolRefusesAListenerOfAnotherUser) {
  ScratchDirectory dir;
  const std::string path = TestSocketPath("foreign");
  const std::string received = (dir / "received").string();
  ::unlink(path.c_str());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t listener = ::fork();
  if (listener == 0) {
    if (::setgid(kSpareUid) != 0 || ::setuid(kSpareUid) != 0) ::_exit(100);
    const int fd = Listen(path);
    ::chmod(path.c_str(), 0666);
    (void)!::write(ready[1], "x", 1);
    pollfd waiting{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&waiting, 1, 10000) != 1) ::_exit(1);
    const int client = ::accept(fd, nullptr, nullptr);
    std::size_t total = 0;
    char buffer[256];
    for (pollfd in{client, POLLIN, 0}; ::poll(&in, 1, 2000) == 1;) {
      const ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    ::_exit(total == 0 ? 0 : 2);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const ToolRun run = RunUsbdisp(dir, "ctl --connect '" + path + "' monitor-name");
  EXPECT_EQ(run.exitCode, kExitFailed);
  EXPECT_EQ(run.err, "usbdisp: '" + path + "' is served by another user's process (uid 65534), not by your machine" +
                         " (is 'usbdisp machine' running?)\n");
  int status = 0;
  ASSERT_EQ(::waitpid(listener, &status, 0), listener);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the listener received request bytes";
  ::unlink(path.c_str());
  ::close(ready[0]);
  ::close(ready[1]);
}

// Even with its socket file opened to everyone, the machine serves only
// its own user and root.
TEST_F(UsbdispSocketOwner, TheMachineServesNoOtherUser) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  ASSERT_EQ(::chmod(machine.SocketPath().c_str(), 0666), 0);
  const std::vector<std::uint8_t> request = Framed({protocol::Kind::ModeNumber, 0, {}, 0, {}});
  const int answered = AsSpareUser([&] {
    const int fd = Connect(machine.SocketPath());
    if (fd < 0) return 3;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    pollfd in{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&in, 1, 5000) == 1 && ::read(fd, &byte, 1) == 1 ? 1 : 0;
  });
  EXPECT_EQ(answered, 0) << "1: the other user got an answer; 3: it could not connect";
  EXPECT_EQ(machine.Ctl("read-reg 0xFCB0").exitCode, 0);
}

// Without XDG_RUNTIME_DIR the socket lives in a private folder; one made
// by another user first is refused, not used.
TEST_F(UsbdispSocketOwner, TheDefaultFolderIsPrivateAndItsOwnerChecked) {
  ScratchDirectory dir;
  char base[] = "/tmp/ud-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  const std::string folder = std::string(base) + "/usbdisp-0";
  const std::string env = std::string("env -u XDG_RUNTIME_DIR TMPDIR=") + base + " ";
  ToolRun run = RunShell(dir, "sh -c '" + env + USBDISP_BINARY + " machine < /dev/null > m.out 2>&1 & " +
                                  "for i in $(seq 100); do [ -S " + folder + "/usbdisp.sock ] && break; sleep 0.1; done; " +
                                  env + USBDISP_BINARY + " ctl --connect quit; wait'");
  EXPECT_EQ(run.exitCode, 0) << run.err << ReadFile(dir / "m.out");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::remove_all(folder);
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.c_str(), kSpareUid, kSpareUid), 0);
  run = RunShell(dir, env + USBDISP_BINARY + " machine");
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_EQ(run.err, "usbdisp: machine: the folder '" + folder +
                         "' belongs to another user (uid 65534); remove it or give --socket PATH\n");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tools::testing
