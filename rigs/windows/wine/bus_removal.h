// The bus's side of a removal under load: the adapter reported gone while
// its driver is busy, as when the cable is pulled.
#pragma once
// The toolchain's kernel headers, as the driver's platform layer includes them.
#include "platform/windows/kernel.h"

namespace winebus {

// Writes the adapter's screen as the tests left it (screen.png), once: at
// the start of a removal under load, or else when the bus goes.
void KeepScreen();
// Stops reporting the adapter and asks for the bus's relations again, so the
// Plug and Play manager sends the surprise removal and the removal.
void ReportAdapterGone();
// The adapter's surprise removal has reached the bus: from then on nothing
// may call into its driver. The caller says so with StoppedCalling, which
// the surprise removal waits for (bounded) before it completes.
bool SurpriseRemovalSeen();
void StoppedCalling();
// Waits (bounded) until the removal of the adapter has reached the bus.
bool WaitForAdapterRemoved();
// The bus itself is being removed: whoever waits for the test should stop.
bool BusGoing();

}  // namespace winebus
