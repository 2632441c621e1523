// The adapter's command packets and the routines through which the rest of
// the driver talks to it.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "device/device_session.h"

namespace usbdisp {

// Opcodes of the command protocol.
constexpr std::uint8_t kOpRegisterWrite = 0x02;
constexpr std::uint8_t kOpRegisterBlockWrite = 0x04;
constexpr std::uint8_t kOpRegisterRead = 0x05;
constexpr std::uint8_t kOpColorTable = 0x0A;
constexpr std::uint8_t kOpPixelRectangle = 0x11;
constexpr std::uint8_t kOpRegisterListWrite = 0x22;
constexpr std::uint8_t kOpEdidRead = 0x23;
constexpr std::uint8_t kOpConfigWordWrite = 0x24;
constexpr std::uint8_t kOpConfigWordRead = 0x25;
constexpr std::uint8_t kOpCommand26 = 0x26;
constexpr std::uint8_t kOpDataPipeTimeout = 0x90;

constexpr std::uint32_t kColorTableSize = 768;
constexpr std::uint32_t kReplyBlockSize = 512;

// Registers named by the command routines; every adapter register address
// is in namespace hwreg.
namespace hwreg {
constexpr std::uint16_t kRegGpioEnable = 0xFC6C;
constexpr std::uint16_t kRegGpioLevel = 0xFC6D;
}  // namespace hwreg

void WriteRegister(DeviceExtension* extension, std::uint16_t address, std::uint8_t value);
// The same write, telling whether the packet went out.
[[nodiscard]] bool WriteRegisterChecked(DeviceExtension* extension, std::uint16_t address, std::uint8_t value);
bool ReadRegister(DeviceExtension* extension, std::uint16_t address, std::uint8_t* destination);
// The caller holds the DeviceMutex.
bool ReadRegisterUnlocked(DeviceExtension* extension, std::uint16_t address, std::uint8_t* destination);
[[nodiscard]] bool SendCommand(DeviceExtension* extension, const void* buffer, std::uint32_t length);
[[nodiscard]] bool SendData(DeviceExtension* extension, const void* buffer, std::uint32_t length);
void UpdateGpio(DeviceExtension* extension, std::uint8_t enableMask, std::uint8_t keepMask, std::uint8_t setMask);
void UploadColorTable(plat::DeviceObject* device, const std::uint8_t* colorTable);

}  // namespace usbdisp
