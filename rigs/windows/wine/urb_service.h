// Answers the adapter's URBs from the emulator: descriptor reads,
// configuration selection, bulk transfers, and pipe abort and reset.
#pragma once
// The toolchain's kernel headers, as the driver's platform layer includes them.
#include "platform/windows/kernel.h"

namespace winebus {

// Fills in the URB's status and lengths; returns the request's NT status.
NTSTATUS ServeUrb(URB* urb);

}  // namespace winebus
