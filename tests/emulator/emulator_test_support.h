// Packet builders and mode rows shared by the emulator tests. Byte images are
// written out as the host sends them, independently of the emulator's code.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "emulator/adapter.h"

namespace emu::test {

using Bytes = std::vector<uint8_t>;

// Options with some fields changed: Options([](AdapterOptions& o) { o.fullSpeed = true; }).
template <class Edit>
AdapterOptions Options(Edit edit) {
  // Fields the edit leaves alone keep their defaults, and the edit runs before this returns.
  AdapterOptions options;
  edit(options);
  return options;
}

// USB endpoint addresses: bit 7 set means towards the host, so 0x81 is IN endpoint 1 while 0x03
// and 0x02 are OUT endpoints.
inline constexpr uint8_t kCommandPipe = 0x03;
inline constexpr uint8_t kDataPipe = 0x02;
inline constexpr uint8_t kReplyPipe = 0x81;

inline BulkResult Command(Adapter& a, const Bytes& packet) { return a.BulkOut(kCommandPipe, packet.data(), packet.size()); }
inline BulkResult Data(Adapter& a, const Bytes& bytes) { return a.BulkOut(kDataPipe, bytes.data(), bytes.size()); }

inline Bytes Reply(Adapter& a, size_t capacity = 4096) {
  Bytes buffer(capacity);
  const BulkResult r = a.BulkIn(kReplyPipe, buffer.data(), buffer.size());
  // Trims the buffer to what arrived. A failed transfer gives an empty vector, just as a reply of
  // zero length does.
  buffer.resize(r.status == BulkStatus::Ok ? r.length : 0);
  return buffer;
}

// 02 00 01 hi lo value
inline Bytes WritePacket(uint16_t address, uint8_t value) {
  return {0x02, 0x00, 0x01, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), value};
}
// 05 lo hi
inline Bytes ReadPacket(uint16_t address) {
  // The low byte goes first here, unlike in WritePacket: 0xFC32 is sent as 32 FC for a read and FC
  // 32 for a write.
  return {0x05, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
}
inline void WriteReg(Adapter& a, uint16_t address, uint8_t value) { Command(a, WritePacket(address, value)); }
inline uint8_t ReadReg(Adapter& a, uint16_t address) {
  Command(a, ReadPacket(address));
  const Bytes r = Reply(a);
  EXPECT_EQ(r.size(), 1u) << "read of " << address;
  // An empty reply yields 0 after recording a failure, so the caller carries on with a value the
  // adapter did not send.
  return r.empty() ? 0 : r[0];
}

// 04 count-lo count-hi (low address, value) pairs
inline Bytes BlockPacket(std::initializer_list<std::pair<uint8_t, uint8_t>> pairs) {
  // The count is in bytes, not pairs: two pairs give 4. Pairs keep their order, so one register
  // can be written twice in a block.
  const size_t n = pairs.size() * 2;
  Bytes p{0x04, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  for (const auto& [low, value] : pairs) {
    p.push_back(low);
    p.push_back(value);
  }
  return p;
}

// Source and destination sizes are separate, and byteCount covers the source pixels that follow
// the header. Designated initializers must follow the order of these fields.
struct RectSpec {
  uint32_t address;
  uint16_t sw, sh, dw, dh;
  // 0x4000 is a scale of 1, so a rectangle that leaves these out is copied one to one.
  uint16_t hs = 0x4000, vs = 0x4000;
  uint8_t format = 0x00;
  uint32_t byteCount;
};
inline Bytes RectHeader(const RectSpec& r) {
  auto le16 = [](Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  // The header comes to 21 bytes. Address and byte count carry 24 bits each, low byte first: 640 x
  // 480 x 3 = 921600 = 0x0E1000 goes out as 00 10 0E.
  Bytes h{0x11, static_cast<uint8_t>(r.address), static_cast<uint8_t>(r.address >> 8),
          static_cast<uint8_t>(r.address >> 16), 0x00};
  le16(h, r.sw);
  le16(h, r.sh);
  le16(h, r.dw);
  le16(h, r.dh);
  le16(h, r.hs);
  le16(h, r.vs);
  h.push_back(r.format);
  h.push_back(static_cast<uint8_t>(r.byteCount));
  h.push_back(static_cast<uint8_t>(r.byteCount >> 8));
  h.push_back(static_cast<uint8_t>(r.byteCount >> 16));
  return h;
}

// One row of the mode timing table, with the figures it must decode to.
struct TimingRow {
  const char* name;
  // The rows below are filled by position, so f5 after f7, and ce and cf ahead of c8, must stay in
  // this order.
  uint8_t f3, f4, f6, f7, f5;
  uint8_t c4, c5, c6, c7, ce, cf, c8, c9, ca, cb, cc, cd, sync;
  double pixelClockMHz;
  // Clock divided by the totals: for 640x480 the pairs ce/cf and cc/cd hold 799 and 524, and 25.2
  // MHz / (800 x 525) = 60 Hz.
  double frameRateHz;
};

inline Bytes ClockBlock(const TimingRow& r) {
  return {0x04, 0x0C, 0x00, 0xF3, r.f3, 0xF4, r.f4, 0xF6, r.f6, 0xF7, r.f7, 0xF5, r.f5, 0x4B, 0x07};
}
inline Bytes TimingBlock(const TimingRow& r) {
  // 0x26 is 38 bytes, or 19 pairs. Adding or dropping a pair means changing this count by 2.
  // Registers 0x28 and 0x59 are each written with 1 and then 0, so their order counts.
  return {0x04, 0x26, 0x00, 0x28, 0x01, 0x28, 0x00, 0x32, 0x00, 0x59, 0x01, 0x59, 0x00, 0x34, 0x00,
          0xC4, r.c4, 0xC5, r.c5, 0xC6, r.c6, 0xC7, r.c7, 0xCE, r.ce, 0xCF, r.cf,
          0xC8, r.c8, 0xC9, r.c9, 0xCA, r.ca, 0xCB, r.cb, 0xCC, r.cc, 0xCD, r.cd, 0x6F, r.sync};
}

inline constexpr TimingRow kRow640x480at60 = {"640x480_60", 0x01, 0x01, 0x0A, 0x15, 0x00, 0x7F, 0x02, 0x2C, 0x5F,
                                              0x1F, 0x03, 0xDF, 0x01, 0x20, 0x01, 0x0C, 0x02, 0x03, 25.2, 60.00};
inline constexpr TimingRow kRow1024x768at60 = {"1024x768_60", 0x0C, 0x0D, 0x01, 0x05, 0x00, 0xFF, 0x03, 0x9D, 0x87,
                                               0x3F, 0x05, 0xFF, 0x02, 0x1C, 0x05, 0x25, 0x03, 0x03, 65, 60.00};
// 1376 active pixels, while the mode set gives the frame a width of 1366.
inline constexpr TimingRow kRow1366x768at60 = {"1366x768_60", 0x10, 0x27, 0x01, 0x03, 0x00, 0x5F, 0x05, 0xD5, 0xB7,
                                               0x0D, 0x07, 0xFF, 0x02, 0x1C, 0x05, 0x25, 0x03, 0x00, 87.75, 60.28};

// What a mode set sends for a frame of width x height: stop, clock and
// timing, frame format, overlay buffer addresses, then scan-out on.
inline void ProgramMode(Adapter& a, const TimingRow& row, uint16_t width, uint16_t height, bool eightBit) {
  WriteReg(a, 0xFCB0, 0x20);
  WriteReg(a, 0xFC4B, 0x02);
  Command(a, ClockBlock(row));
  Command(a, TimingBlock(row));
  const uint8_t format = eightBit ? 0x04 : 0x00;
  // Width and height are split into low and high bytes: 1366 = 0x0556 puts 0x56 in 0x36 and 0x05
  // in 0x37.
  Command(a, BlockPacket({{0x40, 0x00}, {0x41, 0x40}, {0x42, 0x00}, {0x43, 0x40},
                          {0x36, static_cast<uint8_t>(width)}, {0x37, static_cast<uint8_t>(width >> 8)},
                          {0x38, static_cast<uint8_t>(height)}, {0x39, static_cast<uint8_t>(height >> 8)},
                          {0x34, format}}));
  WriteReg(a, 0xFC32, eightBit ? 0x02 : 0x00);
  // A quarter of the frame's size at 3 bytes a pixel: 640 x 480 gives 230400 for A and 460800 for
  // B.
  const uint32_t bufferA = uint32_t{width} * height * 3 / 4;
  const uint32_t bufferB = 2 * bufferA;
  // Here the count, 8, is of three-byte entries: address high, address low, value. Both buffers go
  // through 0xFB62 to 0xFB64, so the write to 0xFB65 must come before each set of three.
  Command(a, {0x22, 0x08, 0xFB, 0x65, 0x01, 0xFB, 0x62, static_cast<uint8_t>(bufferA),
              0xFB, 0x63, static_cast<uint8_t>(bufferA >> 8), 0xFB, 0x64, static_cast<uint8_t>(bufferA >> 16),
              0xFB, 0x65, 0x02, 0xFB, 0x62, static_cast<uint8_t>(bufferB),
              0xFB, 0x63, static_cast<uint8_t>(bufferB >> 8), 0xFB, 0x64, static_cast<uint8_t>(bufferB >> 16)});
  WriteReg(a, 0xFB65, 0x11);
  WriteReg(a, 0xFB60, 0x00);
  // Comes last, so that scan-out starts with clock, timing, format and buffers already in place.
  WriteReg(a, 0xFCB0, 0x09);
}

inline std::string TempPath(const std::string& name) {
  // The process id keeps test processes running side by side apart; within one process, equal
  // names give the same path.
  return ::testing::TempDir() + "emu_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace emu::test
