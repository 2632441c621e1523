// Time a bulk transfer takes on the bus at its best: USB 2.0 high speed
// carries at most 13 packets of 512 bytes per 125 us microframe, full
// speed 19 packets of 64 bytes per 1 ms frame. Used for reports only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

inline constexpr uint64_t kHighSpeedPacketNs = 125000 / 13;
inline constexpr uint64_t kFullSpeedPacketNs = 1000000 / 19;

inline uint64_t BulkTransferTimeNs(size_t bytes, uint16_t maxPacket, bool fullSpeed) {
  const uint64_t packets = bytes == 0 ? 1 : (bytes + maxPacket - 1) / maxPacket;
  return packets * (fullSpeed ? kFullSpeedPacketNs : kHighSpeedPacketNs);
}

}  // namespace emu
