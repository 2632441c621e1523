// Which ModeNumbers name a mode, and the geometry each one records.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hw/mode_catalogue.h"

namespace usbdisp {
namespace {

// LookupMode is compared with a catalogue laid out differently, by size and depth instead of by
// number. ExpectedCatalogue turns that table into a map from ModeNumber to geometry, and the tests
// look numbers up on a DeviceExtension prefilled with sentinel values. An accepted number must
// fill all six mode fields; a refused one must leave all six as they were, so a caller keeps the
// mode it had. A bare extension is enough for this, with no machine or adapter behind it.
constexpr int kNone = -1;

// The catalogue as a list of sizes, each with its ModeNumber for 8, 16, 24
// and 32 bits per pixel (kNone where that depth has no number).
struct CatalogueRow {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  // Width of the frame in adapter memory, expected in ModeWidth, while width is expected in
  // VisibleWidth. The two differ only for 1400x1050, whose frame is 1408 wide.
  std::uint32_t frameWidth;
  // Runs in step with kDepthRows: index 0 is 8 bits, 1 is 16, 2 is 24 and 3 is 32. Reordering one
  // without the other would pair numbers with the wrong depth.
  std::array<int, 4> modeByDepth;
};

constexpr CatalogueRow kCatalogue[] = {
    {"640x480@60", 640, 480, 640, {0, 2, 4, 6}},
    {"640x480@75", 640, 480, 640, {1, 3, 5, 7}},
    {"800x600@60", 800, 600, 800, {8, 10, 12, 14}},
    {"800x600@75", 800, 600, 800, {9, 11, 13, 15}},
    {"1024x768@60", 1024, 768, 1024, {16, 18, 20, 22}},
    {"1024x768@75", 1024, 768, 1024, {17, 19, 21, 23}},
    {"1280x1024@60", 1280, 1024, 1280, {24, 26, 27, 28}},
    {"1280x1024@75", 1280, 1024, 1280, {25, kNone, kNone, 31}},
    {"320x240", 320, 240, 320, {32, 33, kNone, 35}},
    {"800x480", 800, 480, 800, {36, 37, kNone, 39}},
    {"1152x864", 1152, 864, 1152, {40, 41, kNone, 43}},
    {"1280x720", 1280, 720, 1280, {44, 45, kNone, 47}},
    {"1280x800", 1280, 800, 1280, {48, 49, kNone, 51}},
    {"1280x768", 1280, 768, 1280, {52, 53, kNone, 55}},
    {"1280x960", 1280, 960, 1280, {56, 57, kNone, 59}},
    {"1360x768", 1360, 768, 1360, {60, 61, kNone, 63}},
    {"1366x768", 1366, 768, 1366, {64, 65, kNone, 67}},
    {"1400x1050", 1400, 1050, 1408, {68, 69, kNone, 71}},
    {"1440x900", 1440, 900, 1440, {72, 73, kNone, 75}},
    {"1600x1200", 1600, 1200, 1600, {76, 77, kNone, 79}},
    {"1680x1050", 1680, 1050, 1680, {80, 81, kNone, 83}},
    {"1920x1080", 1920, 1080, 1920, {84, 85, kNone, 87}},
    {"1920x1200", 1920, 1200, 1920, {88, 89, kNone, 91}},
    {"1600x900", 1600, 900, 1600, {92, 93, kNone, 95}},
};

struct DepthRow {
  std::uint32_t bitsPerPixel;
  std::uint32_t pixelFormat;
};
constexpr DepthRow kDepthRows[] = {{8, 5}, {16, 3}, {24, 6}, {32, 2}};

struct Expected {
  const char* name;
  ModeGeometry geometry;
};

// Gaps become missing keys: 1366x768 with {64, 65, kNone, 67} adds three entries and nothing for
// 66, which the tests then expect to be refused.
std::map<std::uint32_t, Expected> ExpectedCatalogue() {
  std::map<std::uint32_t, Expected> modes;
  for (const CatalogueRow& row : kCatalogue) {
    for (std::size_t d = 0; d < 4; ++d) {
      if (row.modeByDepth[d] == kNone) continue;
      const auto number = static_cast<std::uint32_t>(row.modeByDepth[d]);
      // This check is not fatal: a number listed twice is reported, and the later row then
      // replaces the earlier one in the map.
      EXPECT_EQ(modes.count(number), 0u) << "ModeNumber " << number << " listed twice";
      // The order is pixel format, depth, visible width and height, then frame width and height.
      // Mode 71 becomes {2, 32, 1400, 1050, 1408, 1050}; the height is used twice because only
      // widths differ between frame and visible area.
      modes[number] = Expected{row.name,
                               {kDepthRows[d].pixelFormat, kDepthRows[d].bitsPerPixel, row.width, row.height,
                                row.frameWidth, row.height}};
    }
  }
  return modes;
}

// Distinct values in every mode field, so a field LookupMode wrongly writes
// shows.
constexpr ModeGeometry kSentinel = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};

// Each lookup needs a new extension: a successful one overwrites the sentinels, and a later
// refusal could then no longer be checked against them.
std::unique_ptr<DeviceExtension> ExtensionWithSentinel() {
  auto extension = std::make_unique<DeviceExtension>();
  extension->PixelFormat = kSentinel.PixelFormat;
  extension->BitsPerPixel = kSentinel.BitsPerPixel;
  extension->VisibleWidth = kSentinel.VisibleWidth;
  extension->VisibleHeight = kSentinel.VisibleHeight;
  extension->ModeWidth = kSentinel.ModeWidth;
  extension->ModeHeight = kSentinel.ModeHeight;
  return extension;
}

// EXPECT rather than ASSERT lets one run report every field that differs, with the context naming
// the ModeNumber or case.
void ExpectFields(const DeviceExtension& extension, const ModeGeometry& geometry, const std::string& context) {
  EXPECT_EQ(extension.PixelFormat, geometry.PixelFormat) << context;
  EXPECT_EQ(extension.BitsPerPixel, geometry.BitsPerPixel) << context;
  EXPECT_EQ(extension.VisibleWidth, geometry.VisibleWidth) << context;
  EXPECT_EQ(extension.VisibleHeight, geometry.VisibleHeight) << context;
  EXPECT_EQ(extension.ModeWidth, geometry.ModeWidth) << context;
  EXPECT_EQ(extension.ModeHeight, geometry.ModeHeight) << context;
}

TEST(LookupMode, EveryNumberUpTo100MatchesTheCatalogue) {
  const auto expected = ExpectedCatalogue();
  // Numbers 0 to 95 less 18 gaps: 29, 30 and the absent 24-bit number of sixteen sizes. A table
  // that lost a row stops the test here, before its modes are taken for gaps.
  ASSERT_EQ(expected.size(), 78u);
  // 95 is the last number in use, so running to 100 also crosses the upper bound.
  for (std::uint32_t number = 0; number <= 100; ++number) {
    auto extension = ExtensionWithSentinel();
    const bool accepted = LookupMode(extension.get(), number);
    const auto found = expected.find(number);
    const std::string context = "ModeNumber " + std::to_string(number);
    if (found == expected.end()) {
      EXPECT_FALSE(accepted) << context;
      ExpectFields(*extension, kSentinel, context + " (refused: fields untouched)");
    } else {
      EXPECT_TRUE(accepted) << context << " " << found->second.name;
      ExpectFields(*extension, found->second.geometry, context + " " + found->second.name);
    }
  }
}

TEST(LookupMode, RefusesNamedGapsAndLargeValuesWithoutTouchingFields) {
  struct Case {
    const char* name;
    std::uint32_t number;
  };
  // 96 sits exactly on the bound, and 0xFFFFFFFF would read as -1 in signed arithmetic and slip
  // under a check of the upper limit alone.
  const Case cases[] = {
      {"sxga gap 29", 29},       {"sxga gap 30", 30},       {"no 24-bit 320x240", 34},
      {"no 24-bit 1366x768", 66}, {"no 24-bit 1600x900", 94}, {"first past the end", 96},
      {"one byte", 255},          {"largest", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    auto extension = ExtensionWithSentinel();
    EXPECT_FALSE(LookupMode(extension.get(), c.number)) << c.name;
    ExpectFields(*extension, kSentinel, c.name);
  }
}

TEST(LookupMode, FrameOf1400WideModesIs1408) {
  // 70 is left out because 1400x1050 has no 24-bit number.
  for (std::uint32_t number : {68u, 69u, 71u}) {
    auto extension = ExtensionWithSentinel();
    ASSERT_TRUE(LookupMode(extension.get(), number));
    EXPECT_EQ(extension->VisibleWidth, 1400u) << number;
    EXPECT_EQ(extension->ModeWidth, 1408u) << number;
    EXPECT_EQ(extension->ModeHeight, 1050u) << number;
  }
  auto extension = ExtensionWithSentinel();
  ASSERT_TRUE(LookupMode(extension.get(), 68));
  EXPECT_EQ(extension->BitsPerPixel, 8u);
  EXPECT_EQ(extension->PixelFormat, kPixelFormat8Bit);
}

}  // namespace
}  // namespace usbdisp
