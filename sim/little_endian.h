// Little-endian reads and writes of wire fields: the shared helpers, plus
// appending forms for records built in a vector.
#pragma once
#include <cstdint>
#include <vector>

#include "public/byte_order.h"

namespace sim {

using usbdisp::GetLe16;
using usbdisp::GetLe32;
using usbdisp::PutLe16;
using usbdisp::PutLe32;

// Grows the vector and writes into the new bytes with the shared helper.
inline void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.resize(out.size() + 2);
  usbdisp::PutLe16(out.data() + out.size() - 2, value);
}
inline void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  usbdisp::PutLe32(out.data() + out.size() - 4, value);
}
inline void PutLe64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  PutLe32(out, static_cast<std::uint32_t>(value));
  PutLe32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace sim
