// Runs the usbdisp program in a scratch directory with a deadline and
// collects its exit code and output.
#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tools::testing {

// Every child process is killed after this many seconds. Under
// ThreadSanitizer platform time runs 8x slower, so a request that waits its
// full 10 s for a sleeping adapter takes 80 s there.
constexpr int kChildDeadlineSeconds = 180;

struct ToolRun {
  int exitCode;  // 124 when the deadline struck, 128 + n when killed by signal n
  std::string out;
  std::string err;
};

// A fresh directory under the test's temporary directory, removed by the
// destructor.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// `arguments` is shell text appended to the program's path; runs in `dir`.
ToolRun RunUsbdisp(const ScratchDirectory& dir, const std::string& arguments);
// Any shell command under the same deadline; its standard output.
ToolRun RunShell(const ScratchDirectory& dir, const std::string& command);
bool OnPath(const std::string& program);

// One row of a table of invocations: what the program prints and how it ends.
struct Invocation {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* out;  // the whole standard output
  const char* err;  // the whole standard error
};
inline void PrintTo(const Invocation& c, std::ostream* out) { *out << c.name; }
// Runs the row in a fresh directory and compares everything it names.
void ExpectInvocation(const Invocation& invocation);
std::string ReadFile(const std::filesystem::path& path);
// The text's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace tools::testing
