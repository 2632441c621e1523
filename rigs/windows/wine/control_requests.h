// A requester in the bus driver's process that drives the started adapter
// through the function driver's control codes, as a tool would: a mode set
// and one rectangle of pixels, so that they reach the emulated screen.
#pragma once
#include "platform/windows/kernel.h"

namespace winebus {

// Starts the requester for the adapter's device; it waits until the driver
// above `child` has started, sends its requests, and writes the screen they
// left to `screenPath` and then the statuses the driver answered to
// `resultsPath` when it is done.
void StartRequester(DEVICE_OBJECT* child, const char* resultsPath, const char* screenPath);
// Waits (bounded) until the requester has finished.
void WaitForRequester();

}  // namespace winebus
