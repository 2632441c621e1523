// The adapter's byte-oriented I2C bus master and the devices on its bus.
// Transfers finish at once; an option makes a number of status reads after
// each transfer still show TransferInProgress, so that pollers are exercised.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/diagnostics.h"

namespace emu {

inline constexpr uint8_t kCompanionAddress = 0xB6;       // 8-bit form, write direction
inline constexpr uint8_t kRegisterDeviceAddress = 0xA2;  // 256-byte register device
inline constexpr uint8_t kI2cReadBit = 0x01;
inline constexpr uint8_t kI2cIdleBus = 0xFF;  // what a receive reads with nobody driving the bus

// A device with 256 byte registers: after its write address the first byte
// sets the register pointer and further bytes are written from it on; every
// receive returns the register at the pointer. The pointer advances and wraps.
class I2cRegisterDevice {
 public:
  static constexpr size_t kSize = 256;

  explicit I2cRegisterDevice(uint8_t address) : address_(address) {}
  uint8_t Address() const { return address_; }
  void PowerOn();  // transaction state only; the registers keep their contents
  void Erase() { memory_.fill(0); }
  void Start(bool read);
  bool Write(uint8_t byte);  // true: acknowledged
  uint8_t Read();
  void Stop();
  const std::array<uint8_t, kSize>& Memory() const { return memory_; }

 private:
  uint8_t address_;
  std::array<uint8_t, kSize> memory_{};
  uint8_t pointer_ = 0;
  bool expectPointer_ = false;
  bool reading_ = false;
};

class I2cController {
 public:
  I2cController(bool companionPresent, uint8_t busyReads);
  void PowerOn();
  void Erase();
  // Carries out a command byte with the byte held in the data register and
  // returns a short description for the event list.
  std::string Command(uint8_t command, uint8_t dataByte, bool enabled, Diagnostics& diag);
  uint8_t ReadStatus();  // a status read as the bus sees it
  uint8_t PeekStatus() const;
  uint8_t Received() const { return received_; }
  const I2cRegisterDevice* Device(uint8_t address) const;

 private:
  int Find(uint8_t address) const;

  std::vector<I2cRegisterDevice> devices_;  // fixed at construction
  uint8_t busyReads_;
  int target_ = -1;  // index of the addressed device, -1 when none
  bool noAcknowledge_ = false;
  uint8_t received_ = 0;
  uint8_t busyLeft_ = 0;
};

}  // namespace emu
