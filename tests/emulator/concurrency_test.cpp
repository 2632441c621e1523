// The bus thread feeds the adapter while the test thread inspects it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

// Runs a painting thread and an inspecting thread on one Adapter at the same time. The first test
// discards what it reads on the way and checks the final state; the second gathers damage
// rectangles and checks that no painted pixel is missing from them. In both, the painter sets an
// atomic flag at its end, the inspector polls until the flag or a deadline, and the join comes
// before the final checks, so these see a finished picture.
TEST(Concurrency, BusThreadAndInspectorShareTheAdapter) {
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, 640, 480, false);
  std::atomic<bool> done{false};
  constexpr int kRounds = 200;
  std::thread bus([&] {
    for (int i = 0; i < kRounds; ++i) {
      WriteReg(adapter, 0xFC6A, static_cast<uint8_t>(i));
      Bytes rect = RectHeader({.address = static_cast<uint32_t>(i * 3), .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
      // Header and pixel go as two transfers, so the inspector can get in between them; the
      // half-received rectangle must survive that.
      Data(adapter, rect);
      const Bytes pixel{static_cast<uint8_t>(i), 1, 2};
      Data(adapter, pixel);
    }
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int inspections = 0;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    (void)adapter.Register(0xFC6A);
    (void)adapter.FrameMemory(0, 30);
    (void)adapter.GetCounters();
    (void)adapter.TakeEvents();
    if (++inspections % 50 == 0) (void)adapter.ScanOut();
  }
  bus.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(adapter.Register(0xFC6A), static_cast<uint8_t>(kRounds - 1));
  EXPECT_EQ(adapter.FrameMemory((kRounds - 1) * 3, 3), (Bytes{static_cast<uint8_t>(kRounds - 1), 1, 2}));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

// A viewer taking damage while the bus paints: what it took, with a last
// take after the bus stopped, covers every painted pixel.
TEST(Concurrency, ViewerTakingDamageMissesNoPaintedPixel) {
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, 640, 480, false);
  // Setting the mode marks the whole picture as damaged. Left in place, that one rectangle would
  // cover all pixels and the test would prove nothing.
  adapter.TakeDamage();
  std::atomic<bool> done{false};
  constexpr unsigned kPixels = 400;  // along a diagonal, one per rectangle
  std::thread bus([&] {
    for (unsigned i = 0; i < kPixels; ++i) {
      // Pixel (i, i) of a 640-pixel line: i = 2 gives (1280 + 2) * 3 = 3846. With i below 400 it
      // stays inside the 480 lines.
      Bytes rect = RectHeader({.address = (i * 640 + i) * 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
      rect.insert(rect.end(), 3, 0x7F);
      Data(adapter, rect);
    }
    done = true;
  });
  std::vector<DamageRect> taken;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    for (const DamageRect& r : adapter.TakeDamage()) taken.push_back(r);
  }
  bus.join();
  ASSERT_TRUE(done);
  for (const DamageRect& r : adapter.TakeDamage()) taken.push_back(r);
  for (unsigned i = 0; i < kPixels; ++i) {
    const bool covered = std::any_of(taken.begin(), taken.end(), [&](const DamageRect& r) {
      return i >= r.x && i < r.x + r.width && i >= r.y && i < r.y + r.height;
    });
    EXPECT_TRUE(covered) << "pixel " << i;
  }
}

}  // namespace
}  // namespace emu::test
