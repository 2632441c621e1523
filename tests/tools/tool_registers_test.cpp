// Register writes through the program reach the adapter: each value written
// is the value read back by the next command of the same run.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

struct WriteCase {
  const char* name;
  const char* address;
  const char* value;
  const char* expectedOut;
};
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

const WriteCase kWriteCases[] = {
    {"FirstOfTheWindow", "0xFB00", "0xA5", "0xFB00 <- 0xa5\n0xFB00 = 0xa5\n"},
    {"LastOfTheWindow", "0xFCFF", "0x5A", "0xFCFF <- 0x5a\n0xFCFF = 0x5a\n"},
    {"DisplayControlInDecimal", "0xFCB0", "7", "0xFCB0 <- 0x07\n0xFCB0 = 0x07\n"},
    {"Zero", "0xFC20", "0", "0xFC20 <- 0x00\n0xFC20 = 0x00\n"},
};

class UsbdispRegisterWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(UsbdispRegisterWrite, ReadsBackTheValueWritten) {
  const WriteCase& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(
      dir, std::string("ctl write-reg ") + c.address + " " + c.value + " -- read-reg " + c.address);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, c.expectedOut);
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispRegisterWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace tools::testing
