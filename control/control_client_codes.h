// The display-client control codes: handing out the device object, the
// function tables and the primary client's record to kernel-mode clients,
// and the settings and registration queries that tools use. The attach
// codes are in control_attach.h.
#pragma once
#include <cstdint>

#include "control/control_request.h"

namespace usbdisp {

// The codes that hand out a kernel address answer it in this many bytes.
constexpr std::uint32_t kKernelAddressSize = sizeof(void*);

void ServeGetPrimaryTable(ControlRequest* request);
void ServeIsPrimaryRegistered(ControlRequest* request);
void ServeSetActiveClient(ControlRequest* request);
void ServeIsSecondaryRegistered(ControlRequest* request);
void ServeGetSecondaryTable(ControlRequest* request);
void ServeGetPrimaryClient(ControlRequest* request);
void ServeSetClientOption(ControlRequest* request);
void ServeSetRotation(ControlRequest* request);
void ServeSetMirrorMode(ControlRequest* request);
void ServeGetMirrorMode(ControlRequest* request);
void ServeGetActiveClient(ControlRequest* request);
void ServeGetRotation(ControlRequest* request);
void ServeAllowSecondaryTable(ControlRequest* request);
void ServeGetDeviceObject(ControlRequest* request);

}  // namespace usbdisp
