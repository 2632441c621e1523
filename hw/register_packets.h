// Builders for the two multi-register commands: the register-block write
// (page 0xFC, low address byte and value per register) and the register-list
// write (full address and value per register). Both have a fixed number of
// registers known where they are built, so they live on the stack.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "hw/registers.h"
#include "transport/byte_order.h"
#include "transport/command_protocol.h"

namespace usbdisp {

constexpr std::size_t kRegisterBlockHeaderSize = 3;  // opcode, 16-bit data count
constexpr std::size_t kRegisterListHeaderSize = 2;   // opcode, register count

template <std::size_t kRegisters>
class RegisterBlockWrite {
 public:
  static constexpr std::size_t kSize = kRegisterBlockHeaderSize + 2 * kRegisters;

  RegisterBlockWrite() {
    bytes_[0] = kOpRegisterBlockWrite;
    PutLe16(&bytes_[1], 2 * kRegisters);
  }

  // Appends one register; an address outside page 0xFC or a pair beyond the
  // block's size is not added, and the block then never counts as complete.
  void Add(std::uint16_t address, std::uint8_t value) {
    if ((address & hwreg::kPageMask) != hwreg::kBlockPage || count_ >= kRegisters) {
      rejected_ = true;
      return;
    }
    std::uint8_t* pair = &bytes_[kRegisterBlockHeaderSize + 2 * count_];
    pair[0] = static_cast<std::uint8_t>(address);  // the low byte
    pair[1] = value;
    ++count_;
  }

  bool Complete() const { return !rejected_ && count_ == kRegisters; }
  const std::uint8_t* Data() const { return bytes_.data(); }
  static constexpr std::uint32_t Size() { return static_cast<std::uint32_t>(kSize); }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
  std::size_t count_ = 0;
  bool rejected_ = false;
};

template <std::size_t kRegisters>
class RegisterListWrite {
  static_assert(kRegisters <= 0xFF, "the register count is one byte");

 public:
  static constexpr std::size_t kSize = kRegisterListHeaderSize + 3 * kRegisters;

  RegisterListWrite() {
    bytes_[0] = kOpRegisterListWrite;
    bytes_[1] = static_cast<std::uint8_t>(kRegisters);
  }

  void Add(std::uint16_t address, std::uint8_t value) {
    if (count_ >= kRegisters) {
      rejected_ = true;
      return;
    }
    std::uint8_t* triple = &bytes_[kRegisterListHeaderSize + 3 * count_];
    PutBe16(triple, address);  // high byte first
    triple[2] = value;
    ++count_;
  }

  bool Complete() const { return !rejected_ && count_ == kRegisters; }
  const std::uint8_t* Data() const { return bytes_.data(); }
  static constexpr std::uint32_t Size() { return static_cast<std::uint32_t>(kSize); }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
  std::size_t count_ = 0;
  bool rejected_ = false;
};

}  // namespace usbdisp
