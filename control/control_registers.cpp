/*
 * Reads or writes one adapter register, provided its address lies inside the register window. The
 * access is first offered to the worker, and the handler touches the register itself only when the
 * worker did not take it.
 */
#include "control/control_registers.h"

#include "update/register_handover.h"
#include "transport/command_protocol.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kWriteValueOffset = 4;
constexpr std::uint32_t kRegisterByteSize = 1;

}  // namespace

// An address outside the window, and a direct read that fails, succeed
// without data.
void ServeReadRegister(ControlRequest* request) {
  const std::uint32_t address = InputLe32(request, 0);
  // Tested on all 32 bits before narrowing; otherwise 0x10005 would pass for register 0x0005.
  if (!InRegisterWindow(address)) {
    Succeed(request, 0);
    return;
  }
  const auto registerAddress = static_cast<std::uint16_t>(address);
  std::uint8_t value = 0;
  const HandOver handed = HandRegisterAccessToWorker(request->Extension, RegisterAccessKind::Read, registerAddress, &value);
  // Any result other than Done and NotTaken counts as a failed read and is not repeated directly.
  const bool read = handed == HandOver::Done ||
                    (handed == HandOver::NotTaken && ReadRegister(request->Extension, registerAddress, &value));
  if (!read) {
    Succeed(request, 0);
    return;
  }
  // The table requires 4 input bytes in the shared buffer, so this byte fits even when the caller
  // gave no output length.
  request->Buffer[0] = value;
  Succeed(request, kRegisterByteSize);
}

// Succeeds whatever the transfer's outcome.
void ServeWriteRegister(ControlRequest* request) {
  const std::uint32_t address = InputLe32(request, 0);
  // The low byte of the second 32-bit value; the other three bytes are ignored.
  std::uint8_t value = InputByte(request, kWriteValueOffset);
  if (InRegisterWindow(address)) {
    const auto registerAddress = static_cast<std::uint16_t>(address);
    if (HandRegisterAccessToWorker(request->Extension, RegisterAccessKind::Write, registerAddress, &value) ==
        HandOver::NotTaken) {
      WriteRegister(request->Extension, registerAddress, value);
    }
  }
  Succeed(request, 0);
}

}  // namespace usbdisp
