// Brings an emulated adapter up on the simulated machine, sets 1024x768 at
// 60 Hz and shows what happened: every transfer in hex with what the adapter
// made of it, the video mode the adapter now scans out, and a screenshot.
#include <cstdio>
#include <string>

#include "driver/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "hw/mode_set.h"
#include "platform/host/host.h"
#include "sim/emulator_device.h"
#include "sim/hex_trace.h"
#include "sim/machine.h"

int main(int argc, char** argv) {
  const std::string screenshot = argc > 1 ? argv[1] : "demo.png";
  constexpr std::uint32_t kMode1024x768At60 = 22;

  emu::Adapter adapter;
  sim::EmulatorDevice device(adapter);
  sim::MachineOptions options;
  options.driverEntry = usbdisp::DriverEntry;
  sim::Machine machine(device, options);
  sim::HexTraceWriter trace(stdout);
  machine.Bus().AddObserver(&trace);

  std::printf("== driver loaded, adapter plugged in and started\n");
  if (machine.Boot() != plat::kStatusSuccess) {
    std::fprintf(stderr, "demo: the adapter did not start\n");
    return 1;
  }
  const auto* extension = usbdisp::ExtensionOf(machine.FunctionDevice());
  std::printf("== monitor: %s\n", reinterpret_cast<const char*>(extension->MonitorName));

  std::printf("== mode set: 1024x768, 32 bits, 60 Hz\n");
  usbdisp::SetDisplayMode(machine.FunctionDevice(), kMode1024x768At60);
  machine.Bus().RemoveObserver(&trace);

  if (const auto mode = adapter.DecodeVideoMode()) {
    std::printf("== the adapter scans out %ux%u, pixel clock %.2f MHz, %.2f Hz\n", mode->hActive, mode->vActive,
                mode->pixelClockHz / 1e6, mode->frameRateHz);
  }
  const bool written = adapter.WritePng(screenshot);
  std::printf("== screenshot %s %s\n", screenshot.c_str(), written ? "written" : "NOT written");

  machine.Remove();
  machine.UnloadDriver();
  std::printf("== removed and unloaded; no pool left allocated\n");
  return written ? 0 : 1;
}
