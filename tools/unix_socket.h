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

// $XDG_RUNTIME_DIR/usbdisp.sock, or without it usbdisp.sock in the user's
// private folder ${TMPDIR:-/tmp}/usbdisp-UID.
std::string DefaultSocketPath();
// The same for a machine about to listen: the private folder is made (mode
// 0700) when missing, and refused with a FileError naming the fault unless
// it is a folder of this user's that nobody else may enter.
std::string PrepareDefaultSocketPath();

// Binds and listens with mode 0600. A stale socket file left by a machine
// of this user's that died is replaced; one of another user's, or a path
// where a machine still answers, is refused.
Socket ListenUnix(const std::string& path);
// Throws FileError when nothing listens there, or when the listener runs
// as another user (root aside): its answers are not this user's machine's.
Socket ConnectUnix(const std::string& path);
// Whether the peer runs as this process's user or as root.
bool PeerIsTrusted(int fd);

// Throws ToolError when the peer is gone or does not take the bytes in time.
void SendAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
// One frame's body (length prefix removed). Throws ToolError when the peer
// closes early or the time runs out, protocol::ProtocolError when the frame
// is over maxBody.
std::vector<std::uint8_t> ReceiveFrame(int fd, std::size_t maxBody, std::chrono::milliseconds timeout);

}  // namespace tools
