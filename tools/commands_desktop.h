// The command line of the desktop features: `usbdisp desktop record`,
// `machine --desktop [:N]` and `demo --replay FILE`, added to the tool's
// commands by main.
#pragma once
#include <string>

#include <CLI/CLI.hpp>

#include "tools/desktop_record.h"
#include "tools/desktop_replay.h"
#include "tools/machine_command.h"

namespace tools {

class DesktopCommand {
 public:
  // Adds `desktop record DISPLAY --seconds S --out FILE` to the program.
  explicit DesktopCommand(CLI::App& app);
  CLI::App* App() const { return desktop_; }
  bool Parsed() const { return desktop_->parsed(); }
  // Checks the words, then records. Throws FileError for bad input (exit 2)
  // and ToolError for a failure.
  void Run() const;

 private:
  CLI::App* desktop_;
  RecordOptions record_;
};

// `machine --desktop [:N]`: once parsed, ApplyTo sets the run's options.
class MachineDesktopOption {
 public:
  explicit MachineDesktopOption(CLI::App& machine);
  // Throws ToolError for a display name that is not one.
  void ApplyTo(MachineConfig& config, MachineRunOptions& options) const;

 private:
  CLI::Option* option_;
  std::string display_;
};

// `demo --replay FILE [--fast]`.
class DemoReplayOption {
 public:
  explicit DemoReplayOption(CLI::App& demo);
  bool Given() const { return option_->count() > 0; }
  // The recording is checked (it must open as one) before anything starts.
  int Run(const MachineConfig& config, const std::string& out, bool usb2);

 private:
  CLI::Option* option_;
  ReplayOptions options_;
};

// Whether the words name an X display: [HOST]:DISPLAY[.SCREEN].
bool IsDisplayName(const std::string& name);

}  // namespace tools
