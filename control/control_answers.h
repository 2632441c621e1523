// Codes answered from the device record or with fixed values, without
// traffic to the adapter.
#pragma once
#include "control/control_request.h"

namespace usbdisp {

// Served in every device state: 0 once the adapter is surprise-removed or
// removed, 1 otherwise.
void ServeIsWorking(ControlRequest* request);
void ServeGetEdid(ControlRequest* request);
void ServeGetMonitorName(ControlRequest* request);
void ServeIgnored28(ControlRequest* request);
void ServeGetReserved(ControlRequest* request);
void ServeGetModeInfo(ControlRequest* request);
void ServeGetChipGeneration(ControlRequest* request);

}  // namespace usbdisp
