// What `status`, `--version` and a bare `usbdisp` print, word for word.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"

namespace tools::testing {
namespace {

struct OutputCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* out;
  const char* err;
};
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

const OutputCase kOutputCases[] = {
    {"Fresh", "ctl status", 0,
     "adapter:         working\nchip generation: 1\nmode set:        none\n"
     "mode info:       0 0 0 32 (the driver's fixed answer, not the mode's depth)\n", ""},
    {"AfterAModeSet", "ctl set-mode 14 -- status", 0,
     "mode 14: 800x600, 32 bits, 60 Hz\nadapter:         working\nchip generation: 1\n"
     "mode set:        800x600, 32 bits, 60 Hz\nmode info:       0 0 0 32 (the driver's fixed answer, not the mode's depth)\n",
     ""},
    {"Stopped", "ctl set-mode 22 -- stop -- status", 0,
     "mode 22: 1024x768, 32 bits, 60 Hz\nstopped\n"
     "adapter:         stopped: the driver refuses requests\nmode set:        none\n",
     ""},
    // The driver keeps taking requests while the adapter sleeps; the mode is gone.
    // Requests to a sleeping adapter wait for it to wake and fail when it
    // does not: the status says so instead of answering for it.
    {"Asleep", "ctl set-mode 22 -- sleep -- status", 0,
     "mode 22: 1024x768, 32 bits, 60 Hz\nasleep (system S3, adapter D3)\nadapter:         no answer\n"
     "mode set:        none\n",
     ""},
    // The encoding changes what goes on the DataPipe, nothing of the status.
    {"Encoded", "ctl --encoding stretch set-mode 14 -- status", 0,
     "mode 14: 800x600, 32 bits, 60 Hz\nadapter:         working\nchip generation: 1\n"
     "mode set:        800x600, 32 bits, 60 Hz\nmode info:       0 0 0 32 (the driver's fixed answer, not the mode's depth)\n",
     ""},
    {"StartedAgain", "ctl stop -- start -- status", 0,
     "stopped\nstarted\nno mode set\nadapter:         working\nchip generation: 1\nmode set:        none\n"
     "mode info:       0 0 0 32 (the driver's fixed answer, not the mode's depth)\n",
     ""},
    {"Version", "--version", 0, "usbdisp 0.2.0 (control socket protocol 1)\n", ""},
    {"NothingGiven", "", 2, "",
     "usbdisp: no subcommand given: start with 'usbdisp demo', 'usbdisp ctl status' or 'usbdisp machine' "
     "(see 'usbdisp --help')\n"},
    // A 16-bit mode: the status names its depth by the mode, and the driver's
    // mode-information answer (32) as what it is.
    {"SixteenBits", "ctl set-mode 1024x768x16 -- status", 0,
     "mode 18: 1024x768, 16 bits, 60 Hz\nadapter:         working\nchip generation: 1\n"
     "mode set:        1024x768, 16 bits, 60 Hz\nmode info:       0 0 0 32 (the driver's fixed answer, not the mode's depth)\n", ""},
};

class UsbdispOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(UsbdispOutput, IsExactly) {
  const OutputCase& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispOutput, ::testing::ValuesIn(kOutputCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace tools::testing
