// The place where the display-client control codes join the dispatcher.
#pragma once
#include "control/control_request.h"

namespace usbdisp {

// Serves a display-client code and returns true, or returns false for a code
// it does not know. No display-client code is served yet, so every such code
// falls through to STATUS_INVALID_PARAMETER.
bool DispatchClientControl(ControlRequest* request);

}  // namespace usbdisp
