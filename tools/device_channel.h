// What the tool's commands talk to: a machine with the driver and the
// emulated adapter, either embedded in this process or running elsewhere
// behind a socket. Commands are written once against this interface.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/types.h"
#include "sim/status_codes.h"
#include "tools/client_call.h"
#include "tools/machine_activity.h"

namespace tools {

struct ControlResult {
  plat::NtStatus status;
  std::vector<std::uint8_t> output;  // the Information bytes returned
};

// Plug and Play and power events of the machine. The values travel on the
// control socket and must not change.
enum class MachineEvent : std::uint8_t {
  Stop = 1,
  Start = 2,
  SurpriseRemove = 3,
  Sleep = 4,
  Wake = 5,
  Plug = 6,
};
inline constexpr MachineEvent kLastMachineEvent = MachineEvent::Plug;
// "stop", "surprise-remove", ...
std::string_view MachineEventName(MachineEvent event);

class DeviceChannel {
 public:
  virtual ~DeviceChannel() = default;

  // A user-mode DeviceIoControl on an open handle, buffered or direct as
  // the code says; with direct I/O the output buffer's contents are sent.
  // Throws ToolError when the request cannot be carried (adapter removed,
  // machine gone), never for a status the driver answered with.
  virtual ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                std::vector<std::uint8_t> output) = 0;
  // Throws ToolError when the event is refused.
  virtual void Event(MachineEvent event) = 0;
  // What the emulated monitor sees, read from the adapter itself.
  virtual std::optional<emu::VideoMode> VideoMode() = 0;
  virtual emu::Image ScanOut() = 0;
  // The ModeNumber last set through this machine's control path, while the
  // adapter keeps it (a stop, sleep or removal forgets it).
  virtual std::optional<std::uint32_t> CurrentModeNumber() = 0;
  // Ends a machine that runs on its own; throws ToolError for one that
  // lives only as long as this run.
  virtual void Quit() = 0;
  // A call on one of the machine's display clients (tools/client_call.h):
  // its answer bytes; throws ToolError saying why a call is refused. A
  // machine without display clients refuses every one.
  virtual std::vector<std::uint8_t> Client(const ClientCall& call);
  // What the machine has done so far; throws ToolError where that is not kept.
  virtual MachineActivity Activity();

  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::size_t outputLength) {
    return Control(code, input, std::vector<std::uint8_t>(outputLength));
  }
  // The same with a failed status turned into a ToolError naming it.
  std::vector<std::uint8_t> ControlOrThrow(std::uint32_t code, std::span<const std::uint8_t> input,
                                           std::size_t outputLength);
};

// "STATUS_INVALID_PARAMETER", or the value in hex for a status without a name.
std::string StatusText(plat::NtStatus status);

}  // namespace tools
