// Reads little-endian fields of a wire record in order and refuses to read
// past its end.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "sim/little_endian.h"
#include "tools/control_protocol.h"

namespace tools::protocol {

// Keeps a view of the record and the bare pointer to its name, so both must outlive the cursor.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}
  std::uint8_t U8() { return *Take(1); }
  std::uint16_t U16() { return sim::GetLe16(Take(2)); }
  std::uint32_t U32() { return sim::GetLe32(Take(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::uint64_t U64() {
    // Read in a statement of its own because the operands of | have no fixed order. Bytes 01 00 00
    // 00 02 00 00 00 give 0x200000001.
    const std::uint64_t low = U32();
    return low | std::uint64_t{U32()} << 32;
  }
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::uint8_t* start = Take(count);
    return std::vector<std::uint8_t>(start, start + count);
  }
  // Points into the record itself, where Bytes makes a copy.
  std::span<const std::uint8_t> View(std::size_t count) { return {Take(count), count}; }
  std::size_t Left() const { return bytes_.size() - at_; }

 private:
  const std::uint8_t* Take(std::size_t count) {
    // Comparing with what is left avoids a sum that could wrap. In a 6-byte record, a second U32
    // finds 2 bytes left and reports that 8 are needed.
    if (count > Left()) {
      throw ProtocolError(fmt::format("{} is truncated: it has {} bytes, its fields need {}", what_, bytes_.size(),
                                      at_ + count));
    }
    const std::uint8_t* start = bytes_.data() + at_;
    at_ += count;
    return start;
  }

  std::span<const std::uint8_t> bytes_;
  const char* what_;
  std::size_t at_ = 0;
};

}  // namespace tools::protocol
