// The monitor name kept beside the EDID block: up to 12 characters of the
// E-EDID monitor-name descriptor, NUL-padded to 16 bytes, or "UnKnown Monitor".
#pragma once
#include <cstdint>

#include "device/device_extension.h"

namespace usbdisp {

constexpr char kDefaultMonitorName[] = "UnKnown Monitor";
static_assert(sizeof(kDefaultMonitorName) <= kMonitorNameSize);

// True when the block starts with the first half of the E-EDID header
// (00 FF FF FF); the rest of it is checked by the name parser.
[[nodiscard]] bool HasEdidHeaderStart(const std::uint8_t* block);

// Fills name[0..15] from a 128-byte block. Bytes the name does not cover
// keep their values; callers zero the name first.
void ParseMonitorNameInto(std::uint8_t* name, const std::uint8_t* block);
// Writes "UnKnown Monitor" into the first 15 bytes of name.
void WriteDefaultMonitorName(std::uint8_t* name);

// Fills MonitorName from a 128-byte block.
void ParseMonitorName(DeviceExtension* extension, const std::uint8_t* block);

// What the readers do with a fresh block: MonitorName zeroed, then parsed
// from the block when it carries the E-EDID header, else the default name.
void UpdateMonitorName(DeviceExtension* extension, const std::uint8_t* block);

}  // namespace usbdisp
