// The display-client and watch commands on Windows: they steer the display
// clients and read the activity of a simulated machine, which only the
// Linux tool's machine offers.
#include "tools/commands.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

Action ParseMachineOnly(Arguments&) {
  throw ToolError("this command needs a simulated machine's display clients (the Linux tool)");
}

constexpr CommandEntry kClientCalls[] = {
    {"client", "client ACTION [ARGS]", "steer a simulated machine's display client (Linux tool only)", ParseMachineOnly},
};
constexpr CommandEntry kWatch[] = {
    {"watch", "watch [--seconds N]", "a simulated machine's activity, once a second (Linux tool only)",
     ParseMachineOnly},
};

}  // namespace

std::span<const CommandEntry> ClientCallCommands() { return kClientCalls; }
std::span<const CommandEntry> WatchCommands() { return kWatch; }

}  // namespace tools
