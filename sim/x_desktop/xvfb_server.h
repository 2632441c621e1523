// An X server in memory (Xvfb) on a display number it picks itself among
// the free ones, listening on its local socket only (no TCP), ended with
// its owner.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sim/x_desktop/child_process.h"

namespace sim {

class XvfbServer {
 public:
  // Returns once the server takes connections (within 10 s); null with the
  // reason when Xvfb is missing or does not come up.
  static std::unique_ptr<XvfbServer> Start(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                           std::string* error);
  const std::string& Display() const { return display_; }  // ":N"
  // The server vanishes at once, as if it crashed.
  void Kill() { process_->Kill(); }

 private:
  XvfbServer(std::unique_ptr<ChildProcess> process, std::string display)
      : process_(std::move(process)), display_(std::move(display)) {}

  std::unique_ptr<ChildProcess> process_;
  std::string display_;
};

constexpr char kXvfbProgram[] = "Xvfb";

}  // namespace sim
