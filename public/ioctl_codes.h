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

// Display-client codes, in code order. The four that hand out kernel
// addresses (tables, device object, a client record) serve kernel-mode
// requesters only.
constexpr std::uint32_t kIoctlGetPrimaryTable = ControlCode(0x824, kMethodBuffered);
constexpr std::uint32_t kIoctlIsPrimaryRegistered = ControlCode(0x851, kMethodBuffered);
constexpr std::uint32_t kIoctlSetActiveClient = ControlCode(0x852, kMethodBuffered);
constexpr std::uint32_t kIoctlIsSecondaryRegistered = ControlCode(0x853, kMethodBuffered);
constexpr std::uint32_t kIoctlGetSecondaryTable = ControlCode(0x854, kMethodBuffered);
constexpr std::uint32_t kIoctlGetPrimaryClient = ControlCode(0x855, kMethodBuffered);
constexpr std::uint32_t kIoctlSetClientOption = ControlCode(0x85C, kMethodBuffered);
constexpr std::uint32_t kIoctlSetRotation = ControlCode(0x85F, kMethodBuffered);
constexpr std::uint32_t kIoctlSetMirrorMode = ControlCode(0x912, kMethodBuffered);
constexpr std::uint32_t kIoctlGetMirrorMode = ControlCode(0x913, kMethodBuffered);
constexpr std::uint32_t kIoctlGetActiveClient = ControlCode(0x914, kMethodBuffered);
constexpr std::uint32_t kIoctlGetRotation = ControlCode(0x915, kMethodBuffered);
constexpr std::uint32_t kIoctlAllowSecondaryTable = ControlCode(0x92F, kMethodBuffered);
constexpr std::uint32_t kIoctlSetAttached = ControlCode(0x930, kMethodBuffered);
constexpr std::uint32_t kIoctlGetAttached = ControlCode(0x931, kMethodBuffered);
constexpr std::uint32_t kIoctlGetDeviceObject = ControlCode(0x940, kMethodBuffered);

// Rotation: quarter turns 0..3. Mirror modes while the second client is
// active.
constexpr std::uint32_t kMaxRotation = 3;
constexpr std::uint32_t kMirrorNormal = 1;
constexpr std::uint32_t kMirrorLeftRight = 2;
constexpr std::uint32_t kMirrorTopBottom = 3;

// IOCTL_SET_ATTACHED input: the parameter, then one byte, non-zero to
// attach. IOCTL_GET_ATTACHED answer: the parameter, then the attached byte.
constexpr std::uint32_t kAttachRequestSize = 8;
constexpr std::uint32_t kAttachParameterOffset = 0;
constexpr std::uint32_t kAttachFlagOffset = 4;
constexpr std::uint32_t kAttachAnswerSize = 8;

// The custom target-device-change events that announce attach and detach;
// the one byte of custom data is the low byte of the attach parameter.
struct NotificationGuid {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
constexpr NotificationGuid kAttachNotification = {
    0x680CEA2A, 0x23D3, 0x49C6, {0xA4, 0x61, 0x10, 0x7F, 0xBD, 0x7A, 0x80, 0x32}};
constexpr NotificationGuid kDetachNotification = {
    0x3931F5EC, 0x8368, 0x4C67, {0x80, 0x0E, 0xE1, 0xA0, 0x66, 0xAA, 0xAC, 0x5C}};

}  // namespace usbdisp
