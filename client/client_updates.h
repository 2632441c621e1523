// Starting and stopping updates from a client's table: one worker serves
// whichever client started it last.
#pragma once
#include "client/client_gate.h"

namespace usbdisp {

// Slot 4 behind its gate: stops a worker the other table started, then
// starts (or re-points) the worker at this client's frame buffer.
[[nodiscard]] bool StartClientUpdates(plat::DeviceObject* device, ClientSide side, void* frameBuffer);

// Slot 5, with its own gate: the table that started the running worker
// stops it whatever ActiveClient says, so an owner can always take the
// worker off a buffer it is about to free. Without a running worker the
// table's usual gate applies. False when this table does not stop it.
[[nodiscard]] bool StopClientUpdates(plat::DeviceObject* device, ClientSide side);

}  // namespace usbdisp
