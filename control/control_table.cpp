/*
 * Maps the adapter-access control codes to their handlers and to the least input and output each
 * one needs. The dispatcher calls FindControlCode, then RequestFitsEntry, and runs the handler
 * only if both succeed. The client codes have a table of their own but use the same length test.
 * Handlers rely on these minimums, so lowering one means checking what its handler reads and
 * writes.
 */
#include "control/control_table.h"

#include "control/control_answers.h"
#include "control/control_config.h"
#include "control/control_display.h"
#include "control/control_i2c.h"
#include "control/control_registers.h"
#include "control/control_transfers.h"
#include "public/ioctl_codes.h"

namespace usbdisp {

namespace {

constexpr bool kBuf = true;
// For kIoctlWriteDataDirect, whose request may arrive with a null system buffer and must not be
// refused for that.
constexpr bool kNoBuf = false;

// In code order. Further length limits that depend on the request's contents
// are checked by the handlers.
constexpr ControlCodeEntry kAdapterAccessCodes[] = {
    // code                         in   out   buffer  handler
    {kIoctlSendOpcode26,             4,    0,  kBuf,   ServeSendOpcode26},
    {kIoctlWriteConfigWord9,         4,    0,  kBuf,   ServeWriteConfigWord9},
    {kIoctlReadConfigWord,           4,    4,  kBuf,   ServeReadConfigWord},
    {kIoctlWriteConfigWord,          4,    0,  kBuf,   ServeWriteConfigWord},
    {kIoctlReadRegister,             4,    0,  kBuf,   ServeReadRegister},
    {kIoctlWriteRegister,            8,    0,  kBuf,   ServeWriteRegister},
    {kIoctlGetEdid,                  0,  128,  kBuf,   ServeGetEdid},
    {kIoctlIsWorking,                0,    4,  kBuf,   ServeIsWorking},
    {kIoctlIgnored28,               28,    0,  kBuf,   ServeIgnored28},
    {kIoctlSetMode,                  4,    0,  kBuf,   ServeSetMode},
    {kIoctlGetReserved,              0,    4,  kBuf,   ServeGetReserved},
    {kIoctlGetMonitorName,           0,   16,  kBuf,   ServeGetMonitorName},
    {kIoctlSendCommand,              1,    0,  kBuf,   ServeSendCommand},
    {kIoctlSendData,                 1,    0,  kBuf,   ServeSendData},
    {kIoctlWriteData,                1,    0,  kBuf,   ServeWriteData},
    {kIoctlSetModeByResolution,     16,    0,  kBuf,   ServeSetModeByResolution},
    {kIoctlWriteDataDirect,          0,    1,  kNoBuf, ServeWriteDataDirect},
    {kIoctlSendRectangleHeader,     32,    0,  kBuf,   ServeSendRectangleHeader},
    {kIoctlGetChipGeneration,        0,    4,  kBuf,   ServeGetChipGeneration},
    {kIoctlWriteConfigWords,        12,    0,  kBuf,   ServeWriteConfigWords},
    {kIoctlI2cWrite,                12,    0,  kBuf,   ServeI2cWrite},
    {kIoctlI2cRead,                 12,    0,  kBuf,   ServeI2cRead},
    {kIoctlReadConfigWords,         12,    0,  kBuf,   ServeReadConfigWords},
    {kIoctlGetModeInfo,              0,   16,  kBuf,   ServeGetModeInfo},
    {kIoctlI2cCommandRead,           4,    0,  kBuf,   ServeI2cCommandRead},
    {kIoctlI2cCommandWrite,          1,    0,  kBuf,   ServeI2cCommandWrite},
    {kIoctlSetMonitorLines,          4,    0,  kBuf,   ServeSetMonitorLines},
    {kIoctlProbeCompanion,           4,    0,  kBuf,   ServeProbeCompanion},
};

}  // namespace

// Null makes the dispatcher try the client codes next, so a code present in both tables would be
// served from this one. The entry belongs to a constant table and stays valid after the call.
const ControlCodeEntry* FindControlCode(std::uint32_t code) {
  for (const ControlCodeEntry& entry : kAdapterAccessCodes) {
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
