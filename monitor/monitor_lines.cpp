/*
 * Drives both monitor lines with one UpdateGpio call per direction, varying just the last two
 * arguments: 0xFF and 0x22 to raise, 0xDD and 0x00 to lower.
 */
#include "monitor/monitor_lines.h"

#include "transport/command_protocol.h"

namespace usbdisp {
namespace {

constexpr std::uint8_t kKeepAllBits = 0xFF;
constexpr std::uint8_t kKeepOtherBits = static_cast<std::uint8_t>(~kMonitorLinesMask);
constexpr std::uint8_t kNoBits = 0x00;

}  // namespace

void RaiseMonitorLines(DeviceExtension* extension) {
  UpdateGpio(extension, kMonitorLinesMask, kKeepAllBits, kMonitorLinesMask);
}

void LowerMonitorLines(DeviceExtension* extension) {
  UpdateGpio(extension, kMonitorLinesMask, kKeepOtherBits, kNoBits);
}

}  // namespace usbdisp
