// A program started beside the simulated machine (an X server, a terminal,
// a script) and ended when its owner goes: asked to stop, then killed if it
// has not gone within a deadline, and always reaped. If the thread that
// started it dies without that (the process killed), the kernel sends the
// program SIGTERM, so nothing is left running.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class ChildProcess {
 public:
  struct Options {
    std::string display;  // $DISPLAY for the program; empty leaves it as it is
    int passFd = -1;      // handed to the program as descriptor 3
    bool quiet = true;    // its standard output and error go to /dev/null
  };
  // Finds argv[0] on $PATH. Null with the reason when it cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, const Options& options,
                                             std::string* error);
  ~ChildProcess();  // Terminate()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits up to `limit` for the program to end; its exit status (as
  // waitpid gives it) when it did.
  bool WaitForExit(std::chrono::milliseconds limit, int* status = nullptr);
  // SIGTERM, then SIGKILL after two seconds; returns once it is reaped.
  void Terminate();
  // SIGKILL at once: the program vanishes as if it crashed.
  void Kill();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  bool Reap(int options, int* status);

  pid_t pid_;
  bool reaped_ = false;
};

// The path of the program found on $PATH (a name with a slash is taken as
// it is); empty when there is none.
std::string FindOnPath(const std::string& program);
bool OnPath(const std::string& program);

}  // namespace sim
