// IOCTL_SET_ATTACHED and IOCTL_GET_ATTACHED: attaching the display announces
// it to the clients and waits for the primary client to register; detaching
// stops the updates and the display output and forgets both clients.
#pragma once
#include <cstdint>

#include "control/control_request.h"

namespace usbdisp {

// How long an attach waits for the primary client's registration.
constexpr std::int64_t kAttachAckTimeout100ns = 15 * plat::kHundredNsPerSecond / 10;

void ServeSetAttached(ControlRequest* request);
void ServeGetAttached(ControlRequest* request);

}  // namespace usbdisp
