/*
 * Pins down how text such as 1024x768@60 becomes a mode number and which text is refused with a
 * ToolError. A table of hand-picked spellings drives LookupMode one row at a time. A second test
 * covers the choice that may have to wait for an EDID, and a third sends each catalogue entry back
 * through the same lookup.
 */
#include "tools/mode_lookup.h"

#include <gtest/gtest.h>

#include "tools/tool_error.h"

namespace tools {
namespace {

struct LookupCase {
  const char* name;
  const char* text;
  int modeNumber;  // -1: refused
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's raw bytes.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }


const LookupCase kLookupCases[] = {
    {"SizeDefaultsTo60HzAnd32Bits", "1024x768", 22},
    {"SizeAt60", "1024x768@60", 22},
    {"DepthBeforeTheRate", "1280x1024x8@75", 25},
    {"DepthAfterTheRate", "1280x1024@75x8", 25},
    {"DepthBeforeTheRateWithDecimals", "1024x768x16@74.9", 19},
    {"SizeAt75", "1024x768@75", 23},
    {"SxgaAt75With32Bits", "1280x1024@75x32", 31},
    {"SxgaAt60", "1280x1024@60", 28},
    {"VgaWith8Bits", "640x480@60x8", 0},
    {"VgaWith16BitsNoRefresh", "640x480x16", 2},
    {"WideModeAtItsOwnRate", "320x240@60x8", 32},  // its registers give 59.29 Hz
    {"FullHd", "1920x1080@60x32", 87},
    {"FullHdAtItsOwnRate", "1920x1080@59.92", 87},
    {"NearestRateWithDecimals", "1024x768@74.9x16", 19},
    {"UpperCaseX", "1024X768", 22},
    {"UpperCaseEverywhere", "640X480@75X8", 1},
    {"NumberDecimal", "22", 22},
    {"NumberHex", "0x1F", 31},
    {"SxgaAt70", "1280x1024@70", -1},
    {"NoSuchSize", "1000x700", -1},
    {"DepthTheSizeLacks", "320x240x24", -1},
    {"NumberOutsideTheCatalogue", "29", -1},
    {"NumberPastTheLimit", "96", -1},
    {"Junk", "fast", -1},
    {"MissingHeight", "1024x", -1},
    {"EmptyRefresh", "1024x768@", -1},
    {"RateMoreThanAHertzOff", "1920x1080@61", -1},
    {"RateWithAnEmptyFraction", "1024x768@60.", -1},
    {"RateNotANumber", "1024x768@6O", -1},
    {"TwoDepths", "1024x768@60x32x32", -1},
    {"DepthOnBothSidesOfTheRate", "1024x768x16@60x16", -1},
    {"DepthWithoutARate", "1024x768x16@", -1},
    {"NumberWithJunk", "22b", -1},
    {"ZeroWidth", "0x768", -1},
    {"Negative", "-1", -1},
};

class ModeLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ModeLookup, FindsTheCatalogueNumberOrRefuses) {
  const LookupCase& c = GetParam();
  if (c.modeNumber < 0) {
    EXPECT_THROW(LookupMode(c.text), ToolError);
  } else {
    EXPECT_EQ(LookupMode(c.text).mode.number, static_cast<std::uint32_t>(c.modeNumber));
  }
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ModeLookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

// ctl, machine and demo share this parser: 'preferred' in any case waits for
// the monitor's EDID; everything else is looked up at once.
TEST(ModeChoice, PreferredWaitsForTheEdidAndTheRestIsLookedUp) {
  for (const char* word : {"preferred", "Preferred", "PREFERRED"}) EXPECT_FALSE(ParseModeChoice(word).named) << word;
  const ModeChoice named = ParseModeChoice("1280x1024x8@75");
  ASSERT_TRUE(named.named);
  EXPECT_EQ(named.named->mode.number, 25u);
  EXPECT_THROW(ParseModeChoice("prefered"), ToolError);
  // The reader callback records that it ran, which proves that a named mode resolves without
  // touching the monitor.
  bool edidRead = false;
  EXPECT_EQ(ResolveMode(named, [&] {
              edidRead = true;
              return std::vector<std::uint8_t>{};
            }).number,
            25u);
  EXPECT_FALSE(edidRead) << "a named mode needs no EDID";
  EXPECT_THROW(ResolveMode(ParseModeChoice("preferred"), [] { return std::vector<std::uint8_t>(128, 0); }), ToolError)
      << "an EDID without a preferred timing names no mode";
}

TEST(ModeCatalogue, ListsEachNamedModeOnceAtAStandardRate) {
  const auto& modes = CatalogueModes();
  EXPECT_EQ(modes.size(), 78u);  // of the 96 numbers, 78 name modes
  for (const CatalogueMode& mode : modes) {
    EXPECT_TRUE(mode.refreshHz == 60 || mode.refreshHz == 75) << mode.number;
    EXPECT_NEAR(mode.frameRateHz, mode.refreshHz, 1.0) << mode.number;
    // What the tool looks up by size finds the same number again.
    const std::string text = std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
                             std::to_string(mode.refreshHz) + "x" + std::to_string(mode.bitsPerPixel);
    // The round trip also catches duplicates: if two entries shared size, rate and depth, one of
    // them would get the other's number back.
    EXPECT_EQ(LookupMode(text).mode.number, mode.number) << text;
  }
}

}  // namespace
}  // namespace tools
