// Modes as xrandr shows them (a line per size and depth, rates with two
// decimals, '*' current and '+' the monitor's preferred) and the names
// set-mode takes: the nearest rate, either case, and "preferred".
#include <gtest/gtest.h>

#include <fstream>

#include "emulator/edid.h"
#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// Checks how set-mode reads a mode's name and how modes lists the catalogue. The table holds a
// command line, its exit code and both output texts for each case; 60 Hz finds a mode close by,
// while 58 Hz is too far from a rate and is refused. The listing tests compare chosen lines and
// count the marks, with and without a monitor. The last test edits the monitor's own EDID through
// WriteEdid to see what preferred does when the catalogue has no such mode or the EDID names none.
const Invocation kSetModeCases[] = {
    {"RateWithDecimals", "ctl set-mode 1920x1080@59.92", 0, "mode 87: 1920x1080, 32 bits, 60 Hz\n", ""},
    {"NearestRate", "ctl set-mode 1920x1080@60", 0, "mode 87: 1920x1080, 32 bits, 60 Hz\n", ""},
    {"UpperCase", "ctl set-mode 1024X768@75", 0, "mode 23: 1024x768, 32 bits, 75 Hz\n", ""},
    {"Preferred", "ctl set-mode preferred -- status", 0,
     "mode 22: 1024x768, 32 bits, 60 Hz\nadapter:         working\nchip generation: 1\n"
     "mode set:        1024x768, 32 bits, 60 Hz\n"
     "mode info:       0 0 0 32 (the driver's fixed answer, not the mode's depth)\n",
     ""},
    {"PreferredByResolution", "ctl set-mode Preferred --by-resolution", 0, "mode 22: 1024x768, 32 bits, 60 Hz\n", ""},
    {"RateTooFarOff", "ctl set-mode 1920x1080@58", 2, "",
     "usbdisp: set-mode: no mode 1920x1080 at 58 Hz with 32 bits in the catalogue (see 'usbdisp ctl modes')\n"},
    {"Malformed", "ctl set-mode 1024x768@sixty", 2, "",
     "usbdisp: set-mode: '1024x768@sixty' is not a mode: give a mode number, WIDTHxHEIGHT[xBITS][@HZ] (as "
     "1280x1024x8@75) or preferred\n"},
    {"DepthOnBothSides", "ctl set-mode 1280x1024x8@75x8", 2, "",
     "usbdisp: set-mode: '1280x1024x8@75x8' is not a mode: give a mode number, WIDTHxHEIGHT[xBITS][@HZ] (as "
     "1280x1024x8@75) or preferred\n"},
};

class UsbdispSetMode : public ::testing::TestWithParam<Invocation> {};
TEST_P(UsbdispSetMode, PrintsAsTheTableSays) { ExpectInvocation(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, UsbdispSetMode, ::testing::ValuesIn(kSetModeCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

std::size_t CountOf(const std::string& text, char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); }

TEST(UsbdispModes, OneLinePerSizeAndDepthWithTheMarks) {
  ScratchDirectory dir;
  // Here the depth follows the rate; either place is accepted, but not both at once, as
  // DepthOnBothSides shows.
  const ToolRun run = RunUsbdisp(dir, "ctl set-mode 1024x768@60x16 -- modes");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u + 64u) << "the set-mode line, then 24 sizes at their depths";
  // Each rate with its mode number, the number set-mode and every answer use.
  EXPECT_EQ(lines[1], "   1920x1200x32    91: 59.95  ") << "the largest size first";
  EXPECT_EQ(lines.back(), "   320x240x8       32: 59.29  ");
  // The monitor prefers 1024x768 at 60 Hz; the mode set is its 16-bit form.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   1024x768x32     22: 60.00 + 23: 75.03  "), lines.end()) << run.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   1024x768x16     18: 60.00*+ 19: 75.03  "), lines.end()) << run.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   1280x1024x8     24: 60.02   25: 75.03  "), lines.end()) << run.out;
  // Counted over the whole output, which works because the set-mode line holds neither mark.
  EXPECT_EQ(CountOf(run.out, '*'), 1u);
  EXPECT_EQ(CountOf(run.out, '+'), 4u) << "the preferred timing at each depth";
}

TEST(UsbdispModes, NothingCurrentBeforeAModeIsSetNorPreferredWithoutAMonitor) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "ctl --no-monitor modes");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One line fewer than in the test above, as no set-mode line comes first. The catalogue is
  // listed in full without a monitor; only the marks go.
  EXPECT_EQ(Lines(run.out).size(), 64u);
  EXPECT_EQ(CountOf(run.out, '*'), 0u);
  EXPECT_EQ(CountOf(run.out, '+'), 0u);
}

// The monitor's EDID with its first descriptor changed.
void WriteEdid(const ScratchDirectory& dir, std::initializer_list<std::pair<std::size_t, char>> changes) {
  ASSERT_EQ(RunUsbdisp(dir, "ctl edid --out monitor.bin").exitCode, 0);
  std::string edid = ReadFile(dir / "monitor.bin");
  ASSERT_EQ(edid.size(), 128u);
  for (const auto& [offset, value] : changes) edid[offset] = value;
  // Has to come after the changes: with a stale checksum the tool would refuse the file as no
  // EDID, before it looked at the preferred timing.
  emu::FixEdidChecksum(reinterpret_cast<std::uint8_t*>(edid.data()));
  std::ofstream(dir / "changed.bin", std::ios::binary) << edid;
}

TEST(UsbdispModes, PreferredNeedsATimingTheCatalogueHas) {
  constexpr std::size_t kFirstDescriptorClock = 54;
  constexpr std::size_t kFirstDescriptorWidthLow = 56;
  ScratchDirectory dir;
  // This byte holds the low eight bits of the width; the upper bits are stored elsewhere and stay.
  // 1024 is 0x400, so 0x10 makes it 0x410, or 1040. Clock and blanking are unchanged, so the line
  // grows from 1344 to 1360 pixels in total and the rate falls from 60.004 to 59.30 Hz.
  WriteEdid(dir, {{kFirstDescriptorWidthLow, 0x10}});  // 1040 pixels wide
  ToolRun run = RunUsbdisp(dir, "ctl --edid changed.bin set-mode preferred");
  // A preferred timing that cannot be met exits with 1, unlike an unknown mode typed on the
  // command line, which exits with 2.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "usbdisp: set-mode: the monitor prefers 1040x768 at 59.30 Hz, which the catalogue lacks\n");
  // A pixel clock of zero in the first two bytes is how EDID tells a display descriptor from a
  // timing. The width is back at 1024 here.
  WriteEdid(dir, {{kFirstDescriptorClock, 0}, {kFirstDescriptorClock + 1, 0}});  // a display descriptor
  run = RunUsbdisp(dir, "ctl --edid changed.bin set-mode preferred");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "usbdisp: set-mode: the monitor's EDID names no preferred timing\n");
}

}  // namespace
}  // namespace tools::testing
