// A requester in the bus driver's process that drives the started adapter
// through the function driver's control codes, as a tool would: a mode set
// and one rectangle of pixels, so that they reach the emulated screen.
#pragma once
#include "platform/windows/kernel.h"

namespace winebus {

// Starts the requester for the adapter's device; it waits until the driver
// above `child` has started, sends its requests, writes the screen they
// left to `screenPath`, runs the kernel display client
// (kernel_display_client.h), and writes the statuses the driver answered to
// `resultsPath`; then it waits for the removal under load.
void StartRequester(DEVICE_OBJECT* child, const char* resultsPath, const char* screenPath);
// Sends a buffered control request from kernel mode and waits for it. Wine
// gives a buffered request a system buffer only when it has input, so a
// caller that wants an answer passes its buffer as input too.
NTSTATUS SendControl(DEVICE_OBJECT* device, ULONG code, void* input, ULONG inputLength, void* output,
                     ULONG outputLength);
// Waits (bounded) until the requester has finished.
void WaitForRequester();

}  // namespace winebus
