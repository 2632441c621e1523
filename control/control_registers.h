// Codes that read and write one adapter register inside RegisterWindow.
#pragma once
#include <cstdint>

#include "control/control_request.h"
#include "public/register_window.h"

namespace usbdisp {

void ServeReadRegister(ControlRequest* request);
void ServeWriteRegister(ControlRequest* request);

}  // namespace usbdisp
