// Sends a mode's clock and display-timing registers to the adapter.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "hw/mode_timings.h"
#include "hw/register_packets.h"

namespace usbdisp {

// Pixel-clock synthesiser and clock control: 6 registers, 15 bytes.
using ClockBlock = RegisterBlockWrite<6>;
// Timing reload pulses, frame-format clears and the 13 timing registers:
// 19 registers, 41 bytes.
using TimingBlock = RegisterBlockWrite<19>;

ClockBlock BuildClockBlock(const ModeTiming& timing);
TimingBlock BuildTimingBlock(const ModeTiming& timing);

// For a ModeNumber of the catalogue sends the clock block, waits 10 ms and
// sends the timing block, then returns whether both went out; sends nothing
// and returns false otherwise. The caller holds an I/O reference.
[[nodiscard]] bool ProgramModeTiming(DeviceExtension* extension, std::uint32_t modeNumber);

}  // namespace usbdisp
