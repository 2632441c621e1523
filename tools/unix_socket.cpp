/*
 * Carries the control connection over a Unix stream socket that is meant for one user. The
 * machine's side picks a path with PrepareDefaultSocketPath and opens it with ListenUnix; a client
 * finds the same path with DefaultSocketPath, and ConnectUnix checks who answers before handing
 * the connection over. SendAll and ReceiveFrame then move bytes, each under one deadline for the
 * whole call, with WaitReady doing the waiting. Failures surface as exceptions, FileError where
 * the path or its owner is at fault.
 */
#include "tools/unix_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <system_error>

#include "sim/little_endian.h"
#include "tools/control_protocol.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr mode_t kOwnerOnly = 0600;
// Clears every group and other bit from a file created while it is in force.
constexpr mode_t kOwnerOnlyMask = 0077;
constexpr int kListenBacklog = 8;
constexpr char kSocketName[] = "usbdisp.sock";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPermissionBits = 0777;
constexpr uid_t kRootUid = 0;

// The uid of the process at the other end, or nothing when it cannot be had.
std::optional<uid_t> PeerUid(int fd) {
  // SO_PEERCRED is answered by the kernel, so the uid does not depend on anything the peer sends.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

// Tells a live socket from a leftover file: connect() succeeds only if something is listening. It
// also returns false when the probe socket cannot be created.
bool Answers(const sockaddr_un& address) {
  Socket probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return probe.Valid() &&
         ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

std::optional<std::string> RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A variable that is set but empty counts as unset; otherwise the socket would land in the root
  // folder.
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  return runtime;
}

// ${TMPDIR:-/tmp}/usbdisp-UID: shared folders are where another user can
// take a name first, so the socket lives in a folder only its user enters.
std::string PrivateFolder() {
  const char* temporary = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over for /tmp, as it would make the path depend on the current
  // folder. The effective uid in the name keeps users apart: uid 1000 gets /tmp/usbdisp-1000.
  return fmt::format("{}/usbdisp-{}", temporary != nullptr && *temporary == '/' ? temporary : "/tmp", ::geteuid());
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null needs a place too, so a path as long as sun_path is already too long; the
  // copy below takes size() + 1 bytes.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    throw FileError(fmt::format("'{}': a socket path must have 1 to {} characters", path,
                                sizeof(address.sun_path) - 1));
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Takes the error number as an argument, so a caller can save errno before cleaning up.
[[noreturn]] void SocketFailure(const char* verb, const std::string& path, int error) {
  throw FileError(fmt::format("cannot {} '{}': {}", verb, path, std::generic_category().message(error)));
}

// Waits until the descriptor is ready for `events` or the deadline passes.
void WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline, const char* what) {
  for (;;) {
    // Worked out again on each pass, so an interrupted poll() does not extend the wait. The cast
    // rounds down: less than a millisecond left counts as time out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw ToolError(fmt::format("the machine did not {} in time", what));
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // poll() also returns above zero for an error or hang-up; the caller's recv() or send() then
    // reports it.
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) throw ToolError(fmt::format("poll: {}", std::generic_category().message(errno)));
  }
}

// The deadline covers all the bytes, so a peer that sends them one by one gains no time. A zero
// length returns at once without touching the socket.
void ReceiveExact(int fd, std::uint8_t* buffer, std::size_t length, std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < length) {
    WaitReady(fd, POLLIN, deadline, "answer");
    const ssize_t got = ::recv(fd, buffer + done, length - done, 0);
    // Zero means the peer closed its end, an error here because bytes are still owed.
    if (got == 0) throw ToolError("the machine closed the connection");
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw ToolError(fmt::format("reading from the machine: {}", std::generic_category().message(errno)));
    }
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace

// Marking the descriptor as gone makes a second call harmless; it would otherwise close a number
// the system may have given out again.
void Socket::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Accepts a peer that runs as this process's effective user or as root. A uid that cannot be read
// counts as a no.
bool PeerIsTrusted(int fd) {
  const std::optional<uid_t> uid = PeerUid(fd);
  return uid && (*uid == ::geteuid() || *uid == kRootUid);
}

// Only forms the name: it neither creates nor checks the folder.
std::string DefaultSocketPath() {
  const std::optional<std::string> runtime = RuntimeFolder();
  return fmt::format("{}/{}", runtime ? *runtime : PrivateFolder(), kSocketName);
}

// The folder check applies only to the fallback folder; with XDG_RUNTIME_DIR set the path is
// returned at once.
std::string PrepareDefaultSocketPath() {
  if (RuntimeFolder()) return DefaultSocketPath();
  const std::string folder = PrivateFolder();
  // An existing folder is no error at this point, because the checks below decide whether it can
  // be used.
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) SocketFailure("make the folder", folder, errno);
  struct stat info {};
  // lstat: a link planted in the folder's place is refused, not followed.
  if (::lstat(folder.c_str(), &info) != 0) SocketFailure("use the folder", folder, errno);
  if (!S_ISDIR(info.st_mode)) throw FileError(fmt::format("'{}' is not a folder", folder));
  if (info.st_uid != ::geteuid()) {
    throw FileError(fmt::format("the folder '{}' belongs to another user (uid {}); remove it or give --socket PATH",
                                folder, info.st_uid));
  }
  // The mode must match exactly: a folder with 0755 is refused, not corrected.
  if ((info.st_mode & kPermissionBits) != kPrivateFolderMode) {
    throw FileError(fmt::format("the folder '{}' has mode {:04o}; it must be 0700", folder,
                                info.st_mode & kPermissionBits));
  }
  return DefaultSocketPath();
}

Socket ListenUnix(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  struct stat info {};
  // If nothing is found, bind() below creates the file. The checks in this block run in order so
  // that the unlink is reached only for a socket of this user that nobody answers on.
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) throw FileError(fmt::format("'{}' exists and is not a socket", path));
    if (info.st_uid != ::geteuid()) {
      throw FileError(fmt::format("'{}' belongs to another user (uid {}); remove it or give another --socket", path,
                                  info.st_uid));
    }
    if (Answers(address)) throw ToolError(fmt::format("'{}': a machine is already running there", path));
    ::unlink(path.c_str());  // nobody answers: left by a machine that ended without cleaning up
  }
  Socket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.Valid()) SocketFailure("create a socket for", path, errno);
  // The socket file is born owner-only; chmod afterwards would leave a window.
  const mode_t oldMask = ::umask(kOwnerOnlyMask);
  const int bound = ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // Kept before umask() is restored. The mask belongs to the whole process, so it goes back
  // straight after bind(), whether that worked or not.
  const int bindError = errno;
  ::umask(oldMask);
  if (bound != 0) SocketFailure("listen on", path, bindError);
  // The mask alone leaves the owner's execute bit: 0777 without 0077 is 0700, and chmod brings it
  // to 0600. Connections are possible only from listen() on, when the mode is already final.
  if (::chmod(path.c_str(), kOwnerOnly) != 0 || ::listen(listener.Get(), kListenBacklog) != 0) {
    // Saved because unlink() may overwrite errno.
    const int error = errno;
    ::unlink(path.c_str());
    SocketFailure("listen on", path, error);
  }
  return listener;
}

Socket ConnectUnix(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  Socket connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.Valid()) SocketFailure("create a socket for", path, errno);
  if (::connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    SocketFailure("connect to", path, errno);
  }
  // Done before the caller gets the socket, so no request reaches another user's process.
  if (!PeerIsTrusted(connection.Get())) {
    const std::optional<uid_t> uid = PeerUid(connection.Get());
    throw FileError(fmt::format("'{}' is served by another user's process (uid {}), not by your machine", path,
                                uid ? std::to_string(*uid) : std::string("unknown")));
  }
  return connection;
}

void SendAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t done = 0;
  while (done < bytes.size()) {
    WaitReady(fd, POLLOUT, deadline, "take the bytes");
    // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE that would end the
    // process. MSG_DONTWAIT matters because poll() promises room for some bytes, not all: a
    // blocking send could outlast the deadline.
    const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw ToolError(fmt::format("the connection broke: {}", std::generic_category().message(errno)));
    }
    // send() may take only part of the bytes; the next pass goes on from there.
    done += static_cast<std::size_t>(put);
  }
}

// The length and the body share one deadline. After an exception the stream may stand in the
// middle of a frame, so it cannot be read on as if a new one began.
std::vector<std::uint8_t> ReceiveFrame(int fd, std::size_t maxBody, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::uint8_t length[protocol::kLengthBytes];
  ReceiveExact(fd, length, sizeof(length), deadline);
  // The length is little-endian: bytes 05 01 00 00 mean 261. A length equal to maxBody is still
  // accepted, and zero gives an empty body.
  const std::size_t bodyLength = sim::GetLe32(length);
  // Refused before anything is allocated for it.
  if (bodyLength > maxBody) {
    throw protocol::ProtocolError(fmt::format("a frame of {} bytes is over the limit of {}", bodyLength, maxBody));
  }
  std::vector<std::uint8_t> body(bodyLength);
  ReceiveExact(fd, body.data(), body.size(), deadline);
  return body;
}

}  // namespace tools
