// A `usbdisp machine` started as a child process for a test: its socket in
// the test's scratch directory, its output in files there. Every wait has a
// deadline; a machine that does not end in time is killed.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/tools/run_tool.h"

namespace tools::testing {

constexpr std::chrono::seconds kMachineDeadline{20};

class RunningMachine {
 public:
  // `options` are extra words for `usbdisp machine`; waits until the socket
  // answers. `launcher` is a command the program runs under ("prlimit ...").
  RunningMachine(const ScratchDirectory& dir, const std::string& options = "", const std::string& launcher = "");
  // Kills a machine still running.
  ~RunningMachine();
  RunningMachine(const RunningMachine&) = delete;
  RunningMachine& operator=(const RunningMachine&) = delete;

  const std::string& SocketPath() const { return socketPath_; }
  pid_t Pid() const { return pid_; }
  bool Ready() const { return ready_; }
  void Signal(int signal) const;
  // The exit code once it ended (128 + n when killed by signal n), or -1
  // when the deadline passed.
  int Wait();
  std::string Out() const;
  std::string Err() const;
  // `usbdisp ctl --connect SOCKET words`.
  ToolRun Ctl(const std::string& words) const;

 private:
  const ScratchDirectory& dir_;
  std::string socketPath_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A machine whose view listens on fixed ports (5900 + display, and 5800 +
// display for the page): tests running at once try displays from a start of
// their own until one is free. `options` gives the machine's words for a
// display; `display` is the one that served.
struct ViewMachine {
  std::unique_ptr<RunningMachine> machine;
  int display = -1;
};
ViewMachine StartOnFreeDisplay(const ScratchDirectory& dir, const std::function<std::string(int display)>& options,
                               const std::string& launcher = "");

}  // namespace tools::testing
