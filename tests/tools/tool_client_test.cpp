// The display-client commands of `usbdisp ctl` and the display clients the
// tool's machine starts with: what each invocation prints, its exit code,
// and the one error line for bad input or a refused request.
#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "tests/tools/running_machine.h"
#include "tools/commands.h"
#include "tools/embedded_machine.h"
#include "tools/tool_error.h"

namespace tools::testing {
namespace {

// A well-formed request that the machine or the driver turned down. Commands earlier in the chain
// have already run by then, so rows with this code can still expect standard output.
constexpr int kExitFailed = 1;
// Arguments refused as bad input. The rows with this code expect empty standard output.
constexpr int kExitUsage = 2;

// Rows fill this by position, and the last two members have the same type, so swapping them still
// compiles and shows only as a failing test.
struct ClientCase {
  const char* name;
  const char* arguments;
  int exitCode;
  // Compared for equality, so column padding and the final newline count; an empty string means
  // that nothing may be printed.
  const char* out;  // the whole standard output
  const char* err;  // the whole standard error
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ClientCase. Without it a failure would show the row as raw bytes.
void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.name; }

// Within a row, -- separates commands that share one machine, so a later command reads what an
// earlier one set; settings do not carry over to the next row. Rotation counts quarter turns: 3 is
// 3 x 90 = 270 degrees. The attach parameter outlives a detach: after attach 2 and detach,
// attached still reports parameter 2, and the next attach, given no value, uses 1.
const ClientCase kClientCases[] = {
    {"DefaultsReadBack", "ctl active-client -- rotation -- mirror -- attached", 0,
     "active client: 0 (primary)\n"
     "rotation: 0 (0 degrees)\n"
     "mirror mode: 1 (none)\n"
     "attached:         no (parameter 0)\n"
     "primary client:   registered\n"
     "secondary client: none\n",
     ""},
    {"SettingsSetAndReadBack", "ctl rotation 3 -- rotation -- mirror top-bottom -- mirror -- mirror 2 -- mirror", 0,
     "rotation: 3 (270 degrees)\n"
     "rotation: 3 (270 degrees)\n"
     "mirror mode: 3 (top-bottom)\n"
     "mirror mode: 3 (top-bottom)\n"
     "mirror mode: 2 (left-right)\n"
     "mirror mode: 2 (left-right)\n",
     ""},
    // Choosing the active client puts the mirror mode back to none.
    {"ActiveClientResetsTheMirror", "ctl mirror left-right -- active-client 1 -- active-client -- mirror", 0,
     "mirror mode: 2 (left-right)\n"
     "active client: 1 (secondary)\n"
     "active client: 1 (secondary)\n"
     "mirror mode: 1 (none)\n",
     ""},
    {"OptionInHex", "ctl option 0x2A -- option 7", 0, "client option: 0x2a\nclient option: 0x7\n", ""},
    // The primary client registered at start, so the attach is answered at
    // once; after a detach it registers again on the attach notification.
    {"AttachDetachAttach", "ctl attach 2 -- attached -- detach -- attached -- attach -- attached", 0,
     "attached (parameter 2)\n"
     "attached:         yes (parameter 2)\n"
     "primary client:   registered\n"
     "secondary client: none\n"
     "detached; the display clients are forgotten\n"
     "attached:         no (parameter 2)\n"
     "primary client:   none\n"
     "secondary client: none\n"
     "attached (parameter 1)\n"
     "attached:         yes (parameter 1)\n"
     "primary client:   registered\n"
     "secondary client: none\n",
     ""},
    {"SecondaryClientToo", "ctl --secondary-client attached", 0,
     "attached:         no (parameter 0)\nprimary client:   registered\nsecondary client: registered\n", ""},
    {"SecondaryClientAlone", "ctl --no-client --secondary-client attached", 0,
     "attached:         no (parameter 0)\nprimary client:   none\nsecondary client: registered\n", ""},
    {"NoClient", "ctl --no-client attached", 0,
     "attached:         no (parameter 0)\nprimary client:   none\nsecondary client: none\n", ""},
    // A new device after a removal gets its display client again.
    {"ClientAfterReplug", "ctl surprise-remove -- plug -- attached", 0,
     "surprise-removed\nplugged in and started\n"
     "attached:         no (parameter 0)\nprimary client:   registered\nsecondary client: none\n",
     ""},
    {"Json",
     "ctl active-client --json -- rotation 1 --json -- mirror --json -- option 9 --json -- attach 2 --json -- "
     "attached --json -- detach --json",
     0,
     "{\"active_client\":0,\"client\":\"primary\"}\n"
     "{\"degrees\":90,\"rotation\":1}\n"
     "{\"mirror\":\"none\",\"mirror_mode\":1}\n"
     "{\"client_option\":9}\n"
     "{\"attached\":true,\"parameter\":2}\n"
     "{\"attached\":true,\"parameter\":2,\"primary_registered\":true,\"secondary_registered\":false}\n"
     "{\"attached\":false}\n",
     ""},

    {"RotationOutOfRange", "ctl rotation 4", kExitUsage, "", "usbdisp: rotation: '4' is out of range 0..3\n"},
    {"MirrorZero", "ctl mirror 0", kExitUsage, "", "usbdisp: mirror: '0' is out of range 1..3\n"},
    {"MirrorUnknownName", "ctl mirror sideways", kExitUsage, "",
     "usbdisp: mirror: 'sideways' is not a mirror mode (none, left-right, top-bottom or 1..3)\n"},
    {"ActiveClientTwo", "ctl active-client 2", kExitUsage, "", "usbdisp: active-client: '2' is out of range 0..1\n"},
    {"OptionWithoutValue", "ctl option", kExitUsage, "", "usbdisp: option: usage: option VALUE [--json]\n"},
    {"OptionNotANumber", "ctl option five", kExitUsage, "", "usbdisp: option: 'five' is not a number\n"},
    {"AttachParameterZero", "ctl attach 0", kExitUsage, "", "usbdisp: attach: '0' is out of range 1..0xffffffff\n"},
    {"DetachWithAWord", "ctl detach now", kExitUsage, "", "usbdisp: detach: usage: detach [--json]\n"},
    {"AttachedUnknownOption", "ctl attached --all", kExitUsage, "",
     "usbdisp: attached: unknown option '--all' (usage: attached [--json])\n"},
    {"ClientOptionsBelongToTheMachine", "ctl --no-client --connect attached", kExitUsage, "",
     "usbdisp: ctl: --connect uses a running machine; give machine options to 'usbdisp machine'\n"},
    // Refused by the driver: exit 1, the earlier commands' output kept.
    {"AttachTwice", "ctl attach -- attach", kExitFailed, "attached (parameter 1)\n",
     "usbdisp: attach: the display is already attached (STATUS_ADDRESS_ALREADY_ASSOCIATED)\n"},
    {"SettingsOfARemovedAdapter", "ctl surprise-remove -- rotation 1", kExitFailed, "surprise-removed\n",
     "usbdisp: rotation: the adapter has been removed\n"},
};

// Holds no state; it gives TEST_P and the instantiation a common suite name and fixes the row
// type.
class UsbdispClientCommands : public ::testing::TestWithParam<ClientCase> {};

TEST_P(UsbdispClientCommands, PrintAndExitAsExpected) {
  const ClientCase& c = GetParam();
  // Made anew for each row, so files left by one row cannot affect another.
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.arguments);
  // EXPECT rather than ASSERT: a failing row reports its code and both streams in one run.
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

// The row name ends the test name, as in Table/UsbdispClientCommands.PrintAndExitAsExpected/Json,
// so names must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, UsbdispClientCommands, ::testing::ValuesIn(kClientCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

// The settings and the attach state belong to the running machine, so they
// last from one call to the next; its clients are removed with it.
TEST(UsbdispClientMachine, SettingsAndAttachLastBetweenCalls) {
  // Declared before the machine, so it is destroyed after it.
  ScratchDirectory dir;
  RunningMachine machine(dir, "--secondary-client");
  // ASSERT ends the test here, since the calls below need a machine that is up.
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  // active-client has to come before mirror: choosing the active client resets the mirror mode, so
  // the reverse order would read back 1 (none) instead of 3. Each value differs from its default
  // (rotation 0, client 0, mirror 1, parameter 0), so a fresh machine could not pass the readback.
  const ToolRun set = machine.Ctl("rotation 2 -- active-client 1 -- mirror 3 -- attach 5");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const ToolRun read = machine.Ctl("rotation -- active-client -- mirror -- attached");
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out,
            "rotation: 2 (180 degrees)\n"
            "active client: 1 (secondary)\n"
            "mirror mode: 3 (top-bottom)\n"
            "attached:         yes (parameter 5)\n"
            "primary client:   registered\n"
            "secondary client: registered\n");
  // A different parameter does not turn this into an update: the request is refused and the 5 from
  // the first attach stays, as the JSON after the detach shows.
  const ToolRun again = machine.Ctl("attach 6");
  EXPECT_EQ(again.exitCode, kExitFailed);
  EXPECT_EQ(again.err, "usbdisp: attach: the display is already attached (STATUS_ADDRESS_ALREADY_ASSOCIATED)\n");
  ASSERT_EQ(machine.Ctl("detach").exitCode, 0);
  EXPECT_EQ(machine.Ctl("attached --json").out,
            "{\"attached\":false,\"parameter\":5,\"primary_registered\":false,\"secondary_registered\":false}\n");
  // quit comes before Wait, so the machine has been asked to end when the test starts waiting for
  // its exit code.
  ASSERT_EQ(machine.Ctl("quit").exitCode, 0);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
  // Searched for within the output, not compared whole, so other lines the machine prints do not
  // matter.
  EXPECT_NE(machine.Out().find("removed and unloaded; no pool left allocated\n"), std::string::npos) << machine.Out();
}

// With no display client an attach waits the driver's 1.5 s for a
// registration and fails; run in-process on the scaled clock.
class UsbdispClientTimeOut : public ::testing::Test {
 protected:
  // The scale is set by a function call in this process and would not reach a usbdisp started as a
  // separate program, so the test drives EmbeddedMachine directly.
  static constexpr double kClockScale = 100.0;
  void SetUp() override {
    // Read before the new scale is set; the other way round TearDown would restore 100 and later
    // tests in this program would run with it.
    previousScale_ = plat::host::ClockScale();
    plat::host::SetClockScale(kClockScale);
  }
  // GoogleTest also calls this after a failed assertion in the test body, so the changed scale
  // does not leak out.
  void TearDown() override { plat::host::SetClockScale(previousScale_); }
  double previousScale_ = 1.0;
};

TEST_F(UsbdispClientTimeOut, AttachWithoutAClientFails) {
  MachineConfig config;
  config.primaryClient = false;
  EmbeddedMachine machine(config);
  Session session{machine};
  // One element per word, as a shell would split them. Parsing stays outside the try block, so a
  // ToolError from it fails the test instead of being compared with the attach message.
  const auto commands = ParseCommands({"attach", "3"});
  try {
    RunCommands(session, commands);
    // Reached only if RunCommands did not throw. FAIL returns from the test, so the checks below
    // are skipped.
    FAIL() << "the attach succeeded without a client";
  } catch (const ToolError& error) {
    // The exception text has neither the "usbdisp: " prefix nor the newline that the command-line
    // tests see on standard error.
    EXPECT_STREQ(error.what(), "attach: no primary display client registered in time (STATUS_INVALID_PARAMETER)");
  }
  // Nothing was stored: the display is still detached with parameter 0.
  ::testing::internal::CaptureStdout();
  // Runs in the same session, so it reads the very machine that refused the attach and shows that
  // the session still works after an error.
  RunCommands(session, ParseCommands({"attached", "--json"}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "{\"attached\":false,\"parameter\":0,\"primary_registered\":false,\"secondary_registered\":false}\n");
}

}  // namespace
}  // namespace tools::testing
