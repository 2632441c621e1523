// Explicit little- and big-endian field access for wire bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

// Assembles single bytes, so p may be unaligned and the host's byte order does not matter: B0 FC
// gives 0xFCB0.
inline uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe24(const std::uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}
inline uint16_t ReadBe16(const std::uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBe32(const std::uint8_t* p) {
  // The casts come before the shifts because a plain byte promotes to int, and 0x80 << 24 does not
  // fit a signed 32-bit int.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void AppendLe16(std::vector<std::uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendBe16(std::vector<std::uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The mask drops higher bits: for 0x12345, LowByte gives 0x45 and HighByte 0x23.
inline std::uint8_t LowByte(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }
inline std::uint8_t HighByte(unsigned v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

}  // namespace emu
