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

inline constexpr std::uint8_t kCompanionAddress = 0xB6;       // 8-bit form, write direction
inline constexpr std::uint8_t kRegisterDeviceAddress = 0xA2;  // 256-byte register device
inline constexpr std::uint8_t kI2cReadBit = 0x01;
inline constexpr std::uint8_t kI2cIdleBus = 0xFF;  // what a receive reads with nobody driving the bus

// A device with 256 byte registers: after its write address the first byte
// sets the register pointer and further bytes are written from it on; every
// receive returns the register at the pointer. The pointer advances and wraps.
class I2cRegisterDevice {
 public:
  static constexpr size_t kSize = 256;

  explicit I2cRegisterDevice(std::uint8_t address) : address_(address) {}
  std::uint8_t Address() const { return address_; }
  void PowerOn();  // transaction state only; the registers keep their contents
  void Erase() { memory_.fill(0); }
  void Start(bool read);
  bool Write(std::uint8_t byte);  // true: acknowledged
  std::uint8_t Read();
  void Stop();
  const std::array<std::uint8_t, kSize>& Memory() const { return memory_; }

 private:
  std::uint8_t address_;
  std::array<std::uint8_t, kSize> memory_{};
  std::uint8_t pointer_ = 0;
  bool expectPointer_ = false;
  bool reading_ = false;
};

class I2cController {
 public:
  I2cController(bool companionPresent, std::uint8_t busyReads);
  void PowerOn();
  void Erase();
  // Carries out a command byte with the byte held in the data register and
  // returns a short description for the event list.
  std::string Command(std::uint8_t command, std::uint8_t dataByte, bool enabled, Diagnostics& diag);
  std::uint8_t ReadStatus();  // a status read as the bus sees it
  std::uint8_t PeekStatus() const;
  std::uint8_t Received() const { return received_; }
  const I2cRegisterDevice* Device(std::uint8_t address) const;

 private:
  int Find(std::uint8_t address) const;

  std::vector<I2cRegisterDevice> devices_;  // fixed at construction
  std::uint8_t busyReads_;
  int target_ = -1;  // index of the addressed device, -1 when none
  bool noAcknowledge_ = false;
  std::uint8_t received_ = 0;
  std::uint8_t busyLeft_ = 0;
};

}  // namespace emu
