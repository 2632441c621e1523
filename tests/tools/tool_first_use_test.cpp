// What a new user meets first: one writer of standard output, JSON Lines
// from every command, bad input exit 2 in every subcommand, messages that
// say what to type, and the first five minutes of the help, run as shown.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/tools/run_tool.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace tools::testing {
namespace {

// Runs the program the way a newcomer would and checks what comes back on each stream. Two tables
// pin exact messages, one for runs where two outputs claim '-' and one for bad or incomplete
// command lines. The JSON tests take their command lines from the examples in the command table,
// so a new command is covered as soon as it has an example. The last tests check that the help
// names the program properly, that the demo keeps its picture and its report apart, and that the
// commands the help suggests first really work.
constexpr int kExitUsage = 2;

// Two writers of '-' are refused before the machine starts: nothing on
// standard output, no file left.
const Invocation kOneWriterCases[] = {
    {"PcapAndScreenshot", "ctl --pcap - set-mode 22 -- screenshot -", kExitUsage, "",
     "usbdisp: screenshot: '--pcap -' and 'screenshot -' both write to standard output; give one of them a file "
     "name instead of '-'\n"},
    {"TraceAndEdid", "ctl --trace - edid --out -", kExitUsage, "",
     "usbdisp: edid: '--trace -' and 'edid --out -' both write to standard output; give one of them a file name "
     "instead of '-'\n"},
    {"ScreenshotAndJson", "ctl set-mode 22 -- screenshot - -- status --json", kExitUsage, "",
     "usbdisp: 'screenshot -' and --json both write to standard output; give one of them a file name instead of "
     "'-'\n"},
    {"TwoScreenshots", "ctl set-mode 22 -- screenshot - -- screenshot -", kExitUsage, "",
     "usbdisp: screenshot: 'screenshot -' twice would write both into standard output; give one of them a file "
     "name\n"},
    {"DemoScreenAndDesktop", "demo --out - --client-out -", kExitUsage, "",
     "usbdisp: demo: '--screenshot -' and '--client-out -' both write to standard output; give one of them a file "
     "name instead of '-'\n"},
    {"DemoPcapAndScreen", "demo --pcap - --out -", kExitUsage, "",
     "usbdisp: demo: '--pcap -' and '--screenshot -' both write to standard output; give one of them a file name "
     "instead of '-'\n"},
};

// These cases do not go through ExpectInvocation because the test has to look into the scratch
// directory afterwards, and that function is given only the row. The demo rows also show that
// --out is reported under the name --screenshot.
class UsbdispOneWriter : public ::testing::TestWithParam<Invocation> {};
TEST_P(UsbdispOneWriter, ASecondWriterOfStandardOutputIsRefused) {
  const Invocation& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, c.err);
  // A plain demo run writes demo.png, so its absence shows that the demo did not start. A file
  // named "-" would mean that the dash had been taken for a file name.
  EXPECT_FALSE(std::filesystem::exists(dir / "demo.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "-"));
}
INSTANTIATE_TEST_SUITE_P(Table, UsbdispOneWriter, ::testing::ValuesIn(kOneWriterCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

// Counts the separators and adds one: "set-mode 22 -- status" has " -- " at index 11 and none
// after it, which gives 2. The blanks on both sides keep an option such as --json from counting.
// An example without a separator is one command.
std::size_t CommandsIn(const std::string& example) {
  std::size_t count = 1;
  for (std::size_t at = example.find(" -- "); at != std::string::npos; at = example.find(" -- ", at + 1)) ++count;
  return count;
}

// Every command answers in JSON: each example with --json at its end prints
// one document per command and nothing else.
TEST(UsbdispJsonLines, EveryCommandAnswersWithOneDocumentALine) {
  // The examples share this directory, so a later one can see files that an earlier one left. The
  // input file frame.bin is written before the loop, and its temporary stream closes at the end of
  // the statement, so all 64 bytes are there when the first child process starts.
  ScratchDirectory dir;
  { std::ofstream(dir / "frame.bin", std::ios::binary) << std::string(64, '\x5a'); }
  for (const CommandEntry* entry : AllCommands()) {
    const std::string example = entry->example;
    if (example.starts_with("--connect")) continue;  // needs a running machine: the socket tests run it
    // The option is added once, at the end of the chain, yet every command in the chain has to
    // answer in JSON, not just the last.
    const ToolRun run = RunUsbdisp(dir, "ctl " + example + " --json");
    ASSERT_EQ(run.exitCode, 0) << example << ": " << run.err;
    const auto lines = Lines(run.out);
    // Comparing the number of lines catches ordinary text mixed in with the documents, and also a
    // document spread over several lines.
    EXPECT_EQ(lines.size(), CommandsIn(example)) << example << ":\n" << run.out;
    for (const std::string& line : lines) {
      // With exceptions turned off, a line that is not JSON gives a discarded value. That is not
      // an object, so the check below reports the line instead of the test ending in a throw.
      const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
      EXPECT_TRUE(document.is_object()) << example << ": " << line;
    }
  }
}

TEST(UsbdispJsonLines, APipeIntoJqReadsEveryDocument) {
  if (!OnPath("jq")) GTEST_SKIP() << "jq is not installed";
  ScratchDirectory dir;
  // Both set-mode and status put the mode under .mode.number, so jq prints 22 once for each of the
  // two documents.
  const ToolRun run = RunShell(dir, std::string(USBDISP_BINARY) + " ctl set-mode 22 -- status --json | jq -c .mode.number");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "22\n22\n");
}

// Bad input is exit 2 in every subcommand, told in the tool's words.
const Invocation kMessageCases[] = {
    {"NoSuchSubcommand", "foo", kExitUsage, "",
     "usbdisp: 'foo' is not a subcommand: type ctl, machine, demo, desktop, help or version (see 'usbdisp --help')\n"},
    {"NoSuchOption", "--foo", kExitUsage, "",
     "usbdisp: unknown option '--foo': usbdisp itself takes only --help and --version (see 'usbdisp --help')\n"},
    {"AnOptionBeforeItsSubcommand", "--trace t.txt status", kExitUsage, "",
     "usbdisp: --trace is an option of ctl, machine, demo: put it after the subcommand, as in "
     "'usbdisp ctl --trace ...'\n"},
    {"ACtlCommandWithoutCtl", "status", kExitUsage, "", "usbdisp: 'status' is a command of ctl: type 'usbdisp ctl status'\n"},
    {"VersionWord", "version", 0, "usbdisp 0.2.0 (control socket protocol 1)\n", ""},
    {"VersionShortOption", "-V", 0, "usbdisp 0.2.0 (control socket protocol 1)\n", ""},
    {"VncWithoutADisplay", "machine --vnc", kExitUsage, "",
     "usbdisp: machine: --vnc needs a value: --vnc [HOST:]DISPLAY (see 'usbdisp machine --help')\n"},
    {"WebWithoutVnc", "machine --web", kExitUsage, "",
     "usbdisp: machine: --web needs --vnc DISPLAY (for example: usbdisp machine --vnc 1 --web)\n"},
    {"NegativeFrames", "demo --frames -1", kExitUsage, "",
     "usbdisp: demo: --frames takes a count of frames (0 or more), not '-1'\n"},
    {"RotationOutOfRange", "demo --rotate 5", kExitUsage, "",
     "usbdisp: demo: --rotate takes 0, 1, 2 or 3 quarter turns, not '5'\n"},
    {"MirrorOutOfRange", "demo --mirror 0", kExitUsage, "",
     "usbdisp: demo: --mirror takes 1 (none), 2 (left-right) or 3 (top-bottom), not '0'\n"},
    {"DemoUnknownOption", "demo --bogus", kExitUsage, "", "usbdisp: demo: unknown option '--bogus' (see 'usbdisp demo --help')\n"},
    {"DemoStrayWord", "demo now", kExitUsage, "", "usbdisp: demo: unexpected word 'now' (see 'usbdisp demo --help')\n"},
    {"DemoBadMode", "demo --mode 1024x769", kExitUsage, "",
     "usbdisp: demo: --mode: no mode 1024x769 at 60 Hz with 32 bits in the catalogue (see 'usbdisp ctl modes')\n"},
    {"DemoBadVideo", "demo --video 12", kExitUsage, "",
     "usbdisp: demo: --video: '12' is not a clip format (565, 24, 32, yuv)\n"},
    {"DemoImageWithoutPlace", "demo --image x.png", kExitUsage, "",
     "usbdisp: demo: --image needs --at X,Y,W,H (for example: usbdisp demo --image logo.png --at 10,10,64,64)\n"},
    {"DemoBadSetting", "demo --ddrphase 300", kExitUsage, "", "usbdisp: demo: --ddrphase: '300' is out of range 0..255\n"},
    {"CtlOptionWithoutValue", "ctl --trace", kExitUsage, "",
     "usbdisp: ctl: --trace needs a value: --trace FILE (see 'usbdisp ctl --help')\n"},
};

// Most rows are refusals with exit code 2, but the two version rows succeed: the word and -V must
// print the same line. A change of the version or of the protocol number has to be made in both.
class UsbdispMessages : public ::testing::TestWithParam<Invocation> {};
TEST_P(UsbdispMessages, SayWhatWasWrongAndWhatToType) { ExpectInvocation(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, UsbdispMessages, ::testing::ValuesIn(kMessageCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispHelpUsage, NamesTheProgramNotItsBuildPath) {
  ScratchDirectory dir;
  for (const char* arguments : {"--help", "demo --help", "machine --help"}) {
    const ToolRun run = RunUsbdisp(dir, arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    // Takes the first line that starts with "Usage:"; the assertion below must come before the
    // iterator is used, since it equals end() when there is no such line.
    const auto usage = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Usage:"); });
    ASSERT_NE(usage, lines.end()) << run.out;
    EXPECT_TRUE(usage->starts_with("Usage: usbdisp ")) << *usage;
    // Usage text made from argv[0] would show the path by which the test started the program.
    EXPECT_EQ(run.out.find(std::string(USBDISP_BINARY)), std::string::npos) << arguments;
  }
}

// '-' is standard output in the demo as everywhere, and its mode is named
// as set-mode names it.
TEST(UsbdispDemoOutputs, TheScreenGoesToStandardOutputAndTheModeAsSetModeTakesIt) {
  ScratchDirectory dir;
  // With '-' taking standard output for the picture, the line about the mode has to move to
  // standard error, which is where it is looked for below.
  const ToolRun run = RunUsbdisp(dir, "demo --frames 1 --mode preferred --out -");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // These are the eight bytes that open every PNG file. Any text printed ahead of the picture
  // would push them from the start.
  EXPECT_TRUE(run.out.starts_with("\x89PNG\r\n\x1a\n")) << "the PNG alone on standard output";
  EXPECT_NE(run.err.find("mode 22 (1024x768, 32 bits)"), std::string::npos) << "the monitor's preferred mode\n" << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "-"));
  // No output is sent to '-' this time, so the report is back on standard output. The mode is
  // written with the bits before the rate: x8 is the depth and @75 the refresh rate.
  const ToolRun depthFirst = RunUsbdisp(dir, "demo --frames 1 --mode 1280x1024x8@75");
  ASSERT_EQ(depthFirst.exitCode, 0) << depthFirst.err;
  EXPECT_NE(depthFirst.out.find("mode 25 (1280x1024, 8 bits)"), std::string::npos) << depthFirst.out;
}

// The three things to type first are in the help, and the two that end on
// their own run as shown (the socket tests run a machine).
TEST(UsbdispFirstMinutes, TheHelpShowsThemAndTheyRun) {
  ScratchDirectory dir;
  const ToolRun help = RunUsbdisp(dir, "--help");
  ASSERT_EQ(help.exitCode, 0) << help.err;
  // FirstMinutesText is the program's own text, so this check alone would follow any change to it.
  // The literal commands below pin what a user is told to type.
  EXPECT_NE(help.out.find(FirstMinutesText()), std::string::npos) << help.out;
  for (const char* first : {"usbdisp demo", "usbdisp ctl set-mode 1024x768 -- test-pattern -- status -- screenshot bars.png",
                            "usbdisp machine --vnc 1 --web"}) {
    // The two blanks and the newline require the command to stand on a line of its own with
    // nothing after it, ready to be copied.
    EXPECT_NE(help.out.find(std::string("  ") + first + "\n"), std::string::npos) << first;
  }
  // Without options the demo writes demo.png into its working directory, here the scratch
  // directory.
  const ToolRun demo = RunUsbdisp(dir, "demo");
  EXPECT_EQ(demo.exitCode, 0) << demo.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "demo.png"));
  const ToolRun ctl = RunUsbdisp(dir, "ctl set-mode 1024x768 -- test-pattern -- status -- screenshot bars.png");
  EXPECT_EQ(ctl.exitCode, 0) << ctl.err;
  // The text fixes the number of transfers as well as the size, so a change in how the picture is
  // cut into transfers shows up here.
  EXPECT_NE(ctl.out.find("8 colour bars over 1024x768, sent in 10 transfers of whole lines"), std::string::npos)
      << ctl.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "bars.png"));
}

}  // namespace
}  // namespace tools::testing
