// Every row of the timing table, byte for byte: the clock block and the
// timing block each of the row's ModeNumbers sends, against the table's
// register values as the adapter's documentation lists them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/mode_timing_program.h"
#include "hw/mode_timings.h"
#include "tests/hw/hex.h"

namespace usbdisp {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::Hex;

struct TableRow {
  const char* name;
  std::vector<std::uint32_t> modeNumbers;
  const char* clock;   // F3 F4 F6 F7 F5
  const char* timing;  // C4 C5 C6 C7 CE CF C8 C9 CA CB CC CD 6F
};

// The table as documented, one line per row, in the column order of its heads.
const TableRow kTable[] = {
    {"640x480_60", {0, 2, 4, 6}, "01 01 0A 15 00", "7F 02 2C 5F 1F 03 DF 01 20 01 0C 02 03"},
    {"640x480_75", {1, 3, 5, 7}, "01 01 08 15 00", "7F 02 74 3F 47 03 DF 01 0F 02 F3 01 03"},
    {"800x600_60", {8, 10, 12, 14}, "01 01 03 0A 00", "1F 03 54 7F 1F 04 57 02 16 03 73 02 00"},
    {"800x600_75", {9, 11, 13, 15}, "08 0B 01 03 00", "1F 03 9F 4F 1F 04 57 02 14 02 70 02 00"},
    {"1024x768_60", {16, 18, 20, 22}, "0C 0D 01 05 00", "FF 03 9D 87 3F 05 FF 02 1C 05 25 03 03"},
    {"1024x768_75", {17, 19, 21, 23}, "08 15 02 05 00", "FF 03 AD 5D 1F 05 FF 02 1B 02 1F 03 00"},
    {"1280x1024_60", {24, 26, 27, 28}, "01 01 01 09 11", "FF 04 F5 6F 97 06 FF 03 25 02 29 04 00"},
    {"1280x1024_75", {25, 31}, "01 01 04 2D 01", "FF 04 F4 8F 97 06 FF 03 22 02 29 04 00"},
    {"320x240", {32, 33, 35}, "01 01 02 01 00", "3F 01 24 1F 8F 01 EF 00 05 03 FC 00 00"},
    {"800x480", {36, 37, 39}, "18 0B 01 07 00", "1F 03 6D 4F 07 04 DF 01 4D 02 6D 02 00"},
    {"1152x864", {40, 41, 43}, "05 11 01 02 00", "7F 04 B5 77 EF 05 5F 03 18 02 7E 03 00"},
    {"1280x720", {44, 45, 47}, "10 21 01 03 00", "FF 04 D9 27 71 06 CF 02 13 04 ED 02 00"},
    {"1280x800", {48, 49, 51}, "16 33 01 03 00", "FF 04 C4 7F 8F 06 1F 03 15 05 3E 03 01"},
    {"1280x768", {52, 53, 55}, "02 01 04 35 10", "FF 04 BD 7F 7F 06 FF 02 13 06 1D 03 01"},
    {"1280x960", {56, 57, 59}, "01 03 01 03 01", "FF 04 FF 6F 07 07 BF 03 21 02 E7 03 00"},
    {"1360x768", {60, 61, 63}, "08 13 01 03 00", "4F 05 FD 6F FF 06 FF 02 11 05 1A 03 00"},
    {"1366x768", {64, 65, 67}, "10 27 01 03 00", "5F 05 D5 B7 0D 07 FF 02 1C 05 25 03 00"},
    {"1400x1050", {68, 69, 71}, "29 34 01 08 01", "7F 05 E5 8F 47 07 19 04 1F 03 40 04 01"},
    {"1440x900", {72, 73, 75}, "0F 13 01 07 01", "9F 05 E5 97 6F 07 83 03 18 05 A5 03 01"},
    {"1600x1200", {76, 77, 79}, "02 09 01 03 01", "3F 06 FF BF 6F 08 AF 04 2B 02 E1 04 00"},
    {"1680x1050", {80, 81, 83}, "10 27 01 05 01", "8F 06 FF AF BF 08 19 04 1D 05 40 04 01"},
    {"1920x1080", {84, 85, 87}, "04 09 02 0B 01", "7F 07 6F 48 98 08 37 04 10 04 65 04 00"},
    {"1920x1200", {88, 89, 91}, "06 0B 01 07 01", "7F 07 4D 1F 1F 08 AF 04 19 05 D2 04 00"},
    {"1600x900", {92, 93, 95}, "30 17 01 11 10", "3F 06 4D 1F DF 06 83 03 11 04 9D 03 00"},
};

// The register-block commands the adapter receives for a row: the clock
// synthesiser's five registers and the clock-control write, then the pulse
// and clear of the display controller and the thirteen timing registers.
std::vector<std::uint8_t> ExpectedClockBlock(const TableRow& row) {
  const std::uint8_t addresses[] = {0xF3, 0xF4, 0xF6, 0xF7, 0xF5};
  const std::vector<std::uint8_t> values = Bytes(row.clock);
  std::vector<std::uint8_t> block = Bytes("04 0C 00");
  for (std::size_t i = 0; i < values.size(); ++i) block.insert(block.end(), {addresses[i], values[i]});
  block.insert(block.end(), {0x4B, 0x07});
  return block;
}

std::vector<std::uint8_t> ExpectedTimingBlock(const TableRow& row) {
  const std::uint8_t addresses[] = {0xC4, 0xC5, 0xC6, 0xC7, 0xCE, 0xCF, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0x6F};
  const std::vector<std::uint8_t> values = Bytes(row.timing);
  std::vector<std::uint8_t> block = Bytes("04 26 00 28 01 28 00 32 00 59 01 59 00 34 00");
  for (std::size_t i = 0; i < values.size(); ++i) block.insert(block.end(), {addresses[i], values[i]});
  return block;
}

class TimingTableBytes : public ::testing::TestWithParam<TableRow> {};

TEST_P(TimingTableBytes, EveryModeNumberOfTheRowSendsTheRowsBytes) {
  const TableRow& row = GetParam();
  const std::vector<std::uint8_t> clock = ExpectedClockBlock(row);
  const std::vector<std::uint8_t> timing = ExpectedTimingBlock(row);
  ASSERT_EQ(clock.size(), 15u);
  ASSERT_EQ(timing.size(), 41u);
  for (std::uint32_t number : row.modeNumbers) {
    const ModeTiming* timingRow = FindModeTiming(number);
    ASSERT_NE(timingRow, nullptr) << "ModeNumber " << number;
    const ClockBlock clockBlock = BuildClockBlock(*timingRow);
    const TimingBlock timingBlock = BuildTimingBlock(*timingRow);
    ASSERT_TRUE(clockBlock.Complete()) << number;
    ASSERT_TRUE(timingBlock.Complete()) << number;
    EXPECT_EQ(Hex(BytesOf(clockBlock)), Hex(clock)) << "ModeNumber " << number;
    EXPECT_EQ(Hex(BytesOf(timingBlock)), Hex(timing)) << "ModeNumber " << number;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TimingTableBytes, ::testing::ValuesIn(kTable),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The table above is the whole table: as many rows as the driver's, and
// together they name the catalogue's 78 modes once each.
TEST(TimingTableBytesCoverage, TheTableNamesEveryRowAndModeOnce) {
  EXPECT_EQ(std::size(kTable), kModeTimingRows);
  std::vector<bool> seen(96, false);
  std::size_t numbers = 0;
  for (const TableRow& row : kTable) {
    for (std::uint32_t number : row.modeNumbers) {
      ASSERT_LT(number, seen.size());
      EXPECT_FALSE(seen[number]) << number;
      seen[number] = true;
      ++numbers;
    }
  }
  EXPECT_EQ(numbers, 78u);
}

}  // namespace
}  // namespace usbdisp
