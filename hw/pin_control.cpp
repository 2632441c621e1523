/*
 * Fills the pin-control table with one value through a single block write of index and data pairs.
 */
#include "hw/pin_control.h"

#include "hw/registers.h"
#include "transport/command_protocol.h"

namespace usbdisp {

PinControlBlock BuildPinControlBlock(std::uint8_t value) {
  PinControlBlock block;
  // Each index must directly precede its data; ten rounds of two fill the block's 20 entries
  // exactly.
  for (std::uint8_t entry = 0; entry < hwreg::kPinControlEntries; ++entry) {
    block.Add(hwreg::kRegPinControlIndex, entry);
    block.Add(hwreg::kRegPinControlData, value);
  }
  return block;
}

bool SetPinControl(DeviceExtension* extension) {
  const PinControlBlock block = BuildPinControlBlock(hwreg::kPinControlRunning);
  return SendCommand(extension, block.Data(), block.Size());
}

}  // namespace usbdisp
