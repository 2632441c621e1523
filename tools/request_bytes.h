// Input records of the control codes, built byte by byte in little-endian
// order as the driver reads them.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

class RequestBytes {
 public:
  RequestBytes& Byte(std::uint32_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    return *this;
  }
  RequestBytes& Le16(std::uint32_t value) { return Byte(value).Byte(value >> 8); }
  RequestBytes& Le32(std::uint32_t value) { return Le16(value).Le16(value >> 16); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

inline std::uint32_t GetLe32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return value;
}

}  // namespace tools
