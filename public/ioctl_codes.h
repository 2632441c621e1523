// The control codes through which tools reach the adapter. Every code is
// built like the system's CTL_CODE: device type, access, function, method.
#pragma once
#include <cstdint>

namespace usbdisp {

enum TransferMethod : std::uint32_t {
  kMethodBuffered = 0,
  kMethodInDirect = 1,
};
constexpr std::uint32_t kFileDeviceUnknown = 0x22;
constexpr std::uint32_t kFileAnyAccess = 0;
constexpr std::uint32_t kTransferMethodMask = 3;

constexpr std::uint32_t ControlCode(std::uint32_t function, TransferMethod method) {
  return kFileDeviceUnknown << 16 | kFileAnyAccess << 14 | function << 2 | method;
}
constexpr bool IsBufferedCode(std::uint32_t code) { return (code & kTransferMethodMask) == kMethodBuffered; }

// Adapter-access codes, in code order.
constexpr std::uint32_t kIoctlSendOpcode26 = ControlCode(0x850, kMethodBuffered);
constexpr std::uint32_t kIoctlWriteConfigWord9 = ControlCode(0x858, kMethodBuffered);
constexpr std::uint32_t kIoctlReadConfigWord = ControlCode(0x85A, kMethodBuffered);
constexpr std::uint32_t kIoctlWriteConfigWord = ControlCode(0x85B, kMethodBuffered);
constexpr std::uint32_t kIoctlReadRegister = ControlCode(0x85D, kMethodBuffered);
constexpr std::uint32_t kIoctlWriteRegister = ControlCode(0x85E, kMethodBuffered);
constexpr std::uint32_t kIoctlGetEdid = ControlCode(0x863, kMethodBuffered);
constexpr std::uint32_t kIoctlIsWorking = ControlCode(0x865, kMethodBuffered);
constexpr std::uint32_t kIoctlIgnored28 = ControlCode(0x866, kMethodBuffered);
constexpr std::uint32_t kIoctlSetMode = ControlCode(0x867, kMethodBuffered);
constexpr std::uint32_t kIoctlGetReserved = ControlCode(0x868, kMethodBuffered);
constexpr std::uint32_t kIoctlGetMonitorName = ControlCode(0x869, kMethodBuffered);
constexpr std::uint32_t kIoctlSendCommand = ControlCode(0x86A, kMethodBuffered);
constexpr std::uint32_t kIoctlSendData = ControlCode(0x901, kMethodBuffered);
constexpr std::uint32_t kIoctlWriteData = ControlCode(0x902, kMethodBuffered);
constexpr std::uint32_t kIoctlSetModeByResolution = ControlCode(0x906, kMethodBuffered);
constexpr std::uint32_t kIoctlWriteDataDirect = ControlCode(0x907, kMethodInDirect);
constexpr std::uint32_t kIoctlSendRectangleHeader = ControlCode(0x910, kMethodBuffered);
constexpr std::uint32_t kIoctlGetChipGeneration = ControlCode(0x911, kMethodBuffered);
constexpr std::uint32_t kIoctlWriteConfigWords = ControlCode(0x921, kMethodBuffered);
constexpr std::uint32_t kIoctlI2cWrite = ControlCode(0x922, kMethodBuffered);
constexpr std::uint32_t kIoctlI2cRead = ControlCode(0x923, kMethodBuffered);
constexpr std::uint32_t kIoctlReadConfigWords = ControlCode(0x927, kMethodBuffered);
constexpr std::uint32_t kIoctlGetModeInfo = ControlCode(0x929, kMethodBuffered);
constexpr std::uint32_t kIoctlI2cCommandRead = ControlCode(0x92B, kMethodBuffered);
constexpr std::uint32_t kIoctlI2cCommandWrite = ControlCode(0x92C, kMethodBuffered);
constexpr std::uint32_t kIoctlSetMonitorLines = ControlCode(0x92D, kMethodBuffered);
constexpr std::uint32_t kIoctlProbeCompanion = ControlCode(0x92E, kMethodBuffered);

}  // namespace usbdisp
