#include "control/control_table.h"

#include "control/control_answers.h"
#include "control/control_attach.h"
#include "control/control_client_codes.h"
#include "control/control_config.h"
#include "control/control_display.h"
#include "control/control_i2c.h"
#include "control/control_registers.h"
#include "control/control_transfers.h"
#include "public/client_records.h"
#include "public/ioctl_codes.h"

namespace usbdisp {

namespace {

constexpr bool kBuf = true;
constexpr bool kNoBuf = false;
constexpr bool kAnyone = false;
constexpr bool kKernel = true;

// Raw packets and data carry at least one byte.
constexpr std::uint32_t kRawBytesMinimum = 1;
// IOCTL_IGNORED_28 takes 28 bytes that nothing reads.
constexpr std::uint32_t kIgnored28RequestSize = 28;

// Each group in code order. Further length limits that depend on the
// request's contents are checked by the handlers.
constexpr ControlCodeEntry kControlCodes[] = {
    // Adapter-access codes.
    // code                       in                           out                    buffer  who      handler
    {kIoctlSendOpcode26,          kControlValueSize,           0,                     kBuf,   kAnyone, ServeSendOpcode26},
    {kIoctlWriteConfigWord9,      kConfigWordRequestSize,      0,                     kBuf,   kAnyone, ServeWriteConfigWord9},
    {kIoctlReadConfigWord,        kConfigWordRequestSize,      kConfigWordAnswerSize, kBuf,   kAnyone, ServeReadConfigWord},
    {kIoctlWriteConfigWord,       kConfigWordRequestSize,      0,                     kBuf,   kAnyone, ServeWriteConfigWord},
    {kIoctlReadRegister,          kRegisterReadRequestSize,    0,                     kBuf,   kAnyone, ServeReadRegister},
    {kIoctlWriteRegister,         kRegisterWriteRequestSize,   0,                     kBuf,   kAnyone, ServeWriteRegister},
    {kIoctlGetEdid,               0,                           kEdidBlockSize,        kBuf,   kAnyone, ServeGetEdid},
    {kIoctlIsWorking,             0,                           kControlValueSize,     kBuf,   kAnyone, ServeIsWorking},
    {kIoctlIgnored28,             kIgnored28RequestSize,       0,                     kBuf,   kAnyone, ServeIgnored28},
    {kIoctlSetMode,               kControlValueSize,           0,                     kBuf,   kAnyone, ServeSetMode},
    {kIoctlGetReserved,           0,                           kControlValueSize,     kBuf,   kAnyone, ServeGetReserved},
    {kIoctlGetMonitorName,        0,                           kMonitorNameSize,      kBuf,   kAnyone, ServeGetMonitorName},
    {kIoctlSendCommand,           kRawBytesMinimum,            0,                     kBuf,   kAnyone, ServeSendCommand},
    {kIoctlSendData,              kRawBytesMinimum,            0,                     kBuf,   kAnyone, ServeSendData},
    {kIoctlWriteData,             kRawBytesMinimum,            0,                     kBuf,   kAnyone, ServeWriteData},
    {kIoctlSetModeByResolution,   kResolutionRequestSize,      0,                     kBuf,   kAnyone, ServeSetModeByResolution},
    {kIoctlWriteDataDirect,       0,                           kRawBytesMinimum,      kNoBuf, kAnyone, ServeWriteDataDirect},
    {kIoctlSendRectangleHeader,   kRectangleHeaderRequestSize, 0,                     kBuf,   kAnyone, ServeSendRectangleHeader},
    {kIoctlGetChipGeneration,     0,                           kControlValueSize,     kBuf,   kAnyone, ServeGetChipGeneration},
    {kIoctlWriteConfigWords,      kConfigWordsRequestSize,     0,                     kBuf,   kAnyone, ServeWriteConfigWords},
    {kIoctlI2cWrite,              kI2cRequestSize,             0,                     kBuf,   kAnyone, ServeI2cWrite},
    {kIoctlI2cRead,               kI2cRequestSize,             0,                     kBuf,   kAnyone, ServeI2cRead},
    {kIoctlReadConfigWords,       kConfigWordsRequestSize,     0,                     kBuf,   kAnyone, ServeReadConfigWords},
    {kIoctlGetModeInfo,           0,                           kModeInfoAnswerSize,   kBuf,   kAnyone, ServeGetModeInfo},
    {kIoctlI2cCommandRead,        kI2cCommandRequestSize,      0,                     kBuf,   kAnyone, ServeI2cCommandRead},
    {kIoctlI2cCommandWrite,       kRawBytesMinimum,            0,                     kBuf,   kAnyone, ServeI2cCommandWrite},
    {kIoctlSetMonitorLines,       kControlValueSize,           0,                     kBuf,   kAnyone, ServeSetMonitorLines},
    {kIoctlProbeCompanion,        kControlValueSize,           0,                     kBuf,   kAnyone, ServeProbeCompanion},
    // Display-client codes.
    {kIoctlGetPrimaryTable,       0,                           kClientTableSize,      kBuf,   kKernel, ServeGetPrimaryTable},
    {kIoctlIsPrimaryRegistered,   0,                           kControlValueSize,     kBuf,   kAnyone, ServeIsPrimaryRegistered},
    {kIoctlSetActiveClient,       kControlValueSize,           0,                     kBuf,   kAnyone, ServeSetActiveClient},
    {kIoctlIsSecondaryRegistered, 0,                           kControlValueSize,     kBuf,   kAnyone, ServeIsSecondaryRegistered},
    {kIoctlGetSecondaryTable,     0,                           kClientTableSize,      kBuf,   kKernel, ServeGetSecondaryTable},
    {kIoctlGetPrimaryClient,      0,                           kKernelAddressSize,    kBuf,   kKernel, ServeGetPrimaryClient},
    {kIoctlSetClientOption,       kControlValueSize,           0,                     kBuf,   kAnyone, ServeSetClientOption},
    {kIoctlSetRotation,           kControlValueSize,           0,                     kBuf,   kAnyone, ServeSetRotation},
    {kIoctlSetMirrorMode,         kControlValueSize,           0,                     kBuf,   kAnyone, ServeSetMirrorMode},
    {kIoctlGetMirrorMode,         0,                           kControlValueSize,     kBuf,   kAnyone, ServeGetMirrorMode},
    {kIoctlGetActiveClient,       0,                           kControlValueSize,     kBuf,   kAnyone, ServeGetActiveClient},
    {kIoctlGetRotation,           0,                           kControlValueSize,     kBuf,   kAnyone, ServeGetRotation},
    {kIoctlAllowSecondaryTable,   kControlValueSize,           0,                     kBuf,   kAnyone, ServeAllowSecondaryTable},
    {kIoctlSetAttached,           kAttachRequestSize,          0,                     kBuf,   kAnyone, ServeSetAttached},
    {kIoctlGetAttached,           0,                           kAttachAnswerSize,     kBuf,   kAnyone, ServeGetAttached},
    {kIoctlGetDeviceObject,       0,                           kKernelAddressSize,    kBuf,   kKernel, ServeGetDeviceObject},
};

}  // namespace

const ControlCodeEntry* FindControlCode(std::uint32_t code) {
  for (const ControlCodeEntry& entry : kControlCodes) {
    if (entry.Code == code) return &entry;
  }
  return nullptr;
}

// The lengths are minimums, and longer buffers pass. A register write with 4 input bytes is
// refused because it needs 8, and an EDID request with 100 output bytes because it needs 128.
bool RequestFitsEntry(const ControlRequest* request, const ControlCodeEntry* entry) {
  // Lets handlers of buffered codes use Buffer without a null test of their own, as
  // ServeReadRegister does when it stores its byte.
  if (entry->NeedsBuffer && request->Buffer == nullptr) return false;
  return request->InputLength >= entry->MinInput && request->OutputLength >= entry->MinOutput;
}

}  // namespace usbdisp
