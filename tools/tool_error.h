// The one error type of the tool: a message for the user, printed on one
// line to standard error with the name of the command that failed.
#pragma once
#include <stdexcept>
#include <string>

namespace tools {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tools
