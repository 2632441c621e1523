// The monitor's EDID base block and name, kept in the device extension. The
// adapter reads the monitor itself when asked with its EDID command; the
// monitor lines are raised around the read unless they are held up.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// A stored block younger than this is served without asking the adapter.
constexpr std::uint64_t kEdidFreshMilliseconds = 2000;

// Reads the EDID into EdidBlock and sets MonitorName and EdidReadTick. Takes
// the DeviceMutex itself. EdidBlock is zeroed first whatever the outcome.
[[nodiscard]] bool RefreshEdid(DeviceExtension* extension);
// Copies a 128-byte EDID block to out: the stored one when it is younger
// than two seconds (even when the device is not working), else a fresh read
// that also replaces the stored block and name. The caller holds the
// DeviceMutex. On failure out and the stored data are left as they were.
[[nodiscard]] bool QueryEdid(DeviceExtension* extension, std::uint8_t* out);

}  // namespace usbdisp
