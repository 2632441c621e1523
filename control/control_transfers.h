// Codes that send raw command and data packets.
#pragma once
#include "control/control_request.h"

namespace usbdisp {

void ServeSendOpcode26(ControlRequest* request);
void ServeSendCommand(ControlRequest* request);
void ServeSendData(ControlRequest* request);
void ServeWriteData(ControlRequest* request);
// The caller's buffer comes as a memory descriptor list (direct I/O).
void ServeWriteDataDirect(ControlRequest* request);

}  // namespace usbdisp
