// Modes, the monitor and the picture: modes, set-mode, edid, monitor-name,
// status, timing, screenshot, test-pattern.
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "public/ioctl_codes.h"
#include "tools/commands.h"
#include "tools/edid_timing.h"
#include "tools/printable_text.h"
#include "tools/file_access.h"
#include "tools/json_output.h"
#include "tools/numbers.h"
#include "tools/output_claims.h"
#include "tools/png_output.h"
#include "tools/request_bytes.h"
#include "tools/test_pattern.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// One base EDID block; extension blocks are not asked for.
constexpr std::size_t kEdidLength = 128;
constexpr std::size_t kEdidBytesPerLine = 16;
// The driver is asked for this many bytes. A name may fill all of them, so ParseMonitorName does
// not count on a closing NUL.
constexpr std::size_t kMonitorNameLength = 16;
constexpr std::size_t kModeInfoValues = 4;
// The colour table, not the pixel bytes, decides what an 8-bit mode shows.
constexpr std::uint32_t kPaletteBits = 8;

// Nothing is cached here: each call asks the driver again, so an action that needs the EDID
// several times should keep the result, as ParseModes keeps the timing it finds.
std::vector<std::uint8_t> ReadEdid(Session& session) {
  return Call(session, usbdisp::kIoctlGetEdid, {}, kEdidLength);
}

// The catalogue mode the monitor prefers at `bitsPerPixel`: its EDID's first
// detailed timing, at the catalogue's nearest rate.
std::optional<CatalogueMode> PreferredMode(const std::optional<PreferredTiming>& timing, std::uint32_t bitsPerPixel) {
  // Without a detailed timing no mode gets the preferred mark, at whatever depth.
  if (!timing) return std::nullopt;
  // Only size and rate are taken from the timing. The depth comes from the caller, so one timing
  // can give a preferred mode at several depths.
  return FindNearestRate(timing->width, timing->height, timing->refreshHz, bitsPerPixel);
}

// xrandr's order: the largest size first, then the deeper modes.
std::vector<std::vector<CatalogueMode>> ModeLines() {
  // The sort works on a local vector, so the catalogue order that ParseModes uses for its JSON
  // list stays as it is.
  std::vector<CatalogueMode> modes = CatalogueModes();
  // The key holds no rate, so modes of equal size and depth compare equal and the stable sort
  // leaves them in catalogue order. The rates on a printed line follow that order; a plain sort
  // could mix them.
  std::stable_sort(modes.begin(), modes.end(), [](const CatalogueMode& a, const CatalogueMode& b) {
    const auto key = [](const CatalogueMode& m) {
      // The area is computed in 64 bits so that the product cannot overflow. 1024x768 gives 786432
      // and comes before 800x600 with 480000. Width settles equal areas, and equal area and width
      // imply equal height, so modes of one size and depth end up next to each other.
      return std::tuple(std::uint64_t{m.width} * m.height, m.width, m.bitsPerPixel);
    };
    return key(a) > key(b);
  });
  std::vector<std::vector<CatalogueMode>> lines;
  for (const CatalogueMode& mode : modes) {
    // Comparing with the last line is enough because the sort has put equal sizes and depths
    // together. The empty test must come first, since back() needs an element.
    const bool sameLine = !lines.empty() && lines.back().front().width == mode.width &&
                          lines.back().front().height == mode.height &&
                          lines.back().front().bitsPerPixel == mode.bitsPerPixel;
    // A new line gets its first mode right below, so no line is ever empty and ParseModes may call
    // front() on it.
    if (!sameLine) lines.emplace_back();
    lines.back().push_back(mode);
  }
  return lines;
}

// The words are checked while the command line is parsed; reading the EDID, asking for the current
// mode and printing wait for the returned action. The other parse functions here are split the
// same way.
Action ParseModes(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    const auto preferredTiming = FindPreferredTiming(ReadEdid(session));
    const auto currentMode = CurrentMode(session);
    // The catalogue number is compared, not the size, because several modes share a size and
    // differ in rate or depth. With no mode set nothing is marked.
    const auto isCurrent = [&](const CatalogueMode& mode) { return currentMode && currentMode->number == mode.number; };
    // The lookup uses the mode's own depth, so the mark can appear once for each depth, not once
    // for the whole list.
    const auto isPreferred = [&](const CatalogueMode& mode) {
      const auto preferred = PreferredMode(preferredTiming, mode.bitsPerPixel);
      return preferred && preferred->number == mode.number;
    };
    if (session.json) {
      nlohmann::json modes = nlohmann::json::array();
      // The JSON list keeps the catalogue's order and is flat; sorting and grouping by ModeLines
      // serve the printed form.
      for (const CatalogueMode& mode : CatalogueModes()) {
        nlohmann::json entry = ModeJson(mode);
        entry["current"] = isCurrent(mode);
        entry["preferred"] = isPreferred(mode);
        modes.push_back(std::move(entry));
      }
      PrintJson({{"modes", modes}});
      return;
    }
    // One line per size and depth, its rates in increasing order, each with
    // its mode number, '*' beside the current mode and '+' beside the
    // monitor's preferred one.
    for (const auto& line : ModeLines()) {
      const CatalogueMode& first = line.front();
      // Size and depth are joined first and then padded as one word, so the rate columns line up.
      // 1024x768x32 has 11 characters and gets four spaces to reach 15.
      std::string text = fmt::format("   {:<15}", fmt::format("{}x{}x{}", first.width, first.height, first.bitsPerPixel));
      for (const CatalogueMode& mode : line) {
        // A missing mark is printed as a space, so every entry keeps its width. A rate of 60
        // becomes " 60.00", six characters.
        text += fmt::format(" {:>2}:{:6.2f}{}{}", mode.number, mode.frameRateHz, isCurrent(mode) ? '*' : ' ',
                            isPreferred(mode) ? '+' : ' ');
      }
      fmt::print("{}\n", text);
    }
  };
}

Action ParseSetMode(Arguments& arguments) {
  // The flag is taken out before Expect counts the words, which leaves just the mode.
  const bool byResolution = arguments.TakeFlag("--by-resolution");
  arguments.Expect(1, 1);
  const ModeChoice choice = ParseModeChoice(arguments[0]);
  // The resolution request carries width, height and refresh rate but no depth, so a named mode of
  // another depth cannot be expressed in it. It is refused here, before the action runs.
  if (byResolution && choice.named && choice.named->mode.bitsPerPixel != kDefaultBitsPerPixel) {
    throw ToolError(fmt::format("--by-resolution sets {}-bit modes only", kDefaultBitsPerPixel));
  }
  return [choice, byResolution](Session& session) {
    // The EDID is passed as a function, so the driver is not asked for it unless ResolveMode calls
    // it.
    const CatalogueMode mode = ResolveMode(choice, [&] { return ReadEdid(session); });
    if (byResolution) {
      const auto input = RequestBytes(usbdisp::kResolutionRequestSize)
                             .Le32(usbdisp::kResolutionWidthOffset, mode.width)
                             .Le32(usbdisp::kResolutionHeightOffset, mode.height)
                             .Le32(usbdisp::kResolutionRefreshOffset, mode.refreshHz);
      Call(session, usbdisp::kIoctlSetModeByResolution, input.Bytes(), 0);
    } else {
      // This request needs no size or rate: the catalogue number alone names the mode.
      Call(session, usbdisp::kIoctlSetMode, ValueRequest(mode.number), 0);
    }
    // The answer describes the catalogue mode that was requested; it is not read back from the
    // driver.
    Answer(session, {{"mode", ModeJson(mode)}}, fmt::format("mode {}: {}", mode.number, ModeText(mode)));
  };
}

Action ParseEdid(Arguments& arguments) {
  const auto path = arguments.TakeOption("--out");
  const bool dump = arguments.TakeFlag("--dump");
  arguments.Expect(0, 0);
  if (path && dump) throw ToolError("--out and --dump exclude each other");
  // The path is claimed and checked during parsing, so trouble with it can show before the EDID is
  // read.
  if (path) {
    ClaimStandardOutputFor("edid --out", *path);
    CheckWritable(*path);
  }
  return [path, dump](Session& session) {
    const auto edid = ReadEdid(session);
    if (path) {
      WriteFileBytes(*path, edid);
      Answer(session, {{"edid", HexString(edid)}, {"out", *path}},
             fmt::format("{} bytes of EDID written to {}", edid.size(), *path));
      return;
    }
    if (session.json) {
      PrintJson({{"edid", HexString(edid)}});
      return;
    }
    // Plain lines of hex are what EDID decoders read from a pipe; the
    // offsets are for reading by eye.
    for (std::size_t offset = 0; offset < edid.size(); offset += kEdidBytesPerLine) {
      // The last line may be short: 20 bytes would give lines of 16 and 4. The usual 128 bytes
      // give eight full lines.
      const std::size_t count = std::min(kEdidBytesPerLine, edid.size() - offset);
      // The offset is in hex, so the second line starts with "10: ".
      if (dump) fmt::print("{:02x}: ", offset);
      fmt::print("{}\n", HexBytes(edid.data() + offset, count));
    }
  };
}

Action ParseMonitorName(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    const auto name = Call(session, usbdisp::kIoctlGetMonitorName, {}, kMonitorNameLength);
    std::string text(name.begin(), name.end());
    // Cuts the text at the first NUL, which drops the padding behind a short name. A name without
    // a NUL keeps its full length.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    // The JSON field gets the text as cut above, while the line for the terminal goes through
    // PrintableText, because these bytes come from the monitor and need not be printable.
    Answer(session, {{"monitor_name", text}}, PrintableText(text));
  };
}

// The driver's answer of `count` 32-bit values, or nothing when it refused the code.
std::optional<std::vector<std::uint32_t>> StatusValues(Session& session, std::uint32_t code, std::size_t count) {
  // The channel is used directly so that a refusal comes back as a status. QueryAdapterState needs
  // to learn of a refusal without an exception.
  const ControlResult result = session.channel.Control(code, {}, 4 * count);
  // A short answer counts as a refusal, so the loop below cannot read past the output. Four values
  // need 16 bytes; anything beyond them is ignored.
  if (!plat::NtSuccess(result.status) || result.output.size() < 4 * count) return std::nullopt;
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(GetLe32(result.output, 4 * i));
  return values;
}

// A successful StatusValues call for one value returns exactly one, so front() has an element.
std::optional<std::uint32_t> StatusValue(Session& session, std::uint32_t code) {
  const auto values = StatusValues(session, code, 1);
  return values ? std::optional(values->front()) : std::nullopt;
}

// The strings are literals, so copies of this struct own nothing. takesRequests decides whether
// ParseStatus sends its further status queries.
struct AdapterState {
  const char* keyword;  // the --json value
  const char* text;
  bool takesRequests;
};

// The driver answers "working" in every state but removal; whether it takes
// requests shows in the answer to any other code.
AdapterState QueryAdapterState(Session& session) {
  const auto working = StatusValue(session, usbdisp::kIoctlIsWorking);
  // The order of the tests matters: no answer is told apart from an answer of zero, and the second
  // query is sent only when the first gave a nonzero value.
  if (!working) return {"unknown", "no answer", false};
  if (*working == 0) return {"removed", "removed", false};
  // What counts is that a value came back, not what it is: a generation of 0 would still mean
  // working.
  if (StatusValue(session, usbdisp::kIoctlGetChipGeneration)) return {"working", "working", true};
  return {"stopped", "stopped: the driver refuses requests", false};
}

// The driver answers the mode-information code with the same four values
// whatever the mode (the last is 32): the depth comes from the mode set.
Action ParseStatus(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    const AdapterState adapter = QueryAdapterState(session);
    const bool takesRequests = adapter.takesRequests;
    std::optional<std::uint32_t> generation;
    std::optional<std::vector<std::uint32_t>> modeInfo;
    // Both values stay empty when the adapter takes no requests. Either query can also fail by
    // itself, so the code below checks for a missing value even on a working adapter.
    if (takesRequests) {
      generation = StatusValue(session, usbdisp::kIoctlGetChipGeneration);
      modeInfo = StatusValues(session, usbdisp::kIoctlGetModeInfo, kModeInfoValues);
    }
    const auto currentMode = CurrentMode(session);
    if (session.json) {
      // The JSON object has the same keys in every state, with null for what is unknown. The
      // printed form leaves out lines instead.
      PrintJson({{"adapter", adapter.keyword},
                 {"takes_requests", takesRequests},
                 {"chip_generation", NumberOrNull(generation)},
                 {"bits_per_pixel", currentMode ? nlohmann::json(currentMode->bitsPerPixel) : nlohmann::json()},
                 {"mode_info", modeInfo ? nlohmann::json(*modeInfo) : nlohmann::json()},
                 {"mode", currentMode ? ModeJson(*currentMode) : nlohmann::json()}});
      return;
    }
    fmt::print("adapter:         {}\n", adapter.text);
    if (takesRequests) fmt::print("chip generation: {}\n", NumberOrNull(generation).dump());
    fmt::print("mode set:        {}\n", currentMode ? ModeText(*currentMode) : "none");
    if (modeInfo) {
      fmt::print("mode info:       {} (the driver's fixed answer, not the mode's depth)\n", fmt::join(*modeInfo, " "));
    }
  };
}

Action ParseTiming(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    const auto mode = session.channel.VideoMode();
    if (!mode) throw ToolError("the adapter has no video mode programmed");
    if (session.json) {
      PrintJson(TimingJson(*mode));
      return;
    }
    // The polarity signs follow their own sync widths, horizontal first and then vertical. A clock
    // of 65000000 Hz prints as 65.00 MHz.
    fmt::print("{}x{}, pixel clock {:.2f} MHz, {:.2f} Hz, total {}x{}, sync {} {} / {} {}\n", mode->hActive,
               mode->vActive, mode->pixelClockHz / 1e6, mode->frameRateHz, mode->hTotal, mode->vTotal, mode->hSync,
               mode->hSyncNegative ? '-' : '+', mode->vSync, mode->vSyncNegative ? '-' : '+');
  };
}

Action ParseScreenshot(Arguments& arguments) {
  arguments.Expect(1, 1);
  const std::string path = arguments[0];
  ClaimStandardOutputFor("screenshot", path);
  CheckWritable(path);
  return [path](Session& session) {
    const emu::Image picture = session.channel.ScanOut();
    // The file is written before the answer, so an exception while writing leaves no report of
    // success.
    WritePng(picture, path);
    Answer(session, {{"screenshot", path}, {"width", picture.width}, {"height", picture.height}},
           fmt::format("screenshot {}: {}x{}", path, picture.width, picture.height));
  };
}

Action ParseTestPattern(Arguments& arguments) {
  const bool direct = arguments.TakeFlag("--direct");
  arguments.Expect(0, 0);
  return [direct](Session& session) {
    const auto currentMode = CurrentMode(session);
    // This test must precede the reference below, which points into the optional.
    if (!currentMode) throw ToolError("no mode set; use set-mode first");
    const CatalogueMode& mode = *currentMode;
    if (mode.bitsPerPixel == kPaletteBits) throw ToolError("8-bit modes show the colour table; set a deeper mode");
    const PaintReport report = PaintColourBars(session.channel, mode.width, mode.height, direct);
    Answer(session,
           {{"width", mode.width},
            {"height", mode.height},
            {"bars", kColourBars.size()},
            {"transfers", report.bands},
            {"pixel_bytes", report.bytes}},
           fmt::format("{} colour bars over {}x{}, sent in {} transfers of whole lines: {} pixel bytes",
                       kColourBars.size(), mode.width, mode.height, report.bands, report.bytes));
  };
}

// Each entry gives the name, the usage line, a short description, the parser and an example
// command line, in which "--" separates commands.
constexpr CommandEntry kCommands[] = {
    {"modes", "modes [--json]", "the catalogue by size and depth, with rates (* current, + monitor's preferred)", ParseModes, "set-mode 1024x768 -- modes"},
    {"set-mode", "set-mode MODE [--by-resolution] [--json]", "set a mode: a number, WIDTHxHEIGHT[xBITS][@HZ] or preferred",
     ParseSetMode, "set-mode 1024x768@60"},
    {"edid", "edid [--dump | --out FILE] [--json]",
     "the monitor's EDID as hex lines (--dump: with offsets, --out: the bytes)",
     ParseEdid, "edid --dump"},
    {"monitor-name", "monitor-name [--json]", "show the monitor's name", ParseMonitorName, "monitor-name"},
    {"status", "status [--json]", "is the adapter working, its chip generation and mode", ParseStatus, "set-mode 22 -- status"},
    {"timing", "timing [--json]", "the video mode the adapter scans out", ParseTiming, "set-mode 800x600 -- timing --json"},
    {"screenshot", "screenshot FILE.png [--json]", "write what the monitor shows as PNG ('-': standard output)",
     ParseScreenshot, "set-mode 1024x768 -- test-pattern -- screenshot bars.png"},
    {"test-pattern", "test-pattern [--direct] [--json]", "paint the eight colour bars over the current mode", ParseTestPattern, "set-mode 1024x768 -- test-pattern --direct"},
};

}  // namespace

// The span points at a constexpr array with static storage, so it stays valid for the whole run.
std::span<const CommandEntry> DisplayCommands() { return kCommands; }

}  // namespace tools
