// The EDID as hex: plain lines that EDID decoders read from a pipe, the
// offset view for reading by eye, and the options that exclude each other.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// The emulated monitor's block, 16 bytes a line.
#define EDID_LINE_0 "00 ff ff ff ff ff ff 00 15 b5 15 0d 01 00 00 00\n"
#define EDID_LINE_1 "01 22 01 03 08 1e 17 78 ee ee 91 a3 54 4c 99 26\n"
#define EDID_LINE_2 "0f 50 54 25 4a 00 01 01 01 01 01 01 01 01 01 01\n"
#define EDID_LINE_3 "01 01 01 01 01 01 64 19 00 40 41 00 26 30 18 88\n"
#define EDID_LINE_4 "36 00 30 e4 10 00 00 18 00 00 00 fd 00 38 4c 1e\n"
#define EDID_LINE_5 "3e 08 00 0a 20 20 20 20 20 20 00 00 00 fc 00 45\n"
#define EDID_LINE_6 "6d 75 6c 61 74 65 64 20 4c 43 44 0a 00 00 00 ff\n"
#define EDID_LINE_7 "00 45 4d 55 30 30 30 30 30 30 31 0a 20 20 00 dc\n"

const Invocation kEdidCases[] = {
    {"PlainHex", "ctl edid", 0,
     EDID_LINE_0 EDID_LINE_1 EDID_LINE_2 EDID_LINE_3 EDID_LINE_4 EDID_LINE_5 EDID_LINE_6 EDID_LINE_7, ""},
    {"DumpWithOffsets", "ctl edid --dump", 0,
     "00: " EDID_LINE_0 "10: " EDID_LINE_1 "20: " EDID_LINE_2 "30: " EDID_LINE_3 "40: " EDID_LINE_4
     "50: " EDID_LINE_5 "60: " EDID_LINE_6 "70: " EDID_LINE_7,
     ""},
    {"OutAndDump", "ctl edid --dump --out e.bin", 2, "", "usbdisp: edid: --out and --dump exclude each other\n"},
    // In a JSON run the offsets are of no use: the document carries the bytes.
    {"DumpAndJson", "ctl edid --dump --json", 0,
     "{\"edid\":\"00ffffffffffff0015b5150d0100000001220103081e1778eeee91a3544c99260f5054254a000101010101010101010101010101010164190040410026301888"
     "360030e410000018000000fd00384c1e3e08000a202020202020000000fc00456d756c61746564204c43440a000000ff00454d55303030303030310a202000dc\"}\n", ""},
};

class UsbdispEdid : public ::testing::TestWithParam<Invocation> {};

// The whole check is in ExpectInvocation, shared with the other tables of Invocation rows.
TEST_P(UsbdispEdid, PrintsAsTheTableSays) { ExpectInvocation(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, UsbdispEdid, ::testing::ValuesIn(kEdidCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispEdidDecode, ReadsTheHexFromAPipe) {
  // GTEST_SKIP returns from the test, so a computer without the decoder reports a skip and not a
  // failure.
  if (!OnPath("edid-decode")) GTEST_SKIP() << "edid-decode is not installed";
  ScratchDirectory dir;
  // A pipe needs a shell, hence RunShell. The exit code of a pipeline is normally that of its last
  // command, here edid-decode, so the text checks below are what show that the tool sent a proper
  // block.
  const ToolRun run = RunShell(dir, std::string(USBDISP_BINARY) + " ctl edid | edid-decode");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Manufacturer: EMU"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Display Product Name: 'Emulated LCD'"), std::string::npos) << run.out;
  // Matches the decoder's own column spacing, so the run of spaces is part of the expected text.
  EXPECT_NE(run.out.find("DTD 1:  1024x768    60.003840 Hz"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tools::testing
