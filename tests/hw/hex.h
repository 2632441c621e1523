// Byte images written as the hex strings they are documented as.
#pragma once
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace usbdisp::testing {

// "04 0C 00" -> {0x04, 0x0C, 0x00}; spaces are ignored.
inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(text);
  std::string token;
  while (in >> token) bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
  return bytes;
}

inline std::string Hex(const std::uint8_t* data, std::size_t length) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
    text += byte;
  }
  return text;
}
inline std::string Hex(const std::vector<std::uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

// The single-register write packet for address and value, as hex.
inline std::string RegisterWriteHex(std::uint16_t address, std::uint8_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "02 00 01 %02X %02X %02X", address >> 8, address & 0xFF, value);
  return text;
}

template <typename Packet>
std::vector<std::uint8_t> BytesOf(const Packet& packet) {
  return std::vector<std::uint8_t>(packet.Data(), packet.Data() + packet.Size());
}

}  // namespace usbdisp::testing
