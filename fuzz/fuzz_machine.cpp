#include "fuzz/fuzz_machine.h"

#include <chrono>

#include "driver/driver_entry.h"
#include "fuzz/fuzz_checks.h"
#include "platform/host/host.h"

namespace usbdisp::fuzz {
namespace {

// Time-outs of 10 s take 10 ms (20 ms under AddressSanitizer): a request
// that hangs costs little, and a transfer that really answers is done long
// before, even on a busy host (the bus serves it on the submitting thread).
// The mode set's settle delays (30 ms) take 30 µs of each input.
constexpr double kFuzzClockScale = 1000.0;
constexpr int kStartAttempts = 3;
constexpr std::chrono::milliseconds kRequestDeadline{20000};

}  // namespace

void StartFuzzMachine(emu::Adapter& adapter, sim::EmulatorDevice& device, std::unique_ptr<sim::Machine>* machine,
                      plat::FileObject** file) {
  for (int attempt = 0;; ++attempt) {
    plat::host::ResetHost();
    InstallVerifierAbort();
    adapter.Reset();
    sim::MachineOptions options;
    options.driverEntry = DriverEntry;
    options.clockScale = kFuzzClockScale;
    options.requestDeadline = kRequestDeadline;
    options.bus.serveOnSubmittingThread = true;
    *machine = std::make_unique<sim::Machine>(device, options);
    if ((*machine)->Boot() == plat::kStatusSuccess) break;
    machine->reset();
    if (attempt + 1 == kStartAttempts) Abort("the emulated adapter did not start");
  }
  if ((*machine)->Io().Open(u"", plat::host::Caller::Administrator, file) != plat::kStatusSuccess) {
    Abort("no handle on the started adapter");
  }
}

}  // namespace usbdisp::fuzz
