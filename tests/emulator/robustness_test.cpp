// Random packets and streams (fixed seed, bounded): the adapter keeps going,
// counts what it rejects, and its inspection stays usable. Run under
// AddressSanitizer to catch any write outside its memories.
#include <numeric>
#include <random>

#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

// Three in four non-empty command packets take their first byte from this list; the rest keep a
// random one.
constexpr uint8_t kOpcodes[] = {0x02, 0x04, 0x05, 0x0A, 0x22, 0x23, 0x24, 0x25, 0x26, 0x90, 0x11, 0x77};
constexpr uint8_t kFormats[] = {0x00, 0x04, 0x0E, 0x8A, 0x08, 0x96};

// Every draw comes from one engine, so a packet depends on the seed and on all draws before it.
// Adding or removing a draw changes all later traffic.
class Fuzzer {
 public:
  explicit Fuzzer(uint32_t seed) : rng_(seed) {}
  // Gives 0 to n-1; n must not be zero, since the remainder would be undefined.
  unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  uint8_t Byte() { return static_cast<uint8_t>(rng_()); }

  Bytes CommandPacket() {
    Bytes p(Below(40));
    for (auto& b : p) b = Byte();
    if (!p.empty() && Below(4) != 0) p[0] = kOpcodes[Below(sizeof kOpcodes)];
    // Half of the longer packets with opcode 0x02 become well-formed writes to registers 0xFB00 to
    // 0xFD1F.
    if (p.size() > 1 && Below(2) == 0 && p[0] == 0x02) p = WritePacket(static_cast<uint16_t>(0xFB00 + Below(0x220)), Byte());
    // One packet in twenty is cut or padded to 0 to 899 bytes; the padding repeats a single random
    // byte.
    if (Below(20) == 0) p.resize(Below(900), Byte());
    return p;
  }

  // A header with plausible but random fields, then some of its pixels.
  Bytes DataChunk() {
    if (Below(5) == 0) {
      Bytes noise(Below(64));
      for (auto& b : noise) b = Byte();
      return noise;
    }
    RectSpec r{};
    r.address = rng_() & 0xFFFFFF;
    r.sw = static_cast<uint16_t>(Below(40));
    r.sh = static_cast<uint16_t>(Below(40));
    r.dw = static_cast<uint16_t>(Below(2) ? r.sw : Below(3000));
    r.dh = static_cast<uint16_t>(Below(2) ? r.sh : Below(3000));
    r.hs = static_cast<uint16_t>(Below(2) ? 0x4000 : rng_());
    r.vs = static_cast<uint16_t>(Below(2) ? 0x4000 : rng_());
    r.format = kFormats[Below(sizeof kFormats)];
    // Drawn independently of the rectangle's size and of the bytes appended below, so the stream
    // may hold too few or too many pixels.
    r.byteCount = Below(4000);
    Bytes chunk = RectHeader(r);
    chunk.resize(chunk.size() + Below(5000), Byte());
    return chunk;
  }

 private:
  std::mt19937 rng_;
};

TEST(Robustness, RandomTrafficIsCountedNeverFatal) {
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, 640, 480, false);
  Fuzzer fuzz(20240611);
  for (int round = 0; round < 3000; ++round) {
    switch (fuzz.Below(4)) {
      case 0:
      case 1: Command(adapter, fuzz.CommandPacket()); break;
      case 2: {
        const Bytes chunk = fuzz.DataChunk();
        // Split the chunk at a random point, as a bus may.
        const size_t cut = chunk.empty() ? 0 : fuzz.Below(static_cast<unsigned>(chunk.size()));
        // The cut lies between 0 and size-1, so the first transfer may be empty.
        adapter.BulkOut(kDataPipe, chunk.data(), cut);
        adapter.BulkOut(kDataPipe, chunk.data() + cut, chunk.size() - cut);
        break;
      }
      default: Reply(adapter, fuzz.Below(600)); break;
    }
    if (round % 500 == 0) {
      adapter.ScanOut();
      adapter.TakeEvents();
    }
    if (round == 1500) adapter.PowerDown();
  }
  const auto counters = adapter.GetCounters();
  EXPECT_GT(counters.protocolErrors, 0u);
  // Each protocol error must be counted under exactly one fault kind.
  EXPECT_EQ(counters.protocolErrors, std::accumulate(counters.faults.begin(), counters.faults.end(), uint64_t{0}));
  EXPECT_LE(adapter.PendingReplies(), 64u);
  // Frame memory ends at 0xFFFFFF: ten bytes asked for there are clipped to one, and a read
  // starting beyond gives none.
  EXPECT_EQ(adapter.FrameMemory(0xFFFFFF, 10).size(), 1u);
  EXPECT_TRUE(adapter.FrameMemory(0x1000000, 10).empty());

  // It still works as an adapter afterwards.
  adapter.PowerDown();
  WriteReg(adapter, 0xFC6A, 0x0A);
  EXPECT_EQ(ReadReg(adapter, 0xFC6A), 0x0A);
}

TEST(Robustness, NullBuffersAreEmptyTransfers) {
  Adapter adapter;
  EXPECT_EQ(adapter.BulkOut(kCommandPipe, nullptr, 100).length, 0u);
  EXPECT_EQ(adapter.BulkOut(kDataPipe, nullptr, 100).length, 0u);
  // Queues a reply, so the zero length below comes from the null buffer and not from an empty
  // queue.
  Command(adapter, ReadPacket(0xFC6A));
  EXPECT_EQ(adapter.BulkIn(kReplyPipe, nullptr, 100).length, 0u);
}

}  // namespace
}  // namespace emu::test
