// Reads an input of any length as a stream of values; past its end every
// value is zero, so each input decodes to something.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace usbdisp::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }
  std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::uint16_t Le16() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::uint32_t Le32() {
    const std::uint32_t low = Le16();
    return low | static_cast<std::uint32_t>(Le16()) << 16;
  }
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count, 0);
    for (std::size_t i = 0; i < count && offset_ < size_; ++i) bytes[i] = data_[offset_++];
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// Builds inputs in the same layout (seed corpora, tests).
class FuzzInputWriter {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  void Le16(std::uint16_t value) {
    Byte(static_cast<std::uint8_t>(value));
    Byte(static_cast<std::uint8_t>(value >> 8));
  }
  void Le32(std::uint32_t value) {
    Le16(static_cast<std::uint16_t>(value));
    Le16(static_cast<std::uint16_t>(value >> 16));
  }
  void Bytes(const std::vector<std::uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  const std::vector<std::uint8_t>& Data() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace usbdisp::fuzz
