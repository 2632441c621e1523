/*
 * Parks one transfer on a condition variable, with the armed endpoint and both flags guarded by
 * one mutex.
 */
#include "tests/support/held_transfer_device.h"

namespace usbdisp::testing {

sim::TransferOutcome HeldTransferDevice::BulkOut(std::uint8_t endpoint, const std::uint8_t* data,
                                                 std::size_t length) {
  {
    std::unique_lock lock(mutex_);
    if (armed_ == endpoint && !released_) {
      // Disarmed before waiting, so later transfers on this endpoint pass. The wait gives up the
      // mutex, which lets Release in.
      armed_.reset();
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      holding_ = false;
    }
  }
  return EmulatorDevice::BulkOut(endpoint, data, length);
}

void HeldTransferDevice::HoldNext(std::uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  armed_ = endpoint;
  // Clears an earlier Release, which would otherwise let the next transfer straight through.
  released_ = false;
}

bool HeldTransferDevice::WaitUntilHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return holding_; });
}

void HeldTransferDevice::Release() {
  std::lock_guard lock(mutex_);
  armed_.reset();
  released_ = true;
  changed_.notify_all();
}

}  // namespace usbdisp::testing
