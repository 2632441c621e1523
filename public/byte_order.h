// Explicit byte-order helpers for wire records and request layouts, shared
// by the driver, the simulated machine and the tools.
#pragma once
#include <cstdint>

namespace usbdisp {

// The casts drop bits above the field, so 0x12345 is stored as 45 23. Writing single bytes also
// lets out be unaligned.
inline void PutLe16(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}
// Bytes 0 and 1 come from PutLe16, which ignores the higher bits; bits 24 to 31 are lost here.
inline void PutLe24(std::uint8_t* out, std::uint32_t value) {
  PutLe16(out, value);
  out[2] = static_cast<std::uint8_t>(value >> 16);
}
inline void PutLe32(std::uint8_t* out, std::uint32_t value) {
  PutLe24(out, value);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}
inline void PutBe16(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}
// High half first: 0x11223344 becomes 11 22 33 44. The second call can pass the whole value
// because PutBe16 keeps its low 16 bits.
inline void PutBe32(std::uint8_t* out, std::uint32_t value) {
  PutBe16(out, value >> 16);
  PutBe16(out + 2, value);
}
inline std::uint16_t GetLe16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}
// Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
inline std::uint32_t GetLe32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}
inline std::uint16_t GetBe16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] << 8 | in[1]);
}

}  // namespace usbdisp
