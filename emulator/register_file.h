// Plain storage of the 8-bit registers 0xFB00..0xFCFF; side effects live in
// register_access.h.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/registers.h"

namespace emu {

class RegisterFile {
 public:
  RegisterFile() { PowerOn(); }
  void PowerOn();
  // Addresses outside the window read 0 and are not stored.
  std::uint8_t Get(uint32_t address) const { return reg::Contains(address) ? values_[address - reg::kFirst] : 0; }
  void Set(uint32_t address, std::uint8_t value) {
    if (reg::Contains(address)) values_[address - reg::kFirst] = value;
  }
  uint16_t Get16(uint16_t lowAddress, uint16_t highAddress) const {
    return static_cast<uint16_t>(Get(lowAddress) | (Get(highAddress) << 8));
  }

 private:
  std::array<std::uint8_t, reg::kCount> values_{};
};

}  // namespace emu
