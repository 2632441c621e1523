/*
 * Plays a fixed script on an embedded machine, then writes a screenshot and prints byte totals for
 * three pipes. The steps run as parsed commands on one shared session, so their order matters: the
 * pattern is painted in the mode set before it, and the picture is taken once both are done. A
 * step that throws ends the run there.
 */
#include "tools/demo.h"

#include <fmt/format.h>

#include "sim/hex_trace.h"
#include "tools/commands.h"
#include "tools/png_output.h"

namespace tools {
namespace {

struct Pipe {
  std::uint8_t endpoint;
  const char* role;
};
// Bit 7 of a USB endpoint address marks the direction towards the host, so 0x81 is the only
// inbound pipe here.
constexpr Pipe kPipes[] = {
    {0x03, "command packets"},
    {0x81, "replies"},
    {0x02, "pixel data"},
};

void Step(Session& session, const char* heading, std::vector<std::string> words) {
  fmt::print("== {}\n", heading);
  std::fflush(stdout);
  RunCommands(session, ParseCommands(words));
}

}  // namespace

int RunDemo(const MachineConfig& config, const std::string& screenshotPath) {
  {
    // The enclosing block destroys the machine before the closing line is printed. The session
    // refers to the machine, so it must be declared after it.
    EmbeddedMachine machine(config);
    Session session{machine};
    fmt::print("== driver loaded, adapter plugged in and started\n");
    Step(session, "the monitor's name, from its EDID", {"monitor-name"});

    // Without a full trace on standard output, show the mode set's transfers.
    const bool showModeSet = config.tracePath != "-";
    // Forgets the transfers recorded so far, so that the loop below prints only those of the mode
    // set.
    machine.Machine().Bus().ClearTransfers();
    Step(session, "mode set through IOCTL_SET_MODE", {"set-mode", "1024x768@60"});
    if (showModeSet) {
      for (const sim::TransferRecord& record : machine.Machine().Bus().Transfers()) {
        fmt::print("   {}\n", sim::FormatTraceLine(record));
      }
    }
    Step(session, "the video mode the adapter scans out", {"timing"});
    Step(session, "colour bars through IOCTL_SEND_RECTANGLE_HEADER and IOCTL_WRITE_DATA", {"test-pattern"});
    // Written here, not by the screenshot command: the demo's --screenshot
    // has claimed standard output already when it is '-'.
    fmt::print("== what the monitor shows\n");
    const emu::Image picture = machine.ScanOut();
    WritePng(picture, screenshotPath);
    fmt::print("screenshot {}: {}x{}\n", screenshotPath, picture.width, picture.height);

    fmt::print("== bytes that crossed each pipe\n");
    const auto totals = machine.Summary().Totals();
    for (const Pipe& pipe : kPipes) {
      const auto found = totals.find(pipe.endpoint);
      const EndpointTotals sum = found == totals.end() ? EndpointTotals{} : found->second;
      fmt::print("   {:#04x} {:<16} {:6} transfers {:10} bytes\n", pipe.endpoint, pipe.role, sum.transfers, sum.bytes);
    }
  }
  fmt::print("== removed and unloaded; no pool left allocated\n");
  return 0;
}

}  // namespace tools
