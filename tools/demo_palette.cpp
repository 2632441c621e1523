/*
 * Builds the 256-entry table at compile time and maps colours to its entries and back. The nearest
 * entry is found by arithmetic rather than by searching the table, so the lookup depends on the
 * same cube steps and grey formula that the builder uses: change one and the other must follow.
 */
#include "tools/demo_palette.h"

#include <algorithm>

namespace tools {
namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 255 / (kCubeLevels - 1);  // 51
constexpr int kCubeEntries = kCubeLevels * kCubeLevels * kCubeLevels;
constexpr int kGreys = static_cast<int>(kPaletteEntries) - kCubeEntries;  // 40

// Rounds 255 (k + 1) / 41, which leaves out black and white because the cube has them: k = 0 gives
// 6 and k = 39 gives 249.
constexpr int GreyLevel(int k) { return (255 * (k + 1) + (kGreys + 1) / 2) / (kGreys + 1); }

constexpr ColourTable BuildPalette() {
  ColourTable table{};
  const auto put = [&table](int index, int r, int g, int b) {
    table[index] = static_cast<std::uint8_t>(r);
    table[kPaletteEntries + index] = static_cast<std::uint8_t>(g);
    table[2 * kPaletteEntries + index] = static_cast<std::uint8_t>(b);
  };
  for (int r = 0; r < kCubeLevels; ++r) {
    for (int g = 0; g < kCubeLevels; ++g) {
      for (int b = 0; b < kCubeLevels; ++b) put(36 * r + 6 * g + b, r * kCubeStep, g * kCubeStep, b * kCubeStep);
    }
  }
  for (int k = 0; k < kGreys; ++k) put(kCubeEntries + k, GreyLevel(k), GreyLevel(k), GreyLevel(k));
  return table;
}

constexpr ColourTable kPalette = BuildPalette();

int Square(int v) { return v * v; }

}  // namespace

const ColourTable& DemoPalette() { return kPalette; }

std::uint32_t PaletteColour(const ColourTable& table, std::uint8_t index) {
  return std::uint32_t{table[index]} << 16 | std::uint32_t{table[kPaletteEntries + index]} << 8 |
         table[2 * kPaletteEntries + index];
}

// For 0x808080 each component rounds to cube level 3 (153), entry 129 at distance 1875. The guess
// is grey 19, so greys 18 to 21 are tried, and grey 20 (131) wins at distance 27: entry 236.
std::uint8_t NearestPaletteIndex(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF);
  const int g = static_cast<int>(rgb >> 8 & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  // The cube's nearest point rounds each component on its own.
  const int lr = (r + kCubeStep / 2) / kCubeStep;
  const int lg = (g + kCubeStep / 2) / kCubeStep;
  const int lb = (b + kCubeStep / 2) / kCubeStep;
  int best = 36 * lr + 6 * lg + lb;
  int bestDistance = Square(r - lr * kCubeStep) + Square(g - lg * kCubeStep) + Square(b - lb * kCubeStep);
  // The nearest grey is the one nearest the components' mean; look on both
  // sides of the rounded guess.
  const int guess = (r + g + b) * (kGreys + 1) / (3 * 255) - 1;
  // The clamps keep the range valid at both ends: black guesses -1 and tries greys 0 and 1, white
  // guesses 40 and tries only 39.
  for (int k = std::max(guess - 1, 0); k <= std::min(guess + 2, kGreys - 1); ++k) {
    const int v = GreyLevel(k);
    const int distance = Square(r - v) + Square(g - v) + Square(b - v);
    if (distance < bestDistance) {
      best = kCubeEntries + k;
      bestDistance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace tools
