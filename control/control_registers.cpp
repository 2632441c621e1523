#include "control/control_registers.h"

#include "update/register_handover.h"
#include "transport/command_protocol.h"

namespace usbdisp {

// An address outside the window succeeds without data; a read that fails
// fails the request.
void ServeReadRegister(ControlRequest* request) {
  const std::uint32_t address = InputLe32(request, kRegisterAddressOffset);
  if (!InRegisterWindow(address)) {
    Succeed(request, 0);
    return;
  }
  const auto registerAddress = static_cast<std::uint16_t>(address);
  std::uint8_t value = 0;
  const HandOver handed = HandRegisterAccessToWorker(request->Extension, RegisterAccessKind::Read, registerAddress, &value);
  const bool read = handed == HandOver::Done ||
                    (handed == HandOver::NotTaken && ReadRegister(request->Extension, registerAddress, &value));
  if (!read) {
    // A read whose transfer failed or came back short is reported, never
    // answered as an empty success.
    Fail(request, plat::kStatusUnsuccessful);
    return;
  }
  request->Buffer[0] = value;
  Succeed(request, kRegisterReadAnswerSize);
}

// Succeeds whatever the transfer's outcome.
void ServeWriteRegister(ControlRequest* request) {
  const std::uint32_t address = InputLe32(request, kRegisterAddressOffset);
  std::uint8_t value = InputByte(request, kRegisterWriteValueOffset);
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
