// Help: one command's usage with an example (usbdisp help CMD, ctl help CMD,
// CMD --help), the command list in aligned columns, and every example run.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/run_tool.h"
#include "tools/commands.h"

namespace tools::testing {
namespace {

// Checks the help from three sides: exact text for single commands, the layout of the command
// list, and whether the printed examples work. The three ways of asking for set-mode's help are
// compared with this one text, so they cannot drift apart. The list and example tests walk the
// command table itself and therefore cover new commands without a change here. An example has to
// run with exit code 0 and leave standard error empty, except those that connect to a running
// machine.
#define SET_MODE_HELP                                  \
  "usage: usbdisp ctl set-mode MODE [--by-resolution] [--json]\n" \
  "  set a mode: a number, WIDTHxHEIGHT[xBITS][@HZ] or preferred\n" \
  "example:\n"                                         \
  "  usbdisp ctl set-mode 1024x768@60\n"

// In the chain "status -- i2c-dump 0x51 -h" only the help is printed and status does not run. The
// row with /nonexistent.sock exits 0, which shows that help is answered without connecting. Asking
// about an unknown command is still an error, with exit code 2 and nothing on standard output.
const Invocation kHelpCases[] = {
    {"HelpCommand", "help set-mode", 0, SET_MODE_HELP, ""},
    {"CtlHelpCommand", "ctl help set-mode", 0, SET_MODE_HELP, ""},
    {"CommandHelpOption", "ctl set-mode --help", 0, SET_MODE_HELP, ""},
    {"ShortHelpOptionInAChain", "ctl status -- i2c-dump 0x51 -h", 0,
     "usage: usbdisp ctl i2c-dump ADDRESS [--8bit] [--json]\n  the 256 bytes of an I2C device as a grid\n"
     "example:\n  usbdisp ctl i2c-dump 0x51\n",
     ""},
    {"HelpWithoutAMachineToConnectTo", "ctl --connect /nonexistent.sock monitor-name --help", 0,
     "usage: usbdisp ctl monitor-name [--json]\n  show the monitor's name\nexample:\n  usbdisp ctl monitor-name\n", ""},
    {"HelpForNoCommand", "help frobnicate", 2, "", "usbdisp: 'frobnicate' is not a command (see 'usbdisp ctl --help')\n"},
    {"CtlHelpForNoCommand", "ctl help frobnicate", 2, "",
     "usbdisp: 'frobnicate' is not a command (see 'usbdisp ctl --help')\n"},
    {"CtlHelpWithTwoWords", "ctl help modes status", 2, "", "usbdisp: ctl: usage: usbdisp ctl help [COMMAND]\n"},
    {"BareProgram", "", 2, "",
     "usbdisp: no subcommand given: start with 'usbdisp demo', 'usbdisp ctl status' or 'usbdisp machine' "
     "(see 'usbdisp --help')\n"},
};

class UsbdispHelp : public ::testing::TestWithParam<Invocation> {};
TEST_P(UsbdispHelp, PrintsAsTheTableSays) { ExpectInvocation(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, UsbdispHelp, ::testing::ValuesIn(kHelpCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispHelpList, OneLinePerCommandInAlignedColumns) {
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, "help ctl");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Usage:"); }), 1)
      << "one usage line";
  std::optional<std::size_t> column;
  for (const CommandEntry* entry : AllCommands()) {
    // The blanks are part of the match: two before the usage, and at least two after it even for
    // the longest one. For "monitor-name [--json]", 21 characters long, the summary can therefore
    // start no earlier than index 25.
    const std::string start = std::string("  ") + entry->usage + "  ";
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    ASSERT_NE(line, lines.end()) << entry->name << " is listed";
    const std::size_t at = line->find(entry->summary);
    ASSERT_NE(at, std::string::npos) << *line;
    // The first command sets the column and the others are held to it, so the test does not depend
    // on how wide the column is.
    if (!column) column = at;
    EXPECT_EQ(at, *column) << *line;
  }
}

TEST(UsbdispHelpTopics, TheProgramAndEachPart) {
  ScratchDirectory dir;
  const ToolRun program = RunUsbdisp(dir, "help");
  ASSERT_EQ(program.exitCode, 0) << program.err;
  EXPECT_NE(program.out.find("Subcommands:"), std::string::npos) << program.out;
  for (const char* part : {"machine", "demo"}) {
    const ToolRun run = RunUsbdisp(dir, std::string("help ") + part);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("usbdisp ") + part), std::string::npos) << run.out;
  }
}

// The examples are what a new user types first: each one works as shown.
TEST(UsbdispHelpExamples, EveryExampleRuns) {
  ScratchDirectory dir;
  { std::ofstream(dir / "frame.bin", std::ios::binary) << std::string(64, '\x5a'); }
  for (const CommandEntry* entry : AllCommands()) {
    // This has to stop the test, because building a std::string from a null pointer on the next
    // line is undefined.
    ASSERT_NE(entry->example, nullptr) << entry->name << " has an example";
    const std::string example = entry->example;
    // Guards against an example copied from another command. It stands before the skip below, so
    // examples with --connect are checked for it too.
    EXPECT_TRUE(example.find(entry->name) != std::string::npos) << entry->name << ": " << example;
    if (example.starts_with("--connect")) continue;  // needs a running machine: the socket tests run it
    const ToolRun run = RunUsbdisp(dir, "ctl " + example);
    EXPECT_EQ(run.exitCode, 0) << example << ": " << run.err;
    // A warning counts as a failure here, even when the example exits with 0.
    EXPECT_EQ(run.err, "") << example;
  }
}

}  // namespace
}  // namespace tools::testing
