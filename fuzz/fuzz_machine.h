// The started driver on the emulated adapter that the control-code and
// client-call harnesses keep for the life of the process.
#pragma once
#include <memory>

#include "emulator/adapter.h"
#include "platform/io.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace usbdisp::fuzz {

// Resets the host and the adapter, boots the driver and opens a tool's
// handle. On a loaded host a start can run into the scaled transfer limit
// and latch the adapter gone; that is the host's slowness, so it is tried
// again a few times before the harness aborts.
void StartFuzzMachine(emu::Adapter& adapter, sim::EmulatorDevice& device, std::unique_ptr<sim::Machine>* machine,
                      plat::FileObject** file);

}  // namespace usbdisp::fuzz
