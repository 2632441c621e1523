// Codes that run transactions on the adapter's I2C bus and switch the
// monitor lines.
#pragma once
#include "control/control_request.h"

namespace usbdisp {

void ServeI2cWrite(ControlRequest* request);
void ServeI2cRead(ControlRequest* request);
void ServeI2cCommandRead(ControlRequest* request);
void ServeI2cCommandWrite(ControlRequest* request);
void ServeSetMonitorLines(ControlRequest* request);
void ServeProbeCompanion(ControlRequest* request);

}  // namespace usbdisp
