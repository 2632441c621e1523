#include "sim/x_desktop/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', at), folders.size());
    const std::string candidate = folders.substr(at, end - at) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, const Options& options,
                                                  std::string* error) {
  if (argv.empty()) {
    *error = "no program named";
    return nullptr;
  }
  std::vector<std::string> words = argv;
  std::vector<std::string> variables = Environment(options.display);
  std::vector<char*> args = Pointers(words);
  std::vector<char*> env = Pointers(variables);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.passFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.passFd, kPassedFd);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    *error = "cannot start " + argv[0] + ": " + std::strerror(failed);
    return nullptr;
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
