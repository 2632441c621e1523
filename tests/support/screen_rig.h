// The driver on the emulated adapter with both display clients registered
// and a tool's handle, for checks of the whole screen against the screen
// model: settings through the tool's codes, drawing through the clients,
// and the adapter's frame memory read back once the worker is idle.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/adapter.h"
#include "sim/display_client.h"
#include "sim/emulator_device.h"
#include "tests/support/machine_harness.h"
#include "tests/support/screen_model.h"

namespace usbdisp::testing {

class ScreenRig {
 public:
  explicit ScreenRig(double clockScale = kMachineClockScale);
  // The device goes first; the clients' records must outlive its removal.
  ~ScreenRig();
  ScreenRig(const ScreenRig&) = delete;
  ScreenRig& operator=(const ScreenRig&) = delete;

  MachineHarness& Harness() { return *harness_; }
  sim::Machine& Machine() { return harness_->Machine(); }
  emu::Adapter& Adapter() { return adapter_; }
  DeviceExtension* Extension() { return harness_->Extension(); }
  sim::KernelDisplayClient& Client(bool secondary) { return secondary ? *secondary_ : *primary_; }

  // A tool's request with one 32-bit value; its status.
  plat::NtStatus SetValue(std::uint32_t code, std::uint32_t value);

  // Fills the client's whole frame buffer with a pattern that differs from
  // pixel to pixel and from call to call (seed).
  static void DrawPattern(sim::KernelDisplayClient& client, std::uint32_t seed);

  bool WaitForIdleWorker();
  // The worker has sent everything queued so far (see WaitForWorkerPasses).
  bool WaitForWorkerPasses();
  // Nothing is queued for the worker, the worker has ended the pass that
  // took the last work and the bus has been quiet for a second of platform
  // time since: the worker has sent what it took, and its own
  // whole-desktop send (3.5 s after the last work) has not come yet unless
  // the host stalled. Then the visible frame must be `expected`, or
  // one of `refreshed` (with the whole desktop sent before or after the
  // step) when the worker's send did come; a frame that is neither is looked at once more
  // after another quiet second. Empty when it matched.
  // Pixels marked in `slack` are not compared.
  std::string CompareAfterWork(const FramePicture& expected, const std::vector<FramePicture>& refreshed,
                               const std::vector<bool>& slack = {});
  // Waits for the idle worker and compares the adapter's visible frame with
  // `expected` (within `mask` when given); empty when equal. A host too
  // loaded to run the worker for a while looks idle too early, so a
  // difference is looked at again after a second wait: a late refresh is
  // no finding, a fault differs both times.
  std::string CompareWhenIdle(const FramePicture& expected, const std::vector<bool>& mask = {});
  // The adapter's visible frame: `height` lines of `width` pixels from 0.
  FramePicture ReadFrame(std::uint32_t width, std::uint32_t height) const;

 private:
  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::unique_ptr<MachineHarness> harness_;
  std::unique_ptr<sim::KernelDisplayClient> primary_;
  std::unique_ptr<sim::KernelDisplayClient> secondary_;
};

// The desktop a client's frame buffer holds, for the model.
DesktopPixels DesktopOf(const sim::KernelDisplayClient& client);

}  // namespace usbdisp::testing
