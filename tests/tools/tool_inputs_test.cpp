// The tool's file inputs have limits that fit their use: devices and
// endless streams, files that are no EDID and PNGs that claim more pixels
// than memory end in one line and exit 2, never in an abort or a wait.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "emulator/edid.h"
#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// Runs the tool on EDID, pipe and image inputs in scratch directories and checks its exit code and
// exact output. A table of refused inputs feeds one parameterised test, which writes the case's
// file if it has one, runs the tool under the memory cap and compares the whole of standard error.
// The separate tests cover a FIFO that nobody writes to and EDIDs the tool has to accept: its own
// hex output, raw bytes and a monitor name with control bytes. Their contents come from a seeded
// random generator or from the emulator's built-in block, edited where needed.
constexpr int kExitUsage = 2;
// Fixed, so that RandomBytes gives the same bytes on each call: the raw EDID test calls it once to
// write the file and again to check the copy.
constexpr std::size_t kRandomSeed = 26;

// Without its limits the tool would read or allocate until memory runs out:
// the run gets 2 GB of address space so that it fails fast instead. The
// sanitizers reserve more than that for themselves, so they run without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr char kMemoryCap[] = "";
#else
// ulimit -v counts in units of 1024 bytes. The trailing semicolon lets this text stand directly
// before the exec in the same shell.
constexpr char kMemoryCap[] = "ulimit -v 2000000; ";
#endif

// A 68-byte PNG whose header claims 36000x36000 RGB pixels (valid CRCs).
constexpr unsigned char kHugePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x8c, 0xa0, 0x00, 0x00, 0x8c, 0xa0, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36, 0xe0, 0xd7, 0xa4, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x80, 0x01, 0x00, 0x00, 0x0a, 0x00,
    0x01, 0x7f, 0x80, 0x74, 0x5e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the tool starts.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string RandomBytes(std::size_t count) {
  std::mt19937 generator(kRandomSeed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Without a change this is the emulator's block as it stands. After a change the checksum is
// computed again, so that the tool judges the edited field and does not stop at the checksum. A
// case that needs a wrong checksum edits the returned string instead.
std::string BuiltInEdid(std::function<void(std::uint8_t*)> change = {}) {
  auto edid = emu::BuiltInEdid();
  if (change) {
    change(edid.data());
    emu::FixEdidChecksum(edid.data());
  }
  return {edid.begin(), edid.end()};
}

struct InputCase {
  const char* name;
  const char* fileName;  // written with `contents` before the run, when set
  // Called only when fileName is set; cases without a file leave it empty, and calling an empty
  // std::function throws.
  std::function<std::string()> contents;
  // Placed inside single quotes for sh, so it may hold a redirection but no single quote.
  const char* arguments;
  const char* message;  // the whole standard-error line
};
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

// /dev/zero named by its path is refused for its type, but on standard input only the size limit
// ends the reading. 1 << 20 is 1048576 bytes, over the EDID limit of 131072, while files of 1, 127
// or 129 bytes are read whole and fail on their content.
const InputCase kRefusedInputs[] = {
    {"EdidFromADevice", nullptr, {}, "ctl --edid /dev/zero status",
     "usbdisp: --edid: cannot read '/dev/zero': not a regular file or a pipe"},
    {"EdidFromAnEndlessStream", nullptr, {}, "ctl --edid - status < /dev/zero",
     "usbdisp: --edid: cannot read '-': larger than the limit of 131072 bytes"},
    {"PipeWriteFromADevice", nullptr, {}, "ctl pipe-write PIPE02 /dev/zero",
     "usbdisp: pipe-write: cannot read '/dev/zero': not a regular file or a pipe"},
    {"PipeWriteOfAnEndlessStream", nullptr, {}, "ctl pipe-write PIPE02 - < /dev/zero",
     "usbdisp: pipe-write: cannot read '-': larger than the limit of 16777216 bytes"},
    {"EdidOfOneByte", "e.bin", [] { return std::string("x"); }, "ctl --edid e.bin status",
     "usbdisp: --edid: 'e.bin' is not an EDID: neither its bytes nor hex text (--edid-raw takes the bytes as they are)"},
    {"EdidOf127RandomBytes", "e.bin", [] { return RandomBytes(127); }, "ctl --edid e.bin status",
     "usbdisp: --edid: 'e.bin' is not an EDID: neither its bytes nor hex text (--edid-raw takes the bytes as they are)"},
    {"EdidOfAMebibyte", "e.bin", [] { return RandomBytes(1 << 20); }, "ctl --edid e.bin status",
     "usbdisp: --edid: cannot read 'e.bin': larger than the limit of 131072 bytes"},
    {"EdidOfAPasswordFile", nullptr, {}, "ctl --edid /etc/passwd status",
     "usbdisp: --edid: '/etc/passwd' is not an EDID: neither its bytes nor hex text (--edid-raw takes the bytes as "
     "they are)"},
    {"EdidWithAWrongChecksum", "e.bin", [] { return BuiltInEdid().replace(20, 1, 1, '\x7f'); },
     "ctl --edid e.bin status",
     "usbdisp: --edid: 'e.bin' is not an EDID: block 0 has a wrong checksum (--edid-raw takes the bytes as they are)"},
    {"EdidOfABlockAndABit", "e.bin", [] { return BuiltInEdid() + "x"; }, "ctl --edid e.bin status",
     "usbdisp: --edid: 'e.bin' is not an EDID: 129 bytes, not whole blocks of 128 up to 32768 (--edid-raw takes the "
     "bytes as they are)"},
    {"PngClaimingTooManyPixels", "huge.png", [] { return std::string(std::begin(kHugePng), std::end(kHugePng)); },
     "demo --frames 1 --image huge.png --at 0,0,64,64",
     "usbdisp: demo: --image: 'huge.png' is 36000x36000, larger than the largest mode (1920x1200)"},
    {"PngFromADevice", nullptr, {}, "demo --frames 1 --image /dev/zero --at 0,0,64,64",
     "usbdisp: demo: --image: cannot read '/dev/zero': not a regular file or a pipe"},
};

class UsbdispInputRefused : public ::testing::TestWithParam<InputCase> {};

TEST_P(UsbdispInputRefused, WithOneLineAndExit2) {
  const InputCase& c = GetParam();
  ScratchDirectory dir;
  if (c.fileName != nullptr) WriteBytes(dir / c.fileName, c.contents());
  // The limit is set by a shell built-in and holds for that shell and what it runs, hence the sh
  // -c. With exec the tool takes the shell's place.
  const ToolRun run = RunShell(dir, std::string("sh -c '") + kMemoryCap + "exec " + USBDISP_BINARY + " " +
                                        c.arguments + "'");
  EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
  EXPECT_EQ(run.err, std::string(c.message) + "\n");
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, UsbdispInputRefused, ::testing::ValuesIn(kRefusedInputs),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispInputs, AFifoWithoutAWriterReadsAsEmpty) {
  ScratchDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A plain blocking open of a FIFO waits for a writer. If the tool did that, timeout would end it
  // after 10 seconds with status 124, and the exit code check below would fail.
  const ToolRun run = RunShell(dir, std::string("timeout 10 ") + USBDISP_BINARY + " ctl --edid fifo status");
  EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
  EXPECT_EQ(run.err, "usbdisp: --edid: 'fifo' is empty\n");
}

// The tool's own hex output, plain and with offsets, is an EDID it takes back.
TEST(UsbdispInputs, EdidAsTheToolPrintsItIsTakenBack) {
  ScratchDirectory dir;
  WriteBytes(dir / "named.bin", BuiltInEdid([](std::uint8_t* edid) {
               const std::string_view name = "Emulated LCD";
               auto* at = std::search(edid, edid + emu::kEdidBlockLength, name.begin(), name.end());
               // Copies name.size(), that is 12, of the 13 characters: the new name, its newline
               // and two spaces. The length stays the same, so the bytes around the name do not
               // move.
               std::copy_n("Other LCD\n   ", name.size(), at);
             }));
  for (const char* form : {"edid", "edid --dump"}) {
    const ToolRun printed = RunUsbdisp(dir, std::string("ctl --edid named.bin ") + form);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    WriteBytes(dir / "e.txt", printed.out);
    // The name differs from the built-in monitor's, so an answer that did not come from e.txt
    // would show.
    const ToolRun run = RunUsbdisp(dir, "ctl --edid e.txt monitor-name");
    EXPECT_EQ(run.exitCode, 0) << form << ": " << run.err;
    EXPECT_EQ(run.out, "Other LCD\n") << form;
  }
}

TEST(UsbdispInputs, RawEdidIsTakenAsItIs) {
  ScratchDirectory dir;
  WriteBytes(dir / "e.bin", RandomBytes(127));
  const ToolRun run = RunUsbdisp(dir, "ctl --edid e.bin --edid-raw edid --out out.bin");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Only the first 127 bytes are compared; what may follow them in the output is left open.
  EXPECT_EQ(ReadFile(dir / "out.bin").substr(0, 127), RandomBytes(127));
}

// A monitor name with a terminal escape in it is printed escaped.
TEST(UsbdispInputs, MonitorNameBytesThatAreNotPrintableAreEscaped) {
  ScratchDirectory dir;
  WriteBytes(dir / "e.bin", BuiltInEdid([](std::uint8_t* edid) {
               const std::string_view name = "Emulated LCD";
               auto* at = std::search(edid, edid + emu::kEdidBlockLength, name.begin(), name.end());
               // The 12 bytes copied end with LCD; the newline is the thirteenth and is not
               // copied, so the byte after the name stays as it was.
               std::copy_n("\x1b]0;x\x07\\\xff LCD\n", name.size(), at);
             }));
  ToolRun run = RunUsbdisp(dir, "ctl --edid e.bin monitor-name");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The backslash is doubled, so a real one cannot be taken for the start of an escape.
  EXPECT_EQ(run.out, "\\x1b]0;x\\x07\\\\\\xff LCD\n");
  run = RunUsbdisp(dir, "ctl --edid e.bin monitor-name --json");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // JSON has its own escapes for the control bytes. The byte 0xff is not valid UTF-8, so U+FFFD
  // stands in its place, here as the bytes ef bf bd.
  EXPECT_EQ(run.out, "{\"monitor_name\":\"\\u001b]0;x\\u0007\\\\\xef\xbf\xbd LCD\"}\n");
}

}  // namespace
}  // namespace tools::testing
