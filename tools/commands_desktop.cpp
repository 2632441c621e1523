/*
 * Adds the desktop features to the command line: recording an X display, carrying one on the
 * machine, and replaying a recording. Each class registers its options in its constructor, where
 * CLI11 binds them to the object's own members. Parsing fills those members, and Run or ApplyTo
 * then passes them on, so the objects must stay alive and in place until parsing is over.
 */
#include "tools/commands_desktop.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "sim/x_desktop/desktop_recording.h"
#include "tools/file_access.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr double kMaxRecordSeconds = 3600;
constexpr std::size_t kMaxDisplayDigits = 5;
constexpr std::size_t kMaxScreenDigits = 3;

}  // namespace

// Splits at the first colon; the host before it may be empty. ":0" and "host:10.0" pass, while
// ":", "::0", ":0." and ":123456" fail.
bool IsDisplayName(const std::string& name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos) return false;
  // The cast is needed because isalnum is undefined for negative char values.
  const auto hostChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
  if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon), hostChar)) return false;
  // DISPLAY[.SCREEN]: digits, and at most one dot between digits.
  const std::string number = name.substr(colon + 1);
  // Splitting at the first dot leaves a second one in the screen part, where the digit check
  // refuses ":1.2.3".
  const std::size_t dot = number.find('.');
  const auto digits = [](const std::string& text, std::size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dot == std::string::npos ? digits(number, kMaxDisplayDigits)
                                  : digits(number.substr(0, dot), kMaxDisplayDigits) &&
                                        digits(number.substr(dot + 1), kMaxScreenDigits);
}

DesktopCommand::DesktopCommand(CLI::App& app) {
  desktop_ = app.add_subcommand("desktop", "record an X display's screen as a desktop workload");
  // `usbdisp desktop` without a subcommand is a parse error, so Run can take `record` as given.
  desktop_->require_subcommand(1);
  CLI::App* record = desktop_->add_subcommand(
      "record", "write the screen's damaged areas with their pixels and times, then the final frame");
  record->add_option("DISPLAY", record_.display, "the X display, :N")->required();
  record->add_option("--seconds", record_.seconds, "how long to record")->capture_default_str();
  record->add_option("--out", record_.out, "the recording (gzip; the format is in desktop_recording.h)")
      ->option_text("FILE")
      ->required();
}

void DesktopCommand::Run() const {
  if (!IsDisplayName(record_.display)) {
    throw FileError(fmt::format("desktop record: '{}' is not an X display (:N)", record_.display));
  }
  // Written as the negation of the accepted range, so a NaN, which compares false, is refused too.
  if (!(record_.seconds > 0 && record_.seconds <= kMaxRecordSeconds)) {
    throw FileError(fmt::format("desktop record: --seconds takes more than 0 and at most {}", kMaxRecordSeconds));
  }
  try {
    // Checked up front, so an unwritable path does not surface after a recording of up to an hour.
    CheckWritable(record_.out);
  } catch (const FileError& error) {
    throw FileError(fmt::format("desktop record: --out: {}", error.what()));
  }
  try {
    RunDesktopRecord(record_);
  } catch (const FileError& error) {
    throw FileError(fmt::format("desktop record: {}", error.what()));
  } catch (const ToolError& error) {
    throw ToolError(fmt::format("desktop record: {}", error.what()));
  }
}

MachineDesktopOption::MachineDesktopOption(CLI::App& machine) {
  option_ = machine
                .add_option("--desktop", display_,
                            "carry X display :N to the adapter (none named: an Xvfb of our own with a terminal); "
                            "viewers type and point into it")
                ->expected(0, 1)
                ->option_text("[:N]");
}

void MachineDesktopOption::ApplyTo(MachineConfig& config, MachineRunOptions& options) const {
  // An absent option and one given without a name both leave the display empty; the count tells
  // them apart. The empty name is passed on and stands for our own Xvfb.
  if (option_->count() == 0) return;
  if (!display_.empty() && !IsDisplayName(display_)) {
    throw ToolError(fmt::format("--desktop: '{}' is not an X display (:N)", display_));
  }
  options.desktop = display_;
  // The desktop's own client is the primary one.
  config.primaryClient = false;
}

DemoReplayOption::DemoReplayOption(CLI::App& demo) {
  option_ = demo.add_option("--replay", options_.recording,
                            "play a desktop recording (usbdisp desktop record) instead of the animation")
                ->option_text("FILE");
  // CLI11 refuses --fast without --replay, which is why the option must be created first.
  demo.add_flag("--fast", options_.asFastAsItGoes, "with --replay: as fast as it goes, not at the recorded times")
      ->needs(option_);
}

// The output and USB 2 choices come from the caller and overwrite those fields just before the
// replay.
int DemoReplayOption::Run(const MachineConfig& config, const std::string& out, bool usb2) {
  options_.out = out;
  options_.usb2 = usb2;
  return RunReplayDemo(config, options_);
}

}  // namespace tools
