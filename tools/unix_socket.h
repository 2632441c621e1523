// Unix domain stream sockets for the machine's control socket: listening
// (owner-only), connecting, and whole frames sent and received with
// deadlines. Failures are ToolErrors naming the path and the system's reason.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Reset(); }
  Socket(Socket&& other) noexcept : fd_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// $XDG_RUNTIME_DIR/usbdisp.sock, or /tmp/usbdisp-UID.sock without it.
std::string DefaultSocketPath();

// Binds and listens with mode 0600. A stale socket file left by a machine
// that died is replaced; a path where a machine still answers is refused.
Socket ListenUnix(const std::string& path);
Socket ConnectUnix(const std::string& path);

// Throws ToolError when the peer is gone or does not take the bytes in time.
void SendAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
// One frame's body (length prefix removed). Throws ToolError when the peer
// closes early or the time runs out, protocol::ProtocolError when the frame
// is over maxBody.
std::vector<std::uint8_t> ReceiveFrame(int fd, std::size_t maxBody, std::chrono::milliseconds timeout);

}  // namespace tools
