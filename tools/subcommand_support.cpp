/*
 * Turns option words into machine settings and the tool's exceptions into exit codes. A subcommand
 * runs its body inside RunReportingErrors; the helpers the body calls throw ToolError or a type
 * derived from it, and the message ends up in Fail, which prints it and hands back the code.
 * ApplyMachineWords writes the parsed words into the command line's config and then checks the
 * output files, so it has to run before the machine starts.
 */
#include <cstdio>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "tools/file_access.h"
#include "tools/numbers.h"
#include "tools/output_claims.h"
#include "tools/subcommands.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

std::string Prefixed(std::string_view prefix, const char* message) {
  return prefix.empty() ? std::string(message) : fmt::format("{}: {}", prefix, message);
}

// A setting is parsed like a command argument, with the same messages.
template <typename Parse>
void ApplySetting(const std::string& word, const char* option, Parse parse) {
  // An empty word means the option was not given, and the config keeps the value it had.
  if (word.empty()) return;
  try {
    parse(word);
  } catch (const ToolError& error) {
    // Besides adding the option's name, this changes the type: a plain ToolError from a parser
    // would exit with kExitFailed, but a bad word is a usage error.
    throw UsageError(fmt::format("{}: {}", option, error.what()));
  }
}

// The UpdateEncoding setting by name.
std::uint32_t ParseEncoding(const std::string& word) {
  // The position in the table is the setting's value, so "stretch" gives 2; reordering the names
  // changes what is configured. The loop's bound must match the table's length.
  constexpr const char* kNames[] = {"plain", "skip", "stretch"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (word == kNames[i]) return i;
  }
  throw ToolError(fmt::format("takes plain, skip or stretch, not '{}'", word));
}

// --kernels' words, in the order of the PixelKernels setting's values.
constexpr std::string_view kKernelForms[] = {"auto", "portable", "ssse3", "avx2", "gather"};

std::uint32_t KernelSetting(const std::string& word) {
  // "ssse3" gives 2, for example. The match is exact, so "SSSE3" is refused.
  for (std::uint32_t value = 0; value < std::size(kKernelForms); ++value) {
    if (word == kKernelForms[value]) return value;
  }
  throw ToolError(fmt::format("'{}' is not a form: give portable, ssse3, avx2, gather or auto", word));
}

// Output files are checked before the machine starts, so that a bad path
// costs no bring-up and leaves nothing half-written.
void CheckOutput(const char* option, const std::string& path) {
  if (path.empty()) return;
  // The claim comes before the return for the standard stream, which has no path to test for
  // writing.
  ClaimStandardOutputFor(option, path);
  if (path == kStandardStream) return;
  try {
    CheckWritable(path);
  } catch (const FileError& error) {
    throw FileError(fmt::format("{}: {}", option, error.what()));
  }
}

}  // namespace

// Standard output is flushed first so that text already printed comes out ahead of the error. The
// message is printed with an explicit length because a string_view need not end in a null.
int Fail(std::string_view message, int code) {
  (void)std::fflush(stdout);
  (void)std::fprintf(stderr, "usbdisp: %.*s\n", static_cast<int>(message.size()), message.data());
  return code;
}

// The two derived types are caught ahead of ToolError; with the base first, every error would give
// kExitFailed. An exception outside the ToolError family passes through to the caller.
int RunReportingErrors(std::string_view prefix, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& error) {
    return Fail(Prefixed(prefix, error.what()), kExitUsage);
  } catch (const FileError& error) {
    return Fail(Prefixed(prefix, error.what()), kExitUsage);
  } catch (const ToolError& error) {
    return Fail(Prefixed(prefix, error.what()), kExitFailed);
  }
}

// The parser's own message is dropped for one that says what the option takes. The cast keeps the
// value, as the maximum is itself 32 bits wide.
std::uint32_t OptionNumber(std::string_view option, const std::string& text, std::uint32_t minimum,
                           std::uint32_t maximum, std::string_view what) {
  try {
    return static_cast<std::uint32_t>(ParseNumber(text, minimum, maximum));
  } catch (const ToolError&) {
    throw UsageError(fmt::format("{} takes {}, not '{}'", option, what, text));
  }
}

void RequireWith(bool given, bool present, std::string_view option, std::string_view needed, std::string_view example) {
  if (given && !present) throw UsageError(fmt::format("{} needs {} (for example: {})", option, needed, example));
}

// Stops at the first bad word by throwing, with the settings before it already written to the
// config.
void ApplyMachineWords(CommandLine& line, bool withClients) {
  MachineConfig& config = line.config;
  const MachineWords& words = line.machineWords;
  ApplySetting(words.ddrPhase, "--ddrphase", [&](const std::string& word) { config.ddrPhase = ParseByte(word); });
  ApplySetting(words.ep2Timeout, "--ep2timeout",
               [&](const std::string& word) { config.ep2Timeout = ParseDword(word); });
  ApplySetting(words.encoding, "--encoding",
               [&](const std::string& word) { config.updateEncoding = ParseEncoding(word); });
  ApplySetting(words.kernels, "--kernels", [&](const std::string& word) { config.pixelKernels = KernelSetting(word); });
  // edidRaw and edidPath are read straight from the config; no word is parsed for them here.
  RequireWith(config.edidRaw, !config.edidPath.empty(), "--edid-raw", "--edid FILE", "--edid monitor.bin --edid-raw");
  // Without clients both flags in the config stay as they were, whatever the words say.
  if (withClients) {
    config.primaryClient = !words.noClient;
    config.secondaryClient = words.secondaryClient;
  }
  // The readable trace writes to standard output as it goes: it claims it first.
  CheckOutput("--trace", config.tracePath);
  CheckOutput("--pcap", config.pcapPath);
}

// Tests the raw words, not the parsed settings, so it works before ApplyMachineWords has run and
// counts a word that would not parse.
bool HasMachineOptions(const CommandLine& line) {
  const MachineConfig& config = line.config;
  const MachineWords& words = line.machineWords;
  return !config.tracePath.empty() || !config.pcapPath.empty() || !config.edidPath.empty() || config.edidRaw ||
         config.noMonitor || config.noCompanion || config.fullSpeed || !words.ddrPhase.empty() ||
         !words.ep2Timeout.empty() || !words.encoding.empty() || !words.kernels.empty() || words.noClient || words.secondaryClient;
}

}  // namespace tools
