#include "sim/x_desktop/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace sim {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr std::size_t kMaxDisplayDigits = 8;

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// Xvfb writes its display number and a newline once it takes connections.
bool ReadDisplayNumber(int fd, std::string* number) {
  const auto end = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
    char c = 0;
    if (::read(fd, &c, 1) != 1) return false;
    if (c == '\n') return !number->empty();
    if (c < '0' || c > '9' || number->size() >= kMaxDisplayDigits) return false;
    number->push_back(c);
  }
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::Start(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                              std::string* error) {
  if (!OnPath(kXvfbProgram)) {
    *error = "Xvfb is not installed (Debian's xvfb package; scripts/setup installs it)";
    return nullptr;
  }
  Pipe pipe;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    *error = "no pipe for Xvfb's display number";
    return nullptr;
  }
  pipe.read = ends[0];
  pipe.write = ends[1];
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  ChildProcess::Options options;
  options.passFd = pipe.write;
  auto process = ChildProcess::Start(
      {kXvfbProgram, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, options, error);
  if (!process) return nullptr;
  ::close(pipe.write);
  pipe.write = -1;
  std::string number;
  if (!ReadDisplayNumber(pipe.read, &number)) {
    *error = "Xvfb did not come up within 10 s";
    return nullptr;
  }
  return std::unique_ptr<XvfbServer>(new XvfbServer(std::move(process), ":" + number));
}

}  // namespace sim
