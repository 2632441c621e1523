/*
 * Runs shell commands in a scratch directory and returns the exit code with both output streams.
 * RunShell does the work; RunUsbdisp puts the program's path in front, and ExpectInvocation adds a
 * directory of its own. The streams pass through two fixed files there, so the next run in the
 * same directory overwrites them.
 */
#include "tests/tools/run_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tools::testing {

// Must run inside a test, because the directory is named after the current one.
ScratchDirectory::ScratchDirectory() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterized tests have slashes in their names, as in "Table/NumberParsing", which would
  // otherwise make nested directories.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  path_ = std::filesystem::path(::testing::TempDir()) / ("usbdisp_tool_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

ToolRun RunShell(const ScratchDirectory& dir, const std::string& command) {
  const auto out = dir / "stdout.txt";
  const auto err = dir / "stderr.txt";
  const std::string line = "cd '" + dir.Path().string() + "' && timeout " + std::to_string(kChildDeadlineSeconds) +
                           " " + command + " > '" + out.string() + "' 2> '" + err.string() + "'";
  const int status = std::system(line.c_str());
  // Stays -1 when the shell could not be started or did not exit normally.
  int exitCode = -1;
  if (status != -1 && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  return {exitCode, ReadFile(out), ReadFile(err)};
}

ToolRun RunUsbdisp(const ScratchDirectory& dir, const std::string& arguments) {
  return RunShell(dir, std::string(USBDISP_BINARY) + " " + arguments);
}

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

void ExpectInvocation(const Invocation& invocation) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, invocation.arguments);
  EXPECT_EQ(run.exitCode, invocation.exitCode) << run.err;
  EXPECT_EQ(run.out, invocation.out);
  EXPECT_EQ(run.err, invocation.err);
}

}  // namespace tools::testing
