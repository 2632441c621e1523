// Entries that answer a client from the adapter's identity: the monitor's
// EDID and the device information words.
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

// A client gives up on a busy DeviceMutex sooner than a tool does.
constexpr std::int64_t kClientEdidMutexTimeout100ns = plat::kHundredNsPerSecond / 2;

// Slot 16: 128 bytes of EDID, served from the stored block when it is
// fresh. False when the device is not working, the mutex stays busy or the
// read fails.
[[nodiscard]] bool GetClientEdid(plat::DeviceObject* device, std::uint8_t* block);

// Slot 18: true with the information filled in (false only without a record).
bool GetDeviceInfo(plat::DeviceObject* device, DeviceInfo* info);

}  // namespace usbdisp
