// The emulated adapter with a hold the test controls: the next OUT transfer
// on a chosen endpoint waits inside the device until released, so a test can
// stop a driver thread in the middle of its traffic (the update worker in a
// pass) and act meanwhile. Holds must stay shorter than the driver's
// transfer time limit on the machine's clock.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "sim/emulator_device.h"

namespace usbdisp::testing {

class HeldTransferDevice : public sim::EmulatorDevice {
 public:
  explicit HeldTransferDevice(emu::Adapter& adapter) : EmulatorDevice(adapter) {}
  ~HeldTransferDevice() override { Release(); }

  sim::TransferOutcome BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) override;

  // The next OUT transfer on the endpoint waits until Release.
  void HoldNext(std::uint8_t endpoint);
  // True once a transfer is waiting in the hold (false at the deadline).
  bool WaitUntilHeld(std::chrono::milliseconds limit);
  // Lets the held transfer (if any) go on, and disarms the hold.
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::uint8_t> armed_;
  bool holding_ = false;
  bool released_ = false;
};

}  // namespace usbdisp::testing
