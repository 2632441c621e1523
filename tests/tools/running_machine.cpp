/*
 * Runs the machine program as a child process for tests and guarantees its end. The constructor
 * forks, then polls until the machine is ready, has exited or the deadline passes; callers check
 * Ready() before using it. Control commands go through the Unix socket, and output is read back
 * from files in the scratch directory. A positive pid_ means a child not yet reaped, and the
 * signalling, waiting and destruction code all rely on that.
 */
#include "tests/tools/running_machine.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>


namespace tools::testing {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{20};
constexpr int kKilledBySignalBase = 128;
constexpr char kLastGreeting[] = "stop it with";
// Displays 40 to 99 (the tool takes 0..99): VNC ports 5940-5999 and page
// ports 5840-5899 never meet.
constexpr int kFirstViewDisplay = 40;
// Display numbers wrap within this count, so the highest is 40 + 59 = 99.
constexpr int kViewDisplays = 60;
constexpr char kPortTaken[] = "Address already in use";

// Socket paths are limited to 107 characters, too few for a scratch
// directory named after a long test: sockets go straight under /tmp.
std::string ShortSocketPath() {
  // The process id separates parallel test processes, and the atomic counter separates machines
  // within one process.
  static std::atomic<int> serial{0};
  return "/tmp/usbdisp-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".sock";
}

// Only the connection is tested: nothing is sent, and the descriptor is closed at once.
bool Answers(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

}  // namespace

RunningMachine::RunningMachine(const ScratchDirectory& dir, const std::string& options, const std::string& launcher)
    : dir_(dir), socketPath_(ShortSocketPath()) {
  // With exec the shell is replaced rather than kept as a parent, so pid_ receives signals meant
  // for the launched program. The redirections are relative to the scratch directory and truncate
  // the output of an earlier machine there.
  const std::string command = "exec " + launcher + " " + USBDISP_BINARY + " machine --socket '" + socketPath_ + "' " +
                              options + " < /dev/null > machine.out 2> machine.err";
  pid_ = ::fork();
  if (pid_ == 0) {
    if (::chdir(dir_.Path().c_str()) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kMachineDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    // The socket answers first; the greeting's last line follows. A plain
    // connect: the machine may run as another user than the test.
    if (Answers(socketPath_) && Out().find(kLastGreeting) != std::string::npos) {
      ready_ = true;
      return;
    }
    // An early exit is reaped here. Clearing pid_ keeps later calls from signalling a process id
    // the system may have reused.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
}

RunningMachine::~RunningMachine() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(socketPath_.c_str());
}

void RunningMachine::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Returns -1 when the child was already reaped or outlives the deadline; in the latter case pid_
// stays set and the destructor kills it. Death by SIGKILL gives 128 + 9 = 137.
int RunningMachine::Wait() {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kMachineDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return kKilledBySignalBase + WTERMSIG(status);
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
  return -1;
}

std::string RunningMachine::Out() const { return ReadFile(dir_ / "machine.out"); }
std::string RunningMachine::Err() const { return ReadFile(dir_ / "machine.err"); }

ViewMachine StartOnFreeDisplay(const ScratchDirectory& dir, const std::function<std::string(int display)>& options,
                               const std::string& launcher) {
  static std::atomic<int> serial{0};
  // Spreads the starting points of processes and calls. With process id 1000 the first call tries
  // display 40 + 1000 % 60 = 80, and the second starts at 97, then goes on to 98, 99 and 40.
  const int start = ::getpid() + 17 * serial++;
  ViewMachine view;
  for (int attempt = 0; attempt < kViewDisplays; ++attempt) {
    view.display = kFirstViewDisplay + (start + attempt) % kViewDisplays;
    // The old machine must go first: assigning directly would start the new one while the old
    // still existed, and both use the same output files.
    view.machine.reset();
    view.machine = std::make_unique<RunningMachine>(dir, options(view.display), launcher);
    // Only a taken port is worth another display. Any other failure is returned as it is, so that
    // the caller can show Err().
    if (view.machine->Ready() || view.machine->Err().find(kPortTaken) == std::string::npos) break;
  }
  return view;
}

ToolRun RunningMachine::Ctl(const std::string& words) const {
  return RunUsbdisp(dir_, "ctl --connect '" + socketPath_ + "' " + words);
}

}  // namespace tools::testing
