// "-" names standard output (or input) wherever a file is named; standard
// output then carries the data alone and the messages go to standard error.
#include <gtest/gtest.h>

#include <fstream>

#include "emulator/png_writer.h"
#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

// The explicit length keeps the zero bytes: built from the literal alone, the string would end at
// the leading zero and be empty, and a comparison with an empty start passes for whatever output
// comes.
const std::string kEdidHeader("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8);
const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);
const std::string kPcapMagic("\xD4\xC3\xB2\xA1", 4);  // little-endian pcap, microseconds

struct PipeCase {
  const char* name;
  const char* arguments;
  std::size_t outBytes;  // 0: any size
  std::string outStart;
  const char* err;
};
// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of dumping the struct's bytes.
void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

const PipeCase kPipeCases[] = {
    {"EdidToStandardOutput", "ctl edid --out -", 128, kEdidHeader, "128 bytes of EDID written to -\n"},
    {"ScreenshotToStandardOutput", "ctl set-mode 22 -- screenshot -", 0, kPngSignature,
     "mode 22: 1024x768, 32 bits, 60 Hz\nscreenshot -: 1024x768\n"},
    {"CaptureToStandardOutput", "ctl --pcap - monitor-name", 0, kPcapMagic, "Emulated LCD\n"},
};

class UsbdispPipes : public ::testing::TestWithParam<PipeCase> {};

// Data and messages are checked together: the start of standard output must be the format's own
// first bytes, and standard error must match in full, so a message that strays into the data fails
// on both sides.
TEST_P(UsbdispPipes, StandardOutputCarriesOnlyTheData) {
  const PipeCase& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.arguments);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  if (c.outBytes != 0) {
    EXPECT_EQ(run.out.size(), c.outBytes);
  }
  // substr clamps to what is there, so an output shorter than the expected start fails the
  // comparison instead of throwing.
  EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispPipes, ::testing::ValuesIn(kPipeCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

// A plain TEST can share the fixture's name because the parameterised runs register under
// Table/UsbdispPipes.
TEST(UsbdispPipes, ScreenshotThroughAPipeIsThePicture) {
  ScratchDirectory dir;
  // Unless the shell sets pipefail, the pipeline's exit code is that of cat, so a failure of the
  // tool itself shows in the picture checks further down.
  const ToolRun run =
      RunShell(dir, std::string(USBDISP_BINARY) + " ctl set-mode 800x600@60 -- test-pattern -- screenshot - | cat");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  {
    // The inner block closes the stream, which flushes it, before ReadPngFile opens the same file.
    std::ofstream file(dir / "piped.png", std::ios::binary);
    file << run.out;
  }
  const auto image = emu::ReadPngFile((dir / "piped.png").string());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 800u);
  EXPECT_EQ(image->height, 600u);
  EXPECT_EQ(image->rgb[0], 255) << "the first bar is white";
}

TEST(UsbdispPipes, CaptureThroughAPipeOpensInTshark) {
  if (!OnPath("tshark")) GTEST_SKIP() << "tshark is not installed";
  ScratchDirectory dir;
  // The tool's messages go to usbdisp.err, so run.err holds what tshark has to say, and the exit
  // code is tshark's as well.
  const ToolRun run =
      RunShell(dir, std::string(USBDISP_BINARY) + " ctl --pcap - set-mode 22 2> usbdisp.err | tshark -r - -Y usb.transfer_type");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("URB_BULK out"), std::string::npos) << run.out;
}

TEST(UsbdispPipes, EdidFromStandardInputReachesTheDriver) {
  ScratchDirectory dir;
  ASSERT_EQ(RunUsbdisp(dir, "ctl edid --out saved.bin").exitCode, 0);
  const ToolRun run = RunUsbdisp(dir, "ctl --edid - edid --out - < saved.bin");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, ReadFile(dir / "saved.bin"));
}

TEST(UsbdispPipes, TraceAndDataCannotShareStandardOutput) {
  ScratchDirectory dir;
  // The clash has to be found before anything is written: exit code 2 comes with an empty standard
  // output, without even the status text.
  const ToolRun run = RunUsbdisp(dir, "ctl --trace - --pcap - status");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "usbdisp: '--trace -' and '--pcap -' both write to standard output; give one of them a file name instead "
            "of '-'\n");
}

}  // namespace
}  // namespace tools::testing
