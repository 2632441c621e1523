/*
 * Carries I2C command bytes to the register devices and keeps the status that later reads report.
 * A write with the start bit selects a device by address into target_; the bytes and receives that
 * follow go to that device until a stop or another addressed start. The controller holds the state
 * of the bus (target, acknowledge, received byte, busy count), while each device holds its own
 * register pointer and transaction phase.
 */
#include "emulator/i2c_bus.h"

#include "emulator/registers.h"

namespace emu {

void I2cRegisterDevice::PowerOn() {
  pointer_ = 0;
  expectPointer_ = false;
  reading_ = false;
}

// The pointer is kept, so a register can be read in two steps: a write-addressed start followed by
// byte 0x10 sets it, then a read-addressed start lets receives return registers 0x10, 0x11 and so
// on.
void I2cRegisterDevice::Start(bool read) {
  reading_ = read;
  expectPointer_ = !read;
}

bool I2cRegisterDevice::Write(std::uint8_t byte) {
  if (reading_) return false;  // a device being read does not take bytes
  if (expectPointer_) {
    pointer_ = byte;
    expectPointer_ = false;
  } else {
    // The 8-bit pointer wraps from 255 to 0 and so stays inside the 256 registers.
    memory_[pointer_++] = byte;
  }
  return true;
}

// Also answers in a write-addressed transaction (a raw command read receives
// right after its command bytes, without a repeated start).
std::uint8_t I2cRegisterDevice::Read() { return memory_[pointer_++]; }

void I2cRegisterDevice::Stop() {
  expectPointer_ = false;
  reading_ = false;
}

I2cController::I2cController(bool companionPresent, std::uint8_t busyReads) : busyReads_(busyReads) {
  if (companionPresent) devices_.emplace_back(kCompanionAddress);
  devices_.emplace_back(kRegisterDeviceAddress);
}

void I2cController::PowerOn() {
  for (auto& device : devices_) device.PowerOn();
  target_ = -1;
  noAcknowledge_ = false;
  received_ = 0;
  busyLeft_ = 0;
}

void I2cController::Erase() {
  for (auto& device : devices_) device.Erase();
}

int I2cController::Find(std::uint8_t address) const {
  // Both directions find the same device: 0xA3 becomes 0xA2.
  const std::uint8_t writeForm = static_cast<std::uint8_t>(address & ~kI2cReadBit);
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].Address() == writeForm) return static_cast<int>(i);
  }
  return -1;
}

const I2cRegisterDevice* I2cController::Device(std::uint8_t address) const {
  const int index = Find(address);
  return index < 0 ? nullptr : &devices_[static_cast<size_t>(index)];
}

std::string I2cController::Command(std::uint8_t command, std::uint8_t dataByte, bool enabled, Diagnostics& diag) {
  if (!enabled) {
    diag.Error(Fault::I2cDisabled, "I2C command " + Hex8(command) + " while the controller is disabled");
    return "ignored: controller disabled";
  }
  const bool start = (command & reg::kI2cCmdStart) != 0;
  const bool stop = (command & reg::kI2cCmdStop) != 0;
  const bool read = (command & reg::kI2cCmdRead) != 0;
  const bool write = (command & reg::kI2cCmdWrite) != 0;
  if (read && write) {
    diag.Error(Fault::I2cBadCommand, "I2C command " + Hex8(command) + " reads and writes at once");
    return "ignored: read and write at once";
  }
  std::string text;
  if (write) {
    ++diag.counters.i2cTransfers;
    bool acknowledged = false;
    if (start) {
      // A repeated start ends the previous transaction first. If no device has the new address,
      // target_ becomes -1 and later bytes go unacknowledged until a start finds one.
      if (target_ >= 0) devices_[static_cast<size_t>(target_)].Stop();
      target_ = Find(dataByte);
      acknowledged = target_ >= 0;
      if (acknowledged) devices_[static_cast<size_t>(target_)].Start((dataByte & kI2cReadBit) != 0);
      text = "I2C start, address " + Hex8(dataByte);
    } else {
      acknowledged = target_ >= 0 && devices_[static_cast<size_t>(target_)].Write(dataByte);
      text = "I2C transmit " + Hex8(dataByte);
    }
    noAcknowledge_ = !acknowledged;
    if (!acknowledged) ++diag.counters.i2cNoAcknowledge;
    text += acknowledged ? " acknowledged" : ", no acknowledge";
    busyLeft_ = busyReads_;
  } else if (read) {
    ++diag.counters.i2cTransfers;
    // With no target the idle value is received, yet this still counts as a transfer and clears
    // noAcknowledge_.
    received_ = target_ >= 0 ? devices_[static_cast<size_t>(target_)].Read() : kI2cIdleBus;
    noAcknowledge_ = false;
    text = "I2C receive " + Hex8(received_);
    if ((command & reg::kI2cCmdNack) != 0) text += " (last)";
    busyLeft_ = busyReads_;
  } else if (start) {
    text = "I2C start";
  }
  // Handled after the transfer, so a byte sent or received by the same command still reaches the
  // device.
  if (stop) {
    if (target_ >= 0) devices_[static_cast<size_t>(target_)].Stop();
    target_ = -1;
    text += text.empty() ? "I2C stop" : ", stop";
  }
  return text.empty() ? "I2C no operation" : text;
}

std::uint8_t I2cController::PeekStatus() const {
  std::uint8_t status = noAcknowledge_ ? reg::kI2cNoAcknowledge : 0;
  if (busyLeft_ > 0) status |= reg::kI2cTransferInProgress;
  return status;
}

std::uint8_t I2cController::ReadStatus() {
  // Taken before the count drops: with busyReads_ at 2, the first two reads after a transfer show
  // it in progress and the third does not.
  const std::uint8_t status = PeekStatus();
  if (busyLeft_ > 0) --busyLeft_;
  return status;
}

}  // namespace emu
