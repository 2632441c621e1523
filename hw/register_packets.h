// Builders for the two multi-register commands: the register-block write
// (page 0xFC, low address byte and value per register) and the register-list
// write (full address and value per register). Both have a fixed number of
// registers known where they are built, so they live on the stack.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "hw/registers.h"
#include "public/byte_order.h"
#include "transport/command_protocol.h"

namespace usbdisp {

constexpr std::size_t kRegisterBlockHeaderSize = 3;  // opcode, 16-bit data count
constexpr std::size_t kRegisterListHeaderSize = 2;   // opcode, register count

// A packet of a header and a fixed number of equal-sized register entries.
// An entry that does not fit, or that its builder refuses, marks the packet
// so that it never counts as complete.
template <std::size_t kHeader, std::size_t kEntry, std::size_t kRegisters>
class RegisterPacket {
 public:
  static constexpr std::size_t kSize = kHeader + kEntry * kRegisters;

  [[nodiscard]] bool Complete() const { return !rejected_ && count_ == kRegisters; }
  const std::uint8_t* Data() const { return bytes_.data(); }
  static constexpr std::uint32_t Size() { return static_cast<std::uint32_t>(kSize); }

 protected:
  // The next entry's bytes, or null when the packet is full.
  std::uint8_t* NextEntry() {
    if (count_ >= kRegisters) {
      rejected_ = true;
      return nullptr;
    }
    return &bytes_[kHeader + kEntry * count_++];
  }
  void Reject() { rejected_ = true; }

  std::array<std::uint8_t, kSize> bytes_{};

 private:
  std::size_t count_ = 0;
  bool rejected_ = false;
};

template <std::size_t kRegisters>
class RegisterBlockWrite : public RegisterPacket<kRegisterBlockHeaderSize, 2, kRegisters> {
 public:
  RegisterBlockWrite() {
    this->bytes_[0] = kOpRegisterBlockWrite;
    PutLe16(&this->bytes_[1], 2 * kRegisters);
  }

  // Appends one register of page 0xFC: its low address byte and the value.
  void Add(std::uint16_t address, std::uint8_t value) {
    if ((address & hwreg::kPageMask) != hwreg::kBlockPage) {
      this->Reject();
      return;
    }
    if (std::uint8_t* pair = this->NextEntry()) {
      pair[0] = static_cast<std::uint8_t>(address);
      pair[1] = value;
    }
  }
};

template <std::size_t kRegisters>
class RegisterListWrite : public RegisterPacket<kRegisterListHeaderSize, 3, kRegisters> {
  static_assert(kRegisters <= 0xFF, "the register count is one byte");

 public:
  RegisterListWrite() {
    this->bytes_[0] = kOpRegisterListWrite;
    this->bytes_[1] = static_cast<std::uint8_t>(kRegisters);
  }

  // Appends one register: its full address, high byte first, and the value.
  void Add(std::uint16_t address, std::uint8_t value) {
    if (std::uint8_t* triple = this->NextEntry()) {
      PutBe16(triple, address);
      triple[2] = value;
    }
  }
};

}  // namespace usbdisp
