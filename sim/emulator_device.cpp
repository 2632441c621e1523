/*
 * Passes bulk transfers on to the emulated adapter and turns its results into the bus's own
 * outcome type through Convert.
 */
#include "sim/emulator_device.h"

namespace sim {

TransferOutcome EmulatorDevice::Convert(const emu::BulkResult& result) {
  switch (result.status) {
    case emu::BulkStatus::Ok:
      return TransferOutcome{TransferOutcome::Ok, result.length};
    // Only a successful transfer carries its length over; the others report 0 bytes.
    case emu::BulkStatus::Stall:
      return TransferOutcome{TransferOutcome::Stall, 0};
    case emu::BulkStatus::NoData:
      return TransferOutcome{TransferOutcome::NoData, 0};
  }
  // A status outside the cases above counts as a stall.
  return TransferOutcome{TransferOutcome::Stall, 0};
}

TransferOutcome EmulatorDevice::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) {
  return Convert(adapter_.BulkOut(endpoint, data, length));
}

TransferOutcome EmulatorDevice::BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) {
  return Convert(adapter_.BulkIn(endpoint, buffer, capacity));
}

}  // namespace sim
