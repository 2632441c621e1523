// `usbdisp desktop record`, and the desktop's option of `usbdisp machine`:
// display names and the recording's words checked before anything starts.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "tools/file_access.h"
#include "tools/subcommands.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// The bound is inclusive: 3600 seconds is accepted, and the same constant fills the error message.
constexpr double kMaxRecordSeconds = 3600;
constexpr std::size_t kMaxDisplayDigits = 5;
constexpr std::size_t kMaxScreenDigits = 3;

// The cap counts characters, not value: "00001" passes a cap of five and "000001" does not. An
// empty text fails, so a part that is present must hold a digit.
bool Digits(const std::string& text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Splits at the first colon. ":1.0" has an empty host, which all_of accepts, then "1" and "0";
// ":1." fails on its empty screen, and "a:b:1" because "b:1" is not digits.
bool IsDisplayName(const std::string& name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos) return false;
  const auto hostChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
  if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon), hostChar)) return false;
  // DISPLAY[.SCREEN]
  const std::string number = name.substr(colon + 1);
  const std::size_t dot = number.find('.');
  if (dot == std::string::npos) return Digits(number, kMaxDisplayDigits);
  return Digits(number.substr(0, dot), kMaxDisplayDigits) && Digits(number.substr(dot + 1), kMaxScreenDigits);
}

void ApplyDesktopOption(CommandLine& line) {
  if (line.machine->count("--desktop") == 0) return;
  const std::string& display = line.desktopWords.display;
  // An empty display passes unchecked and is stored as it stands; only a name that was given has
  // to parse.
  if (!display.empty() && !IsDisplayName(display)) {
    throw UsageError(fmt::format("--desktop: '{}' is not an X display (:N)", display));
  }
  line.machineOptions.desktop = display;
  // The desktop's own client is the primary one.
  line.config.primaryClient = false;
}

int DesktopSubcommand(CommandLine& line) {
  return RunReportingErrors("desktop record", [&] {
    const RecordOptions& record = line.record;
    if (!IsDisplayName(record.display)) {
      throw UsageError(fmt::format("'{}' is not an X display (:N)", record.display));
    }
    // Written as a negated range so that NaN is refused too, since both comparisons are false for
    // it.
    if (!(record.seconds > 0 && record.seconds <= kMaxRecordSeconds)) {
      throw UsageError(fmt::format("--seconds takes more than 0 and at most {}", kMaxRecordSeconds));
    }
    try {
      CheckWritable(record.out);
    } catch (const FileError& error) {
      // Still a FileError, so the exit code stays kExitUsage; only the option's name is added.
      throw FileError(fmt::format("--out: {}", error.what()));
    }
    RunDesktopRecord(record);
    return 0;
  });
}

}  // namespace tools
