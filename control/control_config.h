// Codes that write and read the adapter's configuration memory.
#pragma once
#include "control/control_request.h"

namespace usbdisp {

void ServeWriteConfigWord9(ControlRequest* request);
void ServeReadConfigWord(ControlRequest* request);
void ServeWriteConfigWord(ControlRequest* request);
void ServeWriteConfigWords(ControlRequest* request);
void ServeReadConfigWords(ControlRequest* request);

}  // namespace usbdisp
