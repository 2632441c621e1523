#include "tools/png_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "emulator/png_writer.h"
#include "tools/file_access.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// A PNG of the largest picture, uncompressed, and then some.
constexpr std::size_t kMaxPngBytes = 64 * 1024 * 1024;

}  // namespace

// The PNG writer takes a path; standard output gets the bytes of a scratch file.
void WritePng(const emu::Image& picture, const std::string& path) {
  std::string target = path;
  if (path == kStandardStream) {
    char scratch[] = "/tmp/usbdisp-screenshot-XXXXXX";
    const int fd = ::mkstemp(scratch);
    if (fd < 0) throw FileError(fmt::format("cannot make a scratch file: {}", std::strerror(errno)));
    ::close(fd);
    target = scratch;
  }
  const bool written = emu::WritePngFile(picture, target);
  const int error = errno;
  if (written && target != path) WriteFileBytes(path, ReadFileBytes(target, kMaxPngBytes));
  if (target != path) ::unlink(target.c_str());
  if (!written) throw FileError(fmt::format("cannot write '{}': {}", path, std::strerror(error)));
}

}  // namespace tools
