#include "tools/device_channel.h"

#include <array>

#include <fmt/format.h>

#include "tools/tool_error.h"

namespace tools {
namespace {

// Indexed by the event's value.
constexpr std::array<std::string_view, 7> kEventNames = {
    "", "stop", "start", "surprise-remove", "sleep", "wake", "plug",
};
// Ties the table to the last event, 6 + 1 = 7 entries, so moving that constant without adding a
// name fails to compile.
static_assert(kEventNames.size() == static_cast<std::size_t>(kLastMachineEvent) + 1);

}  // namespace

std::string_view MachineEventName(MachineEvent event) {
  const auto index = static_cast<std::size_t>(event);
  // Values past the table get a fixed text instead of an out-of-range read.
  return index < kEventNames.size() ? kEventNames[index] : std::string_view("unknown event");
}

std::vector<std::uint8_t> DeviceChannel::ControlOrThrow(std::uint32_t code, std::span<const std::uint8_t> input,
                                                        std::size_t outputLength) {
  ControlResult result = Control(code, input, outputLength);
  if (!plat::NtSuccess(result.status)) throw ToolError("the driver answered " + StatusText(result.status));
  // The output is a member of the local result, so without the move it would be copied.
  return std::move(result.output);
}

std::vector<std::uint8_t> DeviceChannel::Client(const ClientCall&) {
  throw ToolError("this machine has no display clients to steer");
}

MachineActivity DeviceChannel::Activity() { throw ToolError("this machine keeps no activity counts"); }

std::string StatusText(plat::NtStatus status) {
  // Null means the status has no name; it is then printed as unsigned, so a negative one shows as
  // eight hex digits without a minus sign.
  const char* name = plat::NtStatusName(status);
  std::string text = name != nullptr ? name : fmt::format("status {:#010x}", static_cast<std::uint32_t>(status));
  // The adapter's state in words where the status is the driver's way of
  // saying it cannot serve the request now.
  if (status == plat::kStatusInvalidDeviceState) text += " (the adapter is not working: stopped or being removed)";
  if (status == plat::kStatusDevicePowerFailure) text += " (the adapter is asleep)";
  if (status == plat::kStatusNoSuchDevice) text += " (the adapter is gone)";
  return text;
}

}  // namespace tools
