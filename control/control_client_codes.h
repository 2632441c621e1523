// The display-client control codes: handing out the device object and the
// function tables to kernel-mode clients, and the settings, registration
// queries and attach state that tools use.
#pragma once
#include "control/control_request.h"

namespace usbdisp {

// Serves a display-client code and returns true, or returns false for a code
// it does not know. Codes that hand out kernel addresses are refused with
// STATUS_ACCESS_DENIED from a user-mode requester, before anything is copied.
bool DispatchClientControl(ControlRequest* request);

}  // namespace usbdisp
