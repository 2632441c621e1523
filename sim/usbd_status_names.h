// Names of the USBD status values the bus produces, for traces.
#pragma once
#include <string>

#include "platform/usb.h"

namespace sim {

// "USBD_STATUS_STALL_PID"; unknown values as hexadecimal.
std::string UsbdStatusText(plat::UsbdStatus status);
// "STATUS_CANCELLED"; unknown values as hexadecimal.
std::string NtStatusText(plat::NtStatus status);

}  // namespace sim
