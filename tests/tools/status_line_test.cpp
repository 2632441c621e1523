// The machine's status line: rates in readable units, the mode, the frames.
#include <gtest/gtest.h>

#include "tools/status_line.h"

namespace tools {
namespace {

struct RateCase {
  double bytesPerSecond;
  const char* text;
};

TEST(StatusLine, RatesInDecimalUnits) {
  // Units step by 1000, and the unit is chosen before rounding: 999999 is still below a megabyte,
  // so it prints as 1000.0 kB/s.
  const RateCase cases[] = {{0, "0 B/s"}, {999, "999 B/s"}, {1000, "1.0 kB/s"}, {1536, "1.5 kB/s"},
                            {999999, "1000.0 kB/s"}, {1000000, "1.0 MB/s"}, {47185920, "47.2 MB/s"}};
  for (const RateCase& c : cases) EXPECT_EQ(FormatRate(c.bytesPerSecond), c.text) << c.bytesPerSecond;
}

TEST(StatusLine, ModeFramesAndEachPipe) {
  // The pipes are in no sorted order, and the line must keep it. The idle one is still listed.
  const std::vector<PipeRate> rates = {{0x03, 120}, {0x81, 0}, {0x02, 2359296}};
  const auto mode = FindCatalogueMode(22);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(FormatStatus(mode, 42, rates),
            "mode 1024x768 32-bit 60 Hz | frames 42 | 0x03 120 B/s 0x81 0 B/s 0x02 2.4 MB/s");
  // Without a frame count the whole frames section disappears.
  EXPECT_EQ(FormatStatus(std::nullopt, std::nullopt, rates), "no mode | 0x03 120 B/s 0x81 0 B/s 0x02 2.4 MB/s");
}

}  // namespace
}  // namespace tools
