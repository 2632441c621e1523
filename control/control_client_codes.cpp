#include "control/control_client_codes.h"

namespace usbdisp {

bool DispatchClientControl(ControlRequest*) { return false; }

}  // namespace usbdisp
