// The pipe commands on Windows: a pipe handle is opened inside the machine's
// own process, which only the Linux tool's embedded machine offers.
#include "tools/commands.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

Action ParsePipeWrite(Arguments&) {
  throw ToolError("pipe-write needs the simulated machine in this process (the Linux tool)");
}

constexpr CommandEntry kCommands[] = {
    {"pipe-write", "pipe-write PIPE FILE", "write a file's bytes to a pipe opened by name (Linux tool only)",
     ParsePipeWrite},
};

}  // namespace

std::span<const CommandEntry> PipeCommands() { return kCommands; }

}  // namespace tools
