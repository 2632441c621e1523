// The client-call harness's oracles: the screen model and the adapter's
// complaints. After an input, the active client's desktop is drawn with a
// fresh pattern and sent whole (a display power-up clears the frame and
// queues the whole desktop); once the worker has sent it, the adapter's
// visible frame must be what the screen model states for the settings the
// input left. Any protocol error the adapter recorded is a finding too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/device_extension.h"
#include "emulator/adapter.h"
#include "sim/display_client.h"
#include "sim/machine.h"
#include "tests/support/screen_model.h"

namespace usbdisp::fuzz {

// The settings the driver places the desktop with, as the model takes them.
testing::ScreenSettings SettingsOf(DeviceExtension* extension);

// Empty when the visible frame is the model's; else what differed, with
// the settings. Skipped (empty) while no mode is set or the device is not
// working.
std::string CheckActiveScreen(sim::Machine& machine, const emu::Adapter& adapter, plat::FileObject* file,
                              sim::KernelDisplayClient& active, std::uint32_t seed);

// Collects the adapter's complaints from the protocol-error sink.
void CollectComplaints();
std::vector<std::string> TakeComplaints();

}  // namespace usbdisp::fuzz
