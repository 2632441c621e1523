// The I2C commands as i2c-tools users expect them: 7-bit addresses (the
// 8-bit form only with --8bit), the i2cdetect grid and the i2cdump layout,
// limits checked before the machine starts; and the configuration words.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// Compares the output of the I2C and configuration commands with tables of exact text, through
// ExpectInvocation. The macros build the repeated grid rows, so that a case spells out only the
// rows that matter to it. Many cases chain a write and a read with "--", because each row starts
// the program anew and the read has to meet the machine that was written to. The rest give the
// limits of addresses, counts and values, where a refusal has exit code 2 and a device that does
// not answer usually has 1.
#define GRID_HEADER "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f"
// `row` has to be a string literal, since the pieces are joined by the compiler. The blank before
// the newline belongs to the expected output.
#define EMPTY_ROW(row) row ": -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
#define ZERO_DUMP_ROW(row) row ": 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00    ................\n"

// The grid covers addresses 0x03 to 0x77, so the first three places of row 00 and the last eight
// of row 70 stay blank. In the dump's text column 0x41 and 0x42 show as A and B, 0x00 and 0xff as
// a dot, and other unprintable bytes such as 0x0a and 0x7f as '?'. In the detect case without a
// companion, the grid printed before the failing read stays on standard output although the run
// exits with 1.
const Invocation kI2cCases[] = {
    // The emulated bus holds a 256-byte register device at 0x51 and the
    // companion at 0x5b.
    {"Detect", "ctl i2c-detect", 0,
     GRID_HEADER "\n"
                 "00:          -- -- -- -- -- -- -- -- -- -- -- -- -- \n" EMPTY_ROW("10") EMPTY_ROW("20")
                     EMPTY_ROW("30") EMPTY_ROW("40")
                 "50: -- 51 -- -- -- -- -- -- -- -- -- 5b -- -- -- -- \n" EMPTY_ROW("60")
                 "70: -- -- -- -- -- -- -- --                         \n",
     ""},
    {"DetectWithoutCompanion", "ctl --no-companion i2c-detect -- i2c-read 0x5b 0 1", 1,
     GRID_HEADER "\n"
                 "00:          -- -- -- -- -- -- -- -- -- -- -- -- -- \n" EMPTY_ROW("10") EMPTY_ROW("20")
                     EMPTY_ROW("30") EMPTY_ROW("40")
                 "50: -- 51 -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n" EMPTY_ROW("60")
                 "70: -- -- -- -- -- -- -- --                         \n",
     "usbdisp: i2c-read: the driver answered STATUS_UNSUCCESSFUL\n"},
    {"WriteThenDump", "ctl i2c-write 0x51 0x10 0x41 0x42 0x00 0x0a 0xff 0x7f -- i2c-dump 0x51", 0,
     "0x51 from 0x10 <- 41 42 00 0a ff 7f\n" GRID_HEADER "    0123456789abcdef\n" ZERO_DUMP_ROW("00")
     "10: 41 42 00 0a ff 7f 00 00 00 00 00 00 00 00 00 00    AB.?.?..........\n" ZERO_DUMP_ROW("20")
         ZERO_DUMP_ROW("30") ZERO_DUMP_ROW("40") ZERO_DUMP_ROW("50") ZERO_DUMP_ROW("60") ZERO_DUMP_ROW("70")
             ZERO_DUMP_ROW("80") ZERO_DUMP_ROW("90") ZERO_DUMP_ROW("a0") ZERO_DUMP_ROW("b0") ZERO_DUMP_ROW("c0")
                 ZERO_DUMP_ROW("d0") ZERO_DUMP_ROW("e0") ZERO_DUMP_ROW("f0"),
     ""},
    {"SevenBitReadBack", "ctl i2c-write 0x51 4 0x5a 0xa5 -- i2c-read 0x51 4 2", 0,
     "0x51 from 0x04 <- 5a a5\n0x51 from 0x04: 5a a5\n", ""},
    {"EightBitWithTheOption", "ctl i2c-write 0xa2 4 0x5a --8bit -- i2c-read 0x51 4 1 -- i2c-read 0xA2 4 1 --8bit", 0,
     "0x51 from 0x04 <- 5a\n0x51 from 0x04: 5a\n0x51 from 0x04: 5a\n", ""},
    {"CommandReadSevenBit", "ctl i2c-command-read 0x51 0 0 2 -- i2c-command-read 0xa2 0 0 2 --8bit", 0,
     "00 00\n00 00\n", ""},
    {"CommandReadOfNobody", "ctl i2c-command-read 0x20 0 0 2", 1, "",
     "usbdisp: i2c-command-read: the driver answered STATUS_UNSUCCESSFUL\n"},
    {"EightBitRefusedWithoutTheOption", "ctl i2c-read 0xA2 0 1", 2, "",
     "usbdisp: i2c-read: '0xA2' is not a 7-bit address (0x00..0x7f); give 0x51, or add --8bit\n"},
    {"EightBitReadAddressRefused", "ctl i2c-dump 0xA3 --8bit", 2, "",
     "usbdisp: i2c-dump: '0xA3' is a read address; give the write form 0xa2 (the driver sets the read bit)\n"},
    {"DumpOfNobody", "ctl i2c-dump 0x20", 1, "", "usbdisp: i2c-dump: device 0x20 did not answer (STATUS_UNSUCCESSFUL)\n"},
    {"CountZero", "ctl i2c-read 0x51 0 0", 2, "", "usbdisp: i2c-read: '0' is out of range 1..256\n"},
    {"CountTooLarge", "ctl i2c-command-read 0x51 0 0 257", 2, "",
     "usbdisp: i2c-command-read: '257' is out of range 1..256\n"},
    {"CommandWriteTooShort", "ctl i2c-command-write 0xa2 0 0", 2, "",
     "usbdisp: i2c-command-write: usage: i2c-command-write BYTE BYTE BYTE BYTE... [--json]\n"},
    {"ProbeJson", "ctl probe-companion --json", 0, "{\"companion_answered\":true,\"status\":\"STATUS_SUCCESS\"}\n",
     ""},
    {"ProbeJsonWithoutCompanion", "ctl --no-companion probe-companion --json", 0,
     "{\"companion_answered\":false,\"status\":\"STATUS_UNSUCCESSFUL\"}\n", ""},
    {"ReadJson", "ctl i2c-write 0x51 2 0xbe 0xef -- i2c-read 0x51 2 2 --json", 0,
     "{\"address\":81,\"data\":\"beef\",\"register\":2}\n{\"address\":81,\"data\":\"beef\",\"register\":2}\n", ""},
};

// With --8bit an address is the 7-bit one shifted left by one: 0x51 becomes 0xa2, and the output
// still says 0x51. 0xa3 has the read bit set and is refused. A probe that nobody answers exits 0
// with --json, where the answer is in the document, while the plain form treats it as a failure.
class UsbdispI2c : public ::testing::TestWithParam<Invocation> {};
TEST_P(UsbdispI2c, PrintsAsTheTableSays) { ExpectInvocation(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, UsbdispI2c, ::testing::ValuesIn(kI2cCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

// There are 256 words, 0 to 255, and a run of them must end by the last: from 250 at most 6 can be
// read, and two words fit at 254 but not at 255. Words that were not written read as ffff. Plain
// output shows the values in hex and JSON in decimal, so 0x1234 appears as 4660. The index is
// decimal in both and padded to three places in the plain form.
const Invocation kConfigCases[] = {
    {"ReadSome", "ctl config-write 9 0x1234 -- config-read 8 4", 0, "word 9 <- 0x1234\n  8: ffff 1234 ffff ffff\n",
     ""},
    {"ReadOneAsJson", "ctl config-write 9 0x1234 -- config-read 9 --json", 0,
     "{\"first\":9,\"words\":[4660]}\n{\"first\":9,\"words\":[4660]}\n", ""},
    {"ReadSomeAsJson", "ctl config-write 20 1 2 3 -- config-read 20 3 --json", 0,
     "{\"first\":20,\"words\":[1,2,3]}\n{\"first\":20,\"words\":[1,2,3]}\n", ""},
    {"ReadToTheLastWord", "ctl config-write 254 5 6 -- config-read 254 2", 0, "words 254..255 written\n254: 0005 0006\n",
     ""},
    {"ReadPastTheLastWord", "ctl config-read 250 7", 2, "", "usbdisp: config-read: '7' is out of range 1..6\n"},
    {"IndexPastTheLastWord", "ctl config-read 256", 2, "", "usbdisp: config-read: '256' is out of range 0..255\n"},
    {"WritePastTheLastWord", "ctl config-write 255 1 2", 2, "",
     "usbdisp: config-write: 2 words from 255 on pass the last word, 255\n"},
    {"ValueTooWide", "ctl config-write 3 0x10000", 2, "", "usbdisp: config-write: '0x10000' is out of range 0..0xffff\n"},
};

class UsbdispConfig : public ::testing::TestWithParam<Invocation> {};
TEST_P(UsbdispConfig, PrintsAsTheTableSays) { ExpectInvocation(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, UsbdispConfig, ::testing::ValuesIn(kConfigCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace tools::testing
