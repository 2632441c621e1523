#include "sim/x_desktop/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace sim {
namespace {

constexpr int kPassedFd = 3;
constexpr int kExecFailed = 127;
constexpr std::chrono::seconds kTermGrace{2};
constexpr std::chrono::milliseconds kPollStep{10};
constexpr char kDisplayVariable[] = "DISPLAY=";

// The environment with $DISPLAY replaced when one is given.
std::vector<std::string> Environment(const std::string& display) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!display.empty() && std::strncmp(*variable, kDisplayVariable, sizeof kDisplayVariable - 1) == 0) continue;
    variables.emplace_back(*variable);
  }
  if (!display.empty()) variables.push_back(kDisplayVariable + display);
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', at), folders.size());
    const std::string candidate = folders.substr(at, end - at) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    at = end + 1;
  }
  return {};
}

bool OnPath(const std::string& program) { return !FindOnPath(program).empty(); }

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, const Options& options,
                                                  std::string* error) {
  const std::string program = argv.empty() ? std::string() : FindOnPath(argv[0]);
  if (program.empty()) {
    *error = argv.empty() ? "no program named" : "cannot start " + argv[0] + ": not found on $PATH";
    return nullptr;
  }
  std::vector<std::string> words = argv;
  std::vector<std::string> variables = Environment(options.display);
  std::vector<char*> args = Pointers(words);
  std::vector<char*> env = Pointers(variables);
  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls are made.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    // The program ends with the thread that started it, however that ends.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(kExecFailed);
    if (options.quiet) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
    }
    if (options.passFd >= 0 && ::dup2(options.passFd, kPassedFd) < 0) ::_exit(kExecFailed);
    ::execve(program.c_str(), args.data(), env.data());
    ::_exit(kExecFailed);
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() { Terminate(); }

bool ChildProcess::Reap(int options, int* status) {
  if (reaped_) return true;
  int got = 0;
  const pid_t done = ::waitpid(pid_, &got, options);
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    reaped_ = true;
    if (status != nullptr) *status = got;
    return true;
  }
  return false;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds limit, int* status) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!Reap(WNOHANG, status)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

void ChildProcess::Terminate() {
  if (reaped_) return;
  ::kill(pid_, SIGTERM);
  if (WaitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(kTermGrace))) return;
  Kill();
}

void ChildProcess::Kill() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  Reap(0, nullptr);
}

}  // namespace sim
