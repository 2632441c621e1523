// The mode set: stops the display controller, programs clock and timing,
// gives the adapter the frame size, format and overlay-buffer addresses,
// derives the client's frame buffer, restarts scan-out and blanks the frame.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "hw/register_packets.h"

namespace usbdisp {

// Scales 1:1, frame width and height, frame format: 9 registers, 21 bytes.
using FrameFormatBlock = RegisterBlockWrite<9>;
// Both overlay-buffer addresses: 8 registers, 26 bytes.
using OverlayAddressList = RegisterListWrite<8>;

FrameFormatBlock BuildFrameFormatBlock(std::uint32_t modeWidth, std::uint32_t modeHeight, std::uint32_t pixelFormat);
OverlayAddressList BuildOverlayAddressList(std::uint32_t overlayBufferA, std::uint32_t overlayBufferB);
// The byte register 0xFC34 gets for a pixel-format number.
std::uint8_t FrameFormatByte(std::uint32_t pixelFormat);

// Passive level only. Does nothing unless the device is Working and the
// ModeNumber names a mode. Mode sets on one adapter run one at a time. A
// failed send does not stop the sequence.
void SetDisplayMode(plat::DeviceObject* device, std::uint32_t modeNumber);
// The same mode set; true only when every packet of it went out.
[[nodiscard]] bool SetDisplayModeChecked(plat::DeviceObject* device, std::uint32_t modeNumber);

}  // namespace usbdisp
