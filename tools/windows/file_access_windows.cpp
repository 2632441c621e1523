// The tool's whole-file reads and writes (tools/file_access.h) over the C
// runtime's streams, for Windows, where the POSIX descriptor calls of the
// Linux version do not exist. Files are binary; "-" is standard input or output.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <system_error>

#include "tools/file_access.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Standard output kept for data once reserved; -1 before.
int dataFd = -1;

// Callers pass errno as an argument, so the value is copied before the formatting here can change
// it.
[[noreturn]] void Fail(const char* verb, const std::string& path, int error) {
  throw FileError(fmt::format("cannot {} '{}': {}", verb, path, std::generic_category().message(error)));
}

// Closes the file on every way out of a scope, including a throw from ReadAll or Fail. Close
// exists beside the destructor because the destructor has no way to report a failed close.
class Stream {
 public:
  explicit Stream(std::FILE* file) : file_(file) {}
  ~Stream() {
    if (file_ != nullptr) (void)std::fclose(file_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  std::FILE* Get() const { return file_; }
  int Close() {
    const int result = std::fclose(file_);
    // Cleared even when fclose failed, so that the destructor does not close the same stream
    // twice.
    file_ = nullptr;
    return result;
  }

 private:
  std::FILE* file_;
};

// Reads at most `limit` bytes; an input larger than that is refused, not
// cut short.
std::vector<std::uint8_t> ReadAll(std::FILE* file, const std::string& path, std::size_t limit) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kReadChunk);
    const std::size_t got = std::fread(bytes.data() + used, 1, kReadChunk, file);
    bytes.resize(used + got);
    // Checked after each chunk, so memory use stays within one chunk of the limit. With a limit of
    // 100000, a 100001-byte file gives 65536, then 34465 bytes, and is refused; one of exactly
    // 100000 bytes passes.
    if (bytes.size() > limit) {
      throw FileError(fmt::format("cannot read '{}': larger than the {} bytes it may hold", path, limit));
    }
    // A short count means end of file or an error, and only ferror tells them apart. A 131072-byte
    // file takes three reads: 65536, 65536 and 0.
    if (got < kReadChunk) {
      if (std::ferror(file)) Fail("read", path, errno);
      return bytes;
    }
  }
}

}  // namespace

void ReserveStandardOutputForData() {
  // A second call must stop here: descriptor 1 already leads to standard error, and duplicating it
  // again would lose the real output.
  if (dataFd >= 0) return;
  (void)std::fflush(stdout);
  dataFd = _dup(kStandardOutput);
  if (dataFd < 0) return;
  // In text mode the runtime would write each 0x0A byte of the data as 0x0D 0x0A.
  _setmode(dataFd, _O_BINARY);
  // Everything that prints to standard output from now on lands on standard error.
  _dup2(kStandardError, kStandardOutput);
}

bool StandardOutputCarriesData() { return dataFd >= 0; }

std::string WritablePath(const std::string& path) {
  if (path == kStandardStream) throw FileError("'-' cannot be opened by name here; give a file");
  return path;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t limit) {
  if (path == kStandardStream) {
    _setmode(kStandardInput, _O_BINARY);
    return ReadAll(stdin, "standard input", limit);
  }
  struct _stat64 info {};
  // A failed _stat64 is not reported here; the fopen below fails for a missing file and supplies
  // the reason.
  if (_stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFREG) == 0) {
    throw FileError(fmt::format("cannot read '{}': not a regular file", path));
  }
  Stream file(std::fopen(path.c_str(), "rb"));
  if (file.Get() == nullptr) Fail("read", path, errno);
  return ReadAll(file.Get(), path, limit);
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path == kStandardStream) {
    ReserveStandardOutputForData();
    // Goes to the reserved descriptor, since stdout now prints to standard error. A partial write
    // counts as a failure.
    if (dataFd < 0 || _write(dataFd, bytes.data(), static_cast<unsigned>(bytes.size())) !=
                          static_cast<int>(bytes.size())) {
      Fail("write", "standard output", errno);
    }
    return;
  }
  Stream file(std::fopen(path.c_str(), "wb"));
  if (file.Get() == nullptr) Fail("write", path, errno);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) != bytes.size()) Fail("write", path, errno);
  // fwrite may leave bytes in the stream's buffer, so a full disk can first show up when closing
  // flushes them.
  if (file.Close() != 0) Fail("write", path, errno);
}

void CheckWritable(const std::string& path) {
  if (path == kStandardStream) {
    ReserveStandardOutputForData();
    return;
  }
  struct _stat64 info {};
  const bool existed = _stat64(path.c_str(), &info) == 0;
  if (existed && (info.st_mode & _S_IFDIR) != 0) Fail("write", path, EISDIR);
  // Append mode proves the file can be opened for writing without truncating what it holds, as
  // "wb" would.
  Stream file(std::fopen(path.c_str(), "ab"));
  if (file.Get() == nullptr) Fail("write", path, errno);
  file.Close();
  // Removes only a file that this check itself created.
  if (!existed) (void)std::remove(path.c_str());
}

}  // namespace tools
