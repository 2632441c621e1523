// The error types of the tool: a message for the user, printed on one
// line to standard error with the name of the command that failed.
#pragma once
#include <stdexcept>
#include <string>

namespace tools {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// A file that cannot be read or written: counts as bad input (exit 2)
// wherever it is found, like any other wrong word on the command line.
class FileError : public ToolError {
 public:
  explicit FileError(const std::string& message) : ToolError(message) {}
};

// A command line that asks for something impossible (exit 2), found
// after the words themselves parsed: two writers of standard output, an
// option without the one it needs.
class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message) {}
};

}  // namespace tools
