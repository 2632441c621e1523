// Bad input and refused requests: a non-zero exit and one clear line on
// standard error, never a crash.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// Runs the program once for each row of a table of bad input and refused requests, and compares
// the exit code and the whole of standard error. Exit code 2 stands for a request turned down for
// its words, values or files, and 1 for one that failed once the machine was at work. Each run has
// a scratch directory of its own as its working directory, so relative paths in the rows start
// from an empty place. The two tests after the table check that one bad command or path keeps the
// whole chain from running.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Standard output is not part of a case, because in a chain such as "stop -- read-reg 0xFCB0" an
// earlier command may print before the later one fails. The test adds the final newline to
// `message`.
struct ErrorCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* message;  // the whole standard-error line
};
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }


// The words pass through a shell, which is what makes "< /dev/null" work in a row. The path rows
// rely on the empty scratch directory: missing.bin and none/ do not exist, and '.' is a directory.
// The register rows sit one address outside the window 0xFB00..0xFCFF, 0xFD00 above it and 0xFAFF
// below it; the read gets as far as the driver and exits 1, while the write is refused with 2. In
// the same way 1280x1024@70 fails in the catalogue with 2, but 1920x1080 --by-resolution is
// answered by the driver and exits 1.
const ErrorCase kErrorCases[] = {
    {"UnknownCommand", "ctl frobnicate", kExitUsage, "usbdisp: 'frobnicate' is not a command (see 'usbdisp ctl --help')"},
    {"BadNumber", "ctl read-reg 0xZZ", kExitUsage, "usbdisp: read-reg: '0xZZ' is not a number"},
    {"ValueTooLarge", "ctl write-reg 0xFCB0 256", kExitUsage, "usbdisp: write-reg: '256' is out of range 0..255"},
    {"UnknownMode", "ctl set-mode 1280x1024@70", kExitUsage,
     "usbdisp: set-mode: no mode 1280x1024 at 70 Hz with 32 bits in the catalogue (see 'usbdisp ctl modes')"},
    {"MalformedMode", "ctl set-mode 1024by768", kExitUsage,
     "usbdisp: set-mode: '1024by768' is not a mode: give a mode number, WIDTHxHEIGHT[xBITS][@HZ] (as 1280x1024x8@75) "
     "or preferred"},
    {"EmptyCommand", "ctl read-reg 0xFCB0 --", kExitUsage, "usbdisp: a command is missing (see 'usbdisp ctl --help')"},
    {"WrongArgumentCount", "ctl i2c-read 0x5B 0", kExitUsage,
     "usbdisp: i2c-read: usage: i2c-read ADDRESS REGISTER COUNT [--8bit] [--json]"},
    {"UnknownCommandOption", "ctl edid --bogus", kExitUsage,
     "usbdisp: edid: unknown option '--bogus' (usage: edid [--dump | --out FILE] [--json])"},
    {"BadSetting", "ctl --ddrphase 0x1FF status", kExitUsage, "usbdisp: --ddrphase: '0x1FF' is out of range 0..255"},
    {"BadEncoding", "ctl --encoding fast status", kExitUsage,
     "usbdisp: --encoding: takes plain, skip or stretch, not 'fast'"},
    {"UnknownKernelForm", "ctl --kernels sse9 status", kExitUsage,
     "usbdisp: --kernels: 'sse9' is not a form: give portable, ssse3, avx2, gather or auto"},
    {"MissingEdid", "ctl --edid missing.bin status", kExitUsage,
     "usbdisp: --edid: cannot read 'missing.bin': No such file or directory"},
    {"EdidIsADirectory", "ctl --edid . status", kExitUsage, "usbdisp: --edid: cannot read '.': Is a directory"},
    {"PipeWriteOfAMissingFile", "ctl pipe-write PIPE01 missing.bin", kExitUsage,
     "usbdisp: pipe-write: cannot read 'missing.bin': No such file or directory"},
    {"EmptyEdid", "ctl --edid - status < /dev/null", kExitUsage, "usbdisp: --edid: '-' is empty"},
    {"TraceIntoAMissingFolder", "ctl --trace none/t.txt status", kExitUsage,
     "usbdisp: --trace: cannot write 'none/t.txt': No such file or directory"},
    {"PcapIntoADirectory", "ctl --pcap . status", kExitUsage, "usbdisp: --pcap: cannot write '.': Is a directory"},
    {"ScreenshotIntoADirectory", "ctl set-mode 22 -- screenshot .", kExitUsage,
     "usbdisp: screenshot: cannot write '.': Is a directory"},
    {"EdidOutIntoAMissingFolder", "ctl edid --out none/e.bin", kExitUsage,
     "usbdisp: edid: cannot write 'none/e.bin': No such file or directory"},
    {"DemoScreenshotIntoADirectory", "demo --screenshot .", kExitUsage,
     "usbdisp: demo: --screenshot: cannot write '.': Is a directory"},
    {"RegisterReadOutsideTheWindow", "ctl read-reg 0xFD00", kExitFailed,
     "usbdisp: read-reg: the driver read nothing: 0xFD00 is outside the register window 0xFB00..0xFCFF"},
    {"RegisterWriteOutsideTheWindow", "ctl write-reg 0xFAFF 1", kExitUsage,
     "usbdisp: write-reg: 0xFAFF is outside the register window 0xFB00..0xFCFF"},
    {"I2cReadTooLong", "ctl i2c-read 0x5B 0 300", kExitUsage, "usbdisp: i2c-read: '300' is out of range 1..256"},
    {"ResolutionTheDriverLacks", "ctl set-mode 1920x1080 --by-resolution", kExitFailed,
     "usbdisp: set-mode: the driver answered STATUS_INVALID_PARAMETER"},
    {"StoppedAdapter", "ctl stop -- read-reg 0xFCB0", kExitFailed,
     "usbdisp: read-reg: the driver answered STATUS_INVALID_DEVICE_STATE (the adapter is not working: stopped or being removed)"},
    {"RemovedAdapter", "ctl surprise-remove -- status", kExitFailed, "usbdisp: status: the adapter has been removed"},
    {"NoCompanion", "ctl --no-companion probe-companion", kExitFailed,
     "usbdisp: probe-companion: no companion device answered (STATUS_UNSUCCESSFUL)"},
    {"PatternBeforeAMode", "ctl test-pattern", kExitFailed,
     "usbdisp: test-pattern: no mode set; use set-mode first"},
};

class UsbdispErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UsbdispErrors, ExitNonZeroWithOneClearLine) {
  const ErrorCase& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  // Equality rather than a search: a second line or a stray warning on standard error fails the
  // case too.
  EXPECT_EQ(run.err, std::string(c.message) + "\n");
}

// The row's name becomes the end of the test's name, as in
// Table/UsbdispErrors.ExitNonZeroWithOneClearLine/BadNumber, so names must be unique in the table
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, UsbdispErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispErrorsBeforeTheMachine, NothingRunsWhenALaterCommandIsBad) {
  ScratchDirectory dir;
  // The bad word comes last on purpose. If the commands were checked one at a time as they ran,
  // set-mode would have printed and first.png would exist by the time "nope" was read.
  const ToolRun run = RunUsbdisp(dir, "ctl set-mode 22 -- screenshot first.png -- read-reg nope");
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "first.png"));
}

// Output paths are refused before the machine runs: nothing reaches
// standard output and no file is left behind.
TEST(UsbdispErrorsBeforeTheMachine, BadOutputPathStopsTheRunBeforeAnyCommand) {
  ScratchDirectory dir;
  // The trace path is good and only the path of the later edid command is bad, so this covers a
  // file named ahead of the fault. The check below asks only that t.txt is gone at the end, not
  // whether it was ever opened.
  const ToolRun run = RunUsbdisp(dir, "ctl --trace t.txt status -- edid --out none/e.bin");
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "t.txt"));
}

}  // namespace
}  // namespace tools::testing
