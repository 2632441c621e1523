// `usbdisp demo`: the animated desktop of a display client (or, with
// --bars, the bring-up demo), every option read before the machine starts.
#include <fmt/format.h>

#include "tools/demo.h"
#include "tools/demo_connect.h"
#include "tools/demo_video.h"
#include "tools/file_access.h"
#include "tools/output_claims.h"
#include "tools/png_input.h"
#include "tools/subcommands.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::uint32_t kMaxTurns = 3;
constexpr std::uint32_t kFirstMirror = 1;
constexpr std::uint32_t kLastMirror = 3;

// Runs a check of an option's value; its failure is bad input, told after
// the option's name when the message does not name it already.
template <typename Check>
void CheckOption(std::string_view option, Check check) {
  const auto named = [option](const char* message) {
    return option.empty() ? std::string(message) : fmt::format("{}: {}", option, message);
  };
  try {
    check();
  } catch (const FileError& error) {
    // A FileError keeps its type, while any other ToolError turns into a UsageError, so callers
    // can still tell a bad file from a bad word.
    throw FileError(named(error.what()));
  } catch (const ToolError& error) {
    throw UsageError(named(error.what()));
  }
}

void CheckPicture(const char* option, const std::string& path) {
  // An empty path means that no picture is wanted: nothing is claimed or checked.
  if (path.empty()) return;
  // The claim comes before the check of the path, so a second '-' is reported as a clash of two
  // options.
  ClaimStandardOutputFor(option, path);
  CheckOption(option, [&] { CheckWritable(path); });
}

// The words of the options become the demo's settings, or a usage error.
void ReadDemoWords(CommandLine& line) {
  DemoOptions& options = line.demoOptions;
  const DemoWords& words = line.demoWords;
  // 'preferred' passes here without a catalogue lookup, since it takes the monitor's EDID to
  // resolve it.
  CheckOption("--mode", [&] { options.mode = ParseModeChoice(words.mode); });
  // Read whether or not the option was given, unlike the words below, where an empty one leaves
  // the setting at its default.
  options.frames = OptionNumber("--frames", words.frames, 0, UINT32_MAX, "a count of frames (0 or more)");
  if (!words.every.empty()) {
    options.every = OptionNumber("--every", words.every, 0, UINT32_MAX, "a count of frames (0: no pictures)");
  }
  if (!words.rotate.empty()) {
    options.rotate = OptionNumber("--rotate", words.rotate, 0, kMaxTurns, "0, 1, 2 or 3 quarter turns");
  }
  if (!words.mirror.empty()) {
    options.mirror = OptionNumber("--mirror", words.mirror, kFirstMirror, kLastMirror,
                                  "1 (none), 2 (left-right) or 3 (top-bottom)");
  }
  if (line.demo->count("--video") > 0) {
    // The count above tells a bare --video, which means "yuv", from an absent one, which leaves
    // the setting alone.
    options.video = words.video.empty() ? "yuv" : words.video;
    CheckOption("", [&] { CheckVideoFormat(options.video); });
  }
  // Each call covers one direction, so it takes both to refuse --image without --at and --at
  // without --image.
  RequireWith(!options.image.empty(), !options.at.empty(), "--image", "--at X,Y,W,H",
              "usbdisp demo --image logo.png --at 10,10,64,64");
  RequireWith(!options.at.empty(), !options.image.empty(), "--at", "--image FILE",
              "usbdisp demo --image logo.png --at 10,10,64,64");
  if (!options.image.empty()) {
    // The parsed place is dropped and options.at stays text; the call is here to make a malformed
    // place fail before the machine starts.
    CheckOption("", [&] { ParsePlace(options.at); });
    CheckOption("--image", [&] { CheckPngFitsTheScreen(options.image); });
  }
  // The order decides who holds standard output: with '-' for both, --screenshot claims it and
  // --client-out is refused, in a message that names the two.
  CheckPicture("--screenshot", options.out);
  CheckPicture("--client-out", options.clientOut);
}

// `demo --connect`: the running machine's client, mode and settings are the
// demo's, so the options that would set up a machine of its own are refused.
int RunConnected(CommandLine& line) {
  // CLI11's count throws for an option name that the subcommand does not define, so a name in this
  // list has to match a declared option. The first match in list order is the one reported,
  // whatever the order on the command line.
  for (const char* option : {"--trace", "--pcap", "--edid", "--edid-raw", "--no-monitor", "--no-companion",
                             "--full-speed", "--ddrphase", "--ep2timeout", "--every", "--client-out", "--usb2",
                             "--rotate", "--mirror", "--window", "--video", "--image", "--at", "--bars"}) {
    if (line.demo->count(option) > 0) {
      throw UsageError(fmt::format("--connect draws with the running machine's settings, so {} does not apply "
                                   "(set rotation, mirror and the active client with 'usbdisp ctl --connect')",
                                   option));
    }
  }
  const DemoWords& words = line.demoWords;
  ConnectedDemoOptions connected;
  connected.socketPath = words.connect;
  CheckOption("--mode", [&] { connected.mode = ParseModeChoice(words.mode); });
  if (line.demo->count("--frames") > 0) {
    // The minimum is 1 here, while a demo with a machine of its own also takes 0. Without the
    // option the default of ConnectedDemoOptions stands.
    connected.frames = OptionNumber("--frames", words.frames, 1, UINT32_MAX, "a count of frames (1 or more)");
  }
  if (line.demo->count("--out") > 0) {
    // Copied only when the option was given; the check then claims standard output if the path is
    // '-'.
    connected.out = line.demoOptions.out;
    CheckPicture("--screenshot", connected.out);
  }
  return RunConnectedDemo(connected);
}

}  // namespace

// Chooses one of four runs, tested in this order: a running machine, a replay, the bars, the
// animated desktop. Errors thrown on any of these paths end up in RunReportingErrors.
int DemoSubcommand(CommandLine& line) {
  return RunReportingErrors("demo", [&] {
    // Leaves before the machine options are applied, because RunConnected refuses them by name
    // instead.
    if (line.demo->count("--connect") > 0) return RunConnected(line);
    ApplyMachineWords(line, false);
    ReadDemoWords(line);
    // Uses only the first direction of the pair: a replay without --fast is fine, --fast without a
    // recording is not.
    RequireWith(line.desktopWords.replay.asFastAsItGoes, !line.desktopWords.replay.recording.empty(), "--fast",
                "--replay FILE", "usbdisp demo --replay workloads/typing.udrec --fast");
    // A recording wins over --bars. The demo's own words have been read by now, so a bad one is
    // refused even when a replay runs.
    if (!line.desktopWords.replay.recording.empty()) {
      // A copy, so that the picture path and the usb2 setting, which are parsed with the demo's
      // options, can be filled in without changing the command line.
      ReplayOptions replay = line.desktopWords.replay;
      replay.out = line.demoOptions.out;
      replay.usb2 = line.demoOptions.usb2;
      return RunReplayDemo(line.config, replay);
    }
    // The bars get just the machine's configuration and the picture path; the animated demo gets
    // the full set of options.
    return line.demoWords.bars ? RunDemo(line.config, line.demoOptions.out)
                               : RunAnimatedDemo(line.config, line.demoOptions);
  });
}

}  // namespace tools
