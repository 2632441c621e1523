// The demo's 8-bit desktop: its palette, and drawing with palette indices
// one byte per pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/display_client.h"
#include "tools/demo_palette.h"
#include "tools/desktop_animation.h"
#include "tools/embedded_machine.h"

namespace tools::testing {
namespace {

TEST(DemoPalette, EveryEntryIsItsOwnNearestColourAndEntryZeroIsBlack) {
  const ColourTable& table = DemoPalette();
  EXPECT_EQ(PaletteColour(table, 0), 0x000000u);
  for (unsigned index = 0; index < kPaletteEntries; ++index) {
    const std::uint32_t rgb = PaletteColour(table, static_cast<std::uint8_t>(index));
    EXPECT_EQ(PaletteColour(table, NearestPaletteIndex(rgb)), rgb) << "entry " << index;
  }
}

TEST(DemoPalette, NearestIndexIsTheLeastDistantEntry) {
  const ColourTable& table = DemoPalette();
  const auto distance = [](std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift : {16, 8, 0}) {
      const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
      sum += d * d;
    }
    return sum;
  };
  // A lattice of colours every 7 steps, greys and near-greys among them.
  std::size_t wrong = 0;
  for (std::uint32_t r = 1; r < 256; r += 7) {
    for (std::uint32_t g = 1; g < 256; g += 7) {
      for (std::uint32_t b = 1; b < 256; b += 7) {
        const std::uint32_t rgb = r << 16 | g << 8 | b;
            int least = distance(rgb, PaletteColour(table, 0));
        for (unsigned index = 1; index < kPaletteEntries; ++index) {
          least = std::min(least, distance(rgb, PaletteColour(table, static_cast<std::uint8_t>(index))));
        }
        if (distance(rgb, PaletteColour(table, NearestPaletteIndex(rgb))) != least && wrong++ < 5) {
          ADD_FAILURE() << std::hex << rgb;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// After frames of movement the 8-bit desktop is the 32-bit one with each
// pixel replaced by its nearest palette entry: one byte per pixel, nothing
// spilled to the right of what was drawn, nothing past the buffer.
TEST(DemoDesktop, EightBitDrawingIsTheTrueColourDrawingThroughThePalette) {
  constexpr std::uint32_t kWidth = 320;
  constexpr std::uint32_t kHeight = 200;
  constexpr std::size_t kGuard = 16;
  constexpr std::uint8_t kGuardByte = 0x5A;
  std::vector<std::uint8_t> wide(std::size_t{kWidth} * kHeight * 4);
  std::vector<std::uint8_t> indexed(std::size_t{kWidth} * kHeight + kGuard, kGuardByte);
  DesktopAnimation trueColour(wide.data(), kWidth, kHeight, 32);
  DesktopAnimation eightBit(indexed.data(), kWidth, kHeight, 8);
  trueColour.DrawFirstFrame();
  eightBit.DrawFirstFrame();
  for (int frame = 0; frame < 12; ++frame) {
    trueColour.DrawNextFrame();
    eightBit.DrawNextFrame();
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) {
    const std::uint8_t* p = &wide[i * 4];
    const std::uint32_t rgb = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    if (indexed[i] != NearestPaletteIndex(rgb) && wrong++ < 5) {
      ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ")";
    }
  }
  EXPECT_EQ(wrong, 0u);
  for (std::size_t i = std::size_t{kWidth} * kHeight; i < indexed.size(); ++i) EXPECT_EQ(indexed[i], kGuardByte);
}

// The adapter wakes with an empty colour table; the client that set its mode
// again after the power-up loads its palette again too.
TEST(DemoDesktop, TheClientsColourTableIsBackAfterSleepAndWake) {
  constexpr std::uint32_t kMode1024x768x8 = 16;
  EmbeddedMachine machine(MachineConfig{});
  sim::KernelDisplayClient client(machine.Machine(), sim::ClientRole::Primary);
  ASSERT_TRUE(plat::NtSuccess(client.Connect()) && client.Register());
  ASSERT_TRUE(client.SetMode(kMode1024x768x8));
  client.LoadColorTable(DemoPalette());
  EXPECT_EQ(machine.Adapter().ColourTable(), DemoPalette());
  machine.Event(MachineEvent::Sleep);
  machine.Event(MachineEvent::Wake);
  client.WaitForReactions();
  EXPECT_EQ(machine.Adapter().ColourTable(), DemoPalette());
  machine.RemoveAdapter();
}

}  // namespace
}  // namespace tools::testing
