// Waiting until the update worker has nothing left to do: the update queue
// is empty, no overlay, image or display-power request waits, and the bus
// has been quiet long enough that the worker's own whole-desktop send (after
// seven idle waits) has gone out. Platform time, on the scaled clock.
#pragma once
#include <chrono>

#include "device/device_extension.h"
#include "sim/machine.h"

namespace usbdisp::testing {

// Longer than the worker's idle refresh (3.5 s) plus a pass that took work
// without sending anything, so the refresh cannot still be to come.
constexpr std::int64_t kWorkerIdleQuiet100ns = 6 * 10'000'000LL;

// True once the worker is idle as above; false when the real-time deadline
// passes first (a bug must fail, not hang). A device that is gone or not
// working counts as idle once the bus is quiet.
bool WaitForIdleWorker(sim::Machine& machine, DeviceExtension* extension,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30),
                       std::int64_t quiet100ns = kWorkerIdleQuiet100ns);

// A quicker proof that the worker has finished what it took: two register
// reads through a tool's handle (each handed to a running worker and
// served at the start of a pass), then no pass in hand with nothing left
// queued. Waits first (real-time deadline) until no rectangle or request
// is left queued. False when a read fails or the queue never empties.
bool WaitForWorkerPasses(sim::Machine& machine, DeviceExtension* extension, plat::FileObject* file,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace usbdisp::testing
