// Raw writes to one of the adapter's pipes: pipe-write opens a handle on the
// pipe by name (PIPE02 is pipe 2) and writes a file's bytes to it, in the
// write path's stages, so that a trace shows what went out.
#include <fmt/format.h>

#include "emulator/protocol.h"

#include "tools/commands.h"
#include "tools/embedded_machine.h"
#include "tools/file_access.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// The adapter's whole frame memory: no pipe takes more in one write.
constexpr std::size_t kMaxPipeWriteBytes = emu::protocol::kFrameMemorySize;

Action ParsePipeWrite(Arguments& arguments) {
  arguments.Expect(2, 2);
  const std::string pipe = arguments[0];
  const std::vector<std::uint8_t> bytes = ReadFileBytes(arguments[1], kMaxPipeWriteBytes);
  return [pipe, bytes](Session& session) {
    // A pipe handle is opened in the machine's own process: the embedded one.
    auto* embedded = dynamic_cast<EmbeddedMachine*>(&session.channel);
    if (embedded == nullptr) throw ToolError("pipe-write needs the machine in this process");
    sim::IoRequester& io = embedded->Machine().Io();
    const std::u16string name = u"\\" + std::u16string(pipe.begin(), pipe.end());
    plat::FileObject* file = nullptr;
    const plat::NtStatus opened = io.Open(name, plat::host::Caller::Administrator, &file);
    if (!plat::NtSuccess(opened)) throw ToolError(fmt::format("cannot open {}: {}", pipe, StatusText(opened)));
    const sim::RequestResult written = io.Write(file, bytes);
    io.Close(file);
    if (!written.completed) throw ToolError("the write did not complete");
    if (!plat::NtSuccess(written.status)) throw ToolError("the driver answered " + StatusText(written.status));
    Answer(session, {{"pipe", pipe}, {"bytes", written.information}},
           fmt::format("{} bytes written to {}", written.information, pipe));
  };
}

constexpr CommandEntry kCommands[] = {
    {"pipe-write", "pipe-write PIPE FILE [--json]", "write a file's bytes to a pipe opened by name (PIPE02)", ParsePipeWrite, "pipe-write PIPE02 frame.bin"},
};

}  // namespace

std::span<const CommandEntry> PipeCommands() { return kCommands; }

}  // namespace tools
