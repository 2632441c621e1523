/*
 * Checks the two parsers for numbers and hex bytes on the command line, each through a table and a
 * parameterized test. An accepted text must give the exact value. A refused one must throw
 * ToolError, and for numbers the message must also hold the text the row gives, so that the user
 * learns whether the form or the range was wrong.
 */
#include "tools/numbers.h"

#include <gtest/gtest.h>

#include "tools/tool_error.h"

namespace tools {
namespace {

struct NumberCase {
  const char* name;
  const char* text;
  std::uint64_t minimum;
  std::uint64_t maximum;
  std::uint64_t value;    // when accepted
  const char* error;      // null when accepted; else a part of the message
};
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }


// Both limits are inclusive: 1..256 takes 1 and 256, and 0..255 refuses 256. A number too large
// for 64 bits must be reported as out of range, not wrap round to a small accepted value. The
// value in a refused row is not read.
const NumberCase kNumberCases[] = {
    {"Decimal", "42", 0, 255, 42, nullptr},
    {"LowerHex", "0xfc6c", 0, 0xFFFF, 0xFC6C, nullptr},
    {"UpperHex", "0XFB00", 0, 0xFFFF, 0xFB00, nullptr},
    {"Zero", "0", 0, 1, 0, nullptr},
    {"LowerBound", "1", 1, 256, 1, nullptr},
    {"UpperBound", "256", 1, 256, 256, nullptr},
    {"Largest32Bit", "0xFFFFFFFF", 0, 0xFFFFFFFF, 0xFFFFFFFF, nullptr},
    {"BadHexDigit", "0xZZ", 0, 255, 0, "'0xZZ' is not a number"},
    {"Empty", "", 0, 255, 0, "is not a number"},
    {"PrefixOnly", "0x", 0, 255, 0, "'0x' is not a number"},
    {"Negative", "-5", 0, 255, 0, "'-5' is not a number"},
    {"Plus", "+5", 0, 255, 0, "is not a number"},
    {"TrailingJunk", "12abc", 0, 255, 0, "'12abc' is not a number"},
    {"InnerSpace", "1 2", 0, 255, 0, "is not a number"},
    {"Fraction", "1.5", 0, 255, 0, "is not a number"},
    {"AboveByte", "256", 0, 255, 0, "'256' is out of range 0..255"},
    {"BelowMinimum", "0", 1, 256, 0, "'0' is out of range 1..256"},
    {"Above32Bit", "0x100000000", 0, 0xFFFFFFFF, 0, "out of range 0..0xffffffff"},
    {"Beyond64Bit", "99999999999999999999999", 0, 255, 0, "out of range"},
};

class NumberParsing : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberParsing, AcceptsOrNamesTheProblem) {
  const NumberCase& c = GetParam();
  if (c.error == nullptr) {
    EXPECT_EQ(ParseNumber(c.text, c.minimum, c.maximum), c.value);
    return;
  }
  // EXPECT_THROW would check only the type, and the message matters here. FAIL records the failure
  // and returns from the test, so an accepted text does not end in silence.
  try {
    ParseNumber(c.text, c.minimum, c.maximum);
    FAIL() << "accepted '" << c.text << "'";
  } catch (const ToolError& error) {
    EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NumberParsing, ::testing::ValuesIn(kNumberCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

struct HexCase {
  const char* name;
  const char* text;
  std::vector<std::uint8_t> bytes;  // empty: refused
};
void PrintTo(const HexCase& c, std::ostream* out) { *out << c.name; }


// Bytes come in the order of the text: "0500fc" gives 05, 00, FC. A lone digit is refused, not
// padded to a byte.
const HexCase kHexCases[] = {
    {"OneByte", "26", {0x26}},
    {"Packed", "0500fc", {0x05, 0x00, 0xFC}},
    {"Prefixed", "0xB0FC", {0xB0, 0xFC}},
    {"OddDigits", "2", {}},
    {"NotHex", "zz", {}},
    {"PrefixOnly", "0x", {}},
};

class HexParsing : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexParsing, ReadsWholeBytesOnly) {
  const HexCase& c = GetParam();
  // An empty list stands for refusal, so a row cannot ask for an accepted text that yields no
  // bytes.
  if (c.bytes.empty()) {
    EXPECT_THROW(ParseHexBytes(c.text), ToolError);
  } else {
    EXPECT_EQ(ParseHexBytes(c.text), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HexParsing, ::testing::ValuesIn(kHexCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace tools
