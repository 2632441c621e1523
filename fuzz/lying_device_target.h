// One fuzz input as one plug of a lying adapter: the lies and bus faults the
// input chooses, add-device and start, a few requests a tool sends (EDID,
// mode set, I2C command, register read, pipe write), then removal (surprise
// removal when the cable came out). One machine and driver serve every input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/lying_device.h"
#include "fuzz/tool_requests.h"
#include "sim/bus_faults.h"

namespace usbdisp::fuzz {

constexpr int kMaxToolRequests = 4;
constexpr int kMaxBusFaults = 2;

int RunLyingDeviceInput(const std::uint8_t* data, std::size_t size);
// Unloads the driver with its checks and stops the machine's threads; a
// program calls it before it exits.
void ReleaseLyingDeviceMachine();

// Layout of an input, for seed corpora and the sweeps.
struct LyingDeviceScript {
  LiePlan plan;
  std::vector<sim::FaultRule> faults;
  std::vector<ToolRequest> requests;
};
std::vector<std::uint8_t> EncodeLyingDeviceInput(const LyingDeviceScript& script);

}  // namespace usbdisp::fuzz
