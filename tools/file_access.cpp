/*
 * Reads and writes whole files through POSIX descriptors; failed opens, reads and writes become
 * FileErrors. Output to "-" goes through dataFd, process-wide state that is set up on first need
 * by whichever of the output functions runs first. From then on descriptor 1 leads to standard
 * error, so stray prints cannot mix with the data.
 */
#include "tools/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <system_error>

#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Takes the error by value, so the caller's errno is captured before formatting can change it.
[[noreturn]] void Fail(const char* verb, const std::string& path, int error) {
  throw FileError(fmt::format("cannot {} '{}': {}", verb, path, std::generic_category().message(error)));
}

// Owns one descriptor and closes it on scope exit, also when Fail throws. Copies are deleted
// because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // close() can report a failed write-back; it must not go unnoticed.
  int Close() {
    const int result = ::close(fd_);
    // Cleared even when close fails, so the destructor does not close a number that may since
    // belong to another file.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The real standard output once it is reserved for data; -1 before.
int dataFd = -1;

// write may take fewer bytes than asked: if 60 of 100 go out, the next call starts at offset 60
// with 40 left. A call interrupted by a signal is repeated.
void WriteAll(int fd, const std::string& path, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

void ReserveStandardOutputForData() {
  // A second pass would duplicate descriptor 1 after it was redirected, and the data would land on
  // standard error.
  if (dataFd >= 0) return;
  (void)std::fflush(stdout);
  // The duplicate has to exist before dup2 replaces descriptor 1, or the real output would be
  // lost.
  dataFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  // Everything that prints to standard output from now on lands on standard error.
  if (dataFd >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool StandardOutputCarriesData() { return dataFd >= 0; }

std::string WritablePath(const std::string& path) {
  if (path != kStandardStream) return path;
  ReserveStandardOutputForData();
  return fmt::format("/dev/fd/{}", dataFd);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t limit) {
  const bool standardInput = path == kStandardStream;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  Descriptor file(standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) Fail("read", path, errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) Fail("read", path, errno);
  if (!standardInput) {
    if (S_ISDIR(info.st_mode)) Fail("read", path, EISDIR);
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
      throw FileError(fmt::format("cannot read '{}': not a regular file or a pipe", path));
    }
    ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  }
  const auto tooLarge = [&] {
    return FileError(fmt::format("cannot read '{}': larger than the limit of {} bytes", path, limit));
  };
  // Spares reading a file known to be too large. A pipe has no such size, so the loop checks the
  // limit again.
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) throw tooLarge();
  std::vector<std::uint8_t> bytes;
  for (;;) {
    // One byte beyond the limit tells a file of exactly `limit` bytes from a larger one.
    const std::size_t used = bytes.size();
    // Here used is at most limit, so at least one byte is requested and a read of 0 can only mean
    // the end. With a limit of 131072 full reads ask for 65536, 65536 and then 1.
    const std::size_t chunk = std::min(kReadChunk, limit + 1 - used);
    bytes.resize(used + chunk);
    const ssize_t got = ::read(file.Get(), bytes.data() + used, chunk);
    if (got < 0) {
      // Drops the unfilled tail, so a retry continues at the same offset.
      bytes.resize(used);
      if (errno == EINTR) continue;
      Fail("read", path, errno);
    }
    bytes.resize(used + static_cast<std::size_t>(got));
    if (bytes.size() > limit) throw tooLarge();
    if (got == 0) return bytes;
  }
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path == kStandardStream) {
    ReserveStandardOutputForData();
    WriteAll(dataFd, "standard output", bytes);
    return;
  }
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
  if (file.Get() < 0) Fail("write", path, errno);
  WriteAll(file.Get(), path, bytes);
  if (file.Close() != 0) Fail("write", path, errno);
}

void CheckWritable(const std::string& path) {
  if (path == kStandardStream) {
    ReserveStandardOutputForData();
    return;
  }
  // Looked up before the open, because O_CREAT would make the file exist either way.
  struct stat info {};
  const bool existed = ::stat(path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) Fail("write", path, EISDIR);
  // Without O_TRUNC, an existing file keeps its contents through the check.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kNewFileMode));
  if (file.Get() < 0) Fail("write", path, errno);
  if (!existed) ::unlink(path.c_str());
}

}  // namespace tools
