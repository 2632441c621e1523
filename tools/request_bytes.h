// Input records of the control codes: a record of the size its layout in
// public/control_requests.h gives, zero where nothing is put, each field put
// little-endian at its named offset, as the driver reads it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "public/byte_order.h"
#include "public/control_requests.h"

namespace tools {

class RequestBytes {
 public:
  explicit RequestBytes(std::size_t size) : bytes_(size, 0) {}
  RequestBytes& Byte(std::size_t offset, std::uint32_t value) {
    At(offset, 1)[0] = static_cast<std::uint8_t>(value);
    return *this;
  }
  RequestBytes& Le16(std::size_t offset, std::uint32_t value) {
    usbdisp::PutLe16(At(offset, 2), value);
    return *this;
  }
  RequestBytes& Le32(std::size_t offset, std::uint32_t value) {
    usbdisp::PutLe32(At(offset, 4), value);
    return *this;
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  // A field past the record's end is a mistake in the caller's layout.
  std::uint8_t* At(std::size_t offset, std::size_t width) {
    if (offset + width > bytes_.size()) throw std::logic_error("request field past the end of its record");
    return bytes_.data() + offset;
  }

  std::vector<std::uint8_t> bytes_;
};

// The input of the codes that take one 32-bit value.
inline std::vector<std::uint8_t> ValueRequest(std::uint32_t value) {
  return RequestBytes(usbdisp::kControlValueSize).Le32(0, value).Bytes();
}

inline std::uint32_t GetLe32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return value;
}

}  // namespace tools
