// pipe-write: a file's bytes reach one of the adapter's pipes through a handle
// opened on the pipe by name (pipe 2 is the endpoint 0x03), and the trace
// shows the transfer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

TEST(UsbdispPipeWrite, WritesTheFileToThePipeAndTracesIt) {
  ScratchDirectory dir;
  constexpr std::size_t kLength = 3000;
  {
    std::ofstream file(dir / "data.bin", std::ios::binary);
    for (std::size_t i = 0; i < kLength; ++i) file.put(static_cast<char>(i));
  }
  const ToolRun run = RunUsbdisp(dir, "ctl --trace trace.txt pipe-write PIPE02 data.bin");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3000 bytes written to PIPE02"), std::string::npos) << run.out;
  const std::string trace = ReadFile(dir / "trace.txt");
  EXPECT_NE(trace.find("OUT bulk ep 0x03 len 3000/3000: 00 01 02 03"), std::string::npos) << trace;
}

TEST(UsbdispPipeWrite, APipeTheAdapterLacksIsRefused) {
  ScratchDirectory dir;
  { std::ofstream(dir / "data.bin") << "x"; }
  const ToolRun run = RunUsbdisp(dir, "ctl pipe-write PIPE07 data.bin");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.err, "usbdisp: pipe-write: cannot open PIPE07: STATUS_INVALID_PARAMETER\n");
}

}  // namespace
}  // namespace tools::testing
