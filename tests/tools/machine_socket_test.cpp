// A running `usbdisp machine` driven from other processes through its
// control socket: state lasts from one call to the next, machine events
// work, bad requests are answered with an error while it keeps serving,
// and it ends cleanly on quit and on signals.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sim/little_endian.h"
#include "tests/tools/running_machine.h"
#include "tools/control_protocol.h"
#include "tools/socket_channel.h"
#include "tools/unix_socket.h"

namespace tools::testing {
namespace {

constexpr int kExitFailed = 1;
// End of the machine's standard output after an orderly stop. Tests look for it there because an
// exit code of 0 alone would not show that the memory pools were freed.
constexpr char kCleanEnd[] = "removed and unloaded; no pool left allocated\n";
// Limit for each send and each receive on a raw connection, so a machine that stops answering
// fails the test instead of hanging it.
constexpr std::chrono::seconds kAnswerTimeout{10};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A machine started with an encoding draws what a client posts: the
// screenshot after a mode set and the test pattern is the pattern.
TEST(UsbdispMachine, StartsWithAnEncoding) {
  // Declared before the machine, and so destroyed after it: the folder has to outlive the process
  // that was given it.
  ScratchDirectory dir;
  RunningMachine machine(dir, "--encoding skip");
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  // `--` separates two commands within one call, so status already reports the mode set just
  // before it.
  const ToolRun set = machine.Ctl("set-mode 1024x768@60 -- status");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_TRUE(Contains(set.out, "mode set:        1024x768, 32 bits, 60 Hz\n")) << set.out;
  machine.Signal(SIGTERM);
  // Exit code 0 after SIGTERM means the machine caught the signal and ended by itself; a process
  // killed by the signal would have no exit code of its own.
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
}

TEST(UsbdispMachine, ModeSetInOneCallIsThereInTheNext) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const ToolRun set = machine.Ctl("set-mode 1024x768@60");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  // The size and rate given by the caller are resolved to a mode number. Mode 22 is the same mode
  // that later tests select directly with `set-mode 22`.
  EXPECT_EQ(set.out, "mode 22: 1024x768, 32 bits, 60 Hz\n");
  const ToolRun status = machine.Ctl("status -- timing");
  ASSERT_EQ(status.exitCode, 0) << status.err;
  EXPECT_TRUE(Contains(status.out, "mode set:        1024x768, 32 bits, 60 Hz\n")) << status.out;
  EXPECT_TRUE(Contains(status.out, "1024x768, pixel clock 65.00 MHz, 60.00 Hz")) << status.out;
  // The picture drawn by one call is what the next one's screenshot shows.
  ASSERT_EQ(machine.Ctl("test-pattern").exitCode, 0);
  const ToolRun shot = machine.Ctl("screenshot s.png");
  ASSERT_EQ(shot.exitCode, 0) << shot.err;
  EXPECT_EQ(shot.out, "screenshot s.png: 1024x768\n");
  // A register written in one call reads back in the next.
  ASSERT_EQ(machine.Ctl("write-reg 0xFC20 0x3C").exitCode, 0);
  // The value is printed in lower-case hex, so the 0x3C written above reads back as 0x3c.
  EXPECT_EQ(machine.Ctl("read-reg 0xFC20").out, "0xFC20 = 0x3c\n");
  ASSERT_EQ(machine.Ctl("quit").exitCode, 0);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
}

// One call to the running machine and what it must answer. A step's expectation depends on the
// state left by the steps before it, so steps cannot be reordered or removed on their own.
struct EventStep {
  const char* words;
  int exitCode;
  const char* expected;  // the whole standard output, or standard error when the step fails
};

// One machine goes through the steps in order, each a separate call.
const EventStep kEventSteps[] = {
    {"set-mode 22", 0, "mode 22: 1024x768, 32 bits, 60 Hz\n"},
    {"stop", 0, "stopped\n"},
    {"read-reg 0xFCB0", kExitFailed, "usbdisp: read-reg: the driver answered STATUS_INVALID_DEVICE_STATE (the adapter is not working: stopped or being removed)\n"},
    {"start", 0, "started\nno mode set\n"},
    {"sleep", 0, "asleep (system S3, adapter D3)\n"},
    {"wake", 0, "awake (system S0, adapter D0)\nno mode set\n"},
    {"monitor-name", 0, "Emulated LCD\n"},
    {"surprise-remove", 0, "surprise-removed\n"},
    {"status", kExitFailed, "usbdisp: status: the adapter has been removed\n"},
    {"start", kExitFailed, "usbdisp: start: the adapter has been removed\n"},
    {"plug", 0, "plugged in and started\n"},
    {"plug", kExitFailed, "usbdisp: plug: the adapter is already plugged in\n"},
    {"set-mode 14 -- timing", 0,
     "mode 14: 800x600, 32 bits, 60 Hz\n800x600, pixel clock 40.00 MHz, 60.32 Hz, total 1056x628, sync 128 + / 4 +\n"},
};

TEST(UsbdispMachine, MachineEventsLastFromOneCallToTheNext) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  // Stop and sleep both lose the mode, hence "no mode set" after start and wake. After
  // surprise-remove, status and start fail until plug brings the adapter back. The last step shows
  // nominal against exact rate: 40.00 MHz / (1056 x 628) gives 60.32 Hz for a mode listed as 60
  // Hz.
  for (const EventStep& step : kEventSteps) {
    const ToolRun run = machine.Ctl(step.words);
    EXPECT_EQ(run.exitCode, step.exitCode) << step.words << ": " << run.err;
    // The stream is chosen by the expected exit code, not the actual one, so a step that fails
    // unexpectedly also shows up as a difference in its standard output.
    EXPECT_EQ(step.exitCode == 0 ? run.out : run.err, step.expected) << step.words;
  }
  machine.Signal(SIGTERM);
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
  // The clean end must hold even after a sleep, a surprise removal and a second plug-in within one
  // run.
  EXPECT_TRUE(Contains(machine.Out(), kCleanEnd)) << machine.Out();
}

// Puts the 4-byte little-endian length in front of a body. The length counts the body only: 24
// bytes of body give the prefix 18 00 00 00 and a frame of 28 bytes. The body is not checked,
// which lets the tests wrap broken ones.
std::vector<std::uint8_t> Framed(std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> frame;
  sim::PutLe32(frame, static_cast<std::uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// A read-register request for 0xFCB0 as the protocol lays it out.
std::vector<std::uint8_t> ReadRegisterBody() {
  // Byte 0 is the version, byte 1 the kind, bytes 2-3 are reserved. Then come four little-endian
  // 32-bit fields: the control code 0x00222174, the input length 4, the output length 1 and a
  // zero. The input follows from byte 20: the register address 0xFCB0. That makes 20 + 4 = 24
  // bytes.
  return {1, 1, 0, 0, 0x74, 0x21, 0x22, 0x00, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0xFC, 0, 0};
}

struct BadRequest {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool halfClose;  // the client stops sending after the bytes
  const char* message;
};
// GoogleTest finds this overload through the namespace of the type, so it must stay beside the
// struct. Failures then print the case's name instead of a byte dump.
void PrintTo(const BadRequest& c, std::ostream* out) { *out << c.name; }

// Most cases change one thing in the valid 24-byte body, so the expected message can come only
// from the check for that field. The indexes used here follow the layout in ReadRegisterBody and
// must change with it.
std::vector<BadRequest> BadRequests() {
  std::vector<std::uint8_t> wrongVersion = ReadRegisterBody();
  wrongVersion[0] = 2;
  std::vector<std::uint8_t> unknownKind = ReadRegisterBody();
  unknownKind[1] = 9;
  std::vector<std::uint8_t> reserved = ReadRegisterBody();
  reserved[2] = 1;
  std::vector<std::uint8_t> shortInput = ReadRegisterBody();
  // Framed runs after this, so the prefix says 23 and the frame itself is whole. Only the
  // announced input length of 4 no longer fits.
  shortInput.pop_back();
  std::vector<std::uint8_t> trailing = ReadRegisterBody();
  trailing.push_back(0);
  std::vector<std::uint8_t> hugeOutput = ReadRegisterBody();
  hugeOutput[15] = 0x10;  // output length 0x10000001
  // A kind 2 request with event number 7 in the first 32-bit field and no input, so it is just the
  // 20 bytes of fixed fields.
  std::vector<std::uint8_t> event = {1, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> oversized;
  // Only the prefix is sent. The machine has to refuse on the announced length, without waiting
  // for a body that never comes.
  sim::PutLe32(oversized, 0x7FFFFFFF);
  std::vector<std::uint8_t> cut = Framed(ReadRegisterBody());
  // Here the prefix still promises 24 bytes, but 28 - 3 = 25 bytes of the frame are sent, prefix
  // included. That is the 25 in the expected message.
  cut.resize(cut.size() - 3);
  return {
      {"WrongVersion", Framed(wrongVersion), false,
       "protocol version 2 is not served (this machine speaks version 1)"},
      {"UnknownKind", Framed(unknownKind), false, "request kind 9 is unknown"},
      {"ReservedNotZero", Framed(reserved), false, "the request's reserved field is not zero"},
      {"InputShorterThanAnnounced", Framed(shortInput), false,
       "the request is truncated: it has 23 bytes, its fields need 24"},
      {"BytesPastTheEnd", Framed(trailing), false, "the request has 1 bytes past its end"},
      {"OutputOverTheLimit", Framed(hugeOutput), false,
       "an output buffer of 268435457 bytes is over the limit of 16777216"},
      {"UnknownEvent", Framed(event), false, "machine event 7 is unknown"},
      {"EmptyBody", Framed({}), false, "the request is truncated: it has 0 bytes, its fields need 1"},
      {"OversizedFrame", oversized, false, "a frame of 2147483647 bytes is over the limit of 33554452"},
      {"FrameCutShort", cut, true, "the request is truncated: the connection ended after 25 bytes of a frame"},
  };
}

class UsbdispMachineRefuses : public ::testing::TestWithParam<BadRequest> {};

TEST_P(UsbdispMachineRefuses, WithAnErrorAndKeepsServing) {
  const BadRequest& c = GetParam();
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  {
    Socket raw = ConnectUnix(machine.SocketPath());
    SendAll(raw.Get(), c.bytes, kAnswerTimeout);
    // Without this the machine could not tell a cut frame from a slow client. Closing only the
    // sending side leaves the connection open for the answer.
    if (c.halfClose) ::shutdown(raw.Get(), SHUT_WR);
    const protocol::Answer answer =
        protocol::DecodeAnswer(ReceiveFrame(raw.Get(), protocol::kMaxAnswerBody, kAnswerTimeout));
    EXPECT_EQ(answer.outcome, protocol::Outcome::Malformed);
    EXPECT_EQ(std::string(answer.payload.begin(), answer.payload.end()), c.message);
  }
  // The machine still serves, on a new connection.
  SocketChannel channel(machine.SocketPath());
  // The reply is the number 1 as a little-endian 32-bit value, filling the 4 bytes of output asked
  // for.
  EXPECT_EQ(channel.ControlOrThrow(0x00222194, {}, 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  channel.Quit();
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, UsbdispMachineRefuses, ::testing::ValuesIn(BadRequests()),
                         [](const auto& testInfo) { return testInfo.param.name; });

// The bad request arrives in a whole frame, so its length still tells the machine where the next
// one starts. That is why the same connection can go on.
TEST(UsbdispMachine, MalformedRequestLeavesTheConnectionUsable) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  Socket raw = ConnectUnix(machine.SocketPath());
  std::vector<std::uint8_t> unknownKind = ReadRegisterBody();
  unknownKind[1] = 0;
  SendAll(raw.Get(), Framed(unknownKind), kAnswerTimeout);
  // The error answer is read before the next request goes out, so the second receive below gets
  // the answer to the valid request.
  EXPECT_EQ(protocol::DecodeAnswer(ReceiveFrame(raw.Get(), protocol::kMaxAnswerBody, kAnswerTimeout)).outcome,
            protocol::Outcome::Malformed);
  SendAll(raw.Get(), Framed(ReadRegisterBody()), kAnswerTimeout);
  const protocol::Answer answer =
      protocol::DecodeAnswer(ReceiveFrame(raw.Get(), protocol::kMaxAnswerBody, kAnswerTimeout));
  // Outcome tells whether the request was carried out at all, status is the result of the call
  // itself. The one payload byte matches the output length of 1 in the request.
  EXPECT_EQ(answer.outcome, protocol::Outcome::Done);
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.payload.size(), 1u);
}

struct Ending {
  const char* name;
  int signal;  // 0: a quit request
  const char* reason;
};
void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }

const Ending kEndings[] = {
    {"QuitRequest", 0, "quit request: stopping\n"},
    {"Sigterm", SIGTERM, "SIGTERM: stopping\n"},
    {"Sigint", SIGINT, "SIGINT: stopping\n"},
    {"Sighup", SIGHUP, "SIGHUP: stopping\n"},
};

class UsbdispMachineEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(UsbdispMachineEnds, CleanlyAndRemovesItsSocket) {
  const Ending& c = GetParam();
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  struct stat info {};
  // Mode bits are read while the machine runs, since the socket file is gone once it has ended.
  // 0600 keeps other accounts from connecting.
  ASSERT_EQ(::stat(machine.SocketPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Sets a mode and draws first, so the machine has something to release when it ends.
  ASSERT_EQ(machine.Ctl("set-mode 22 -- test-pattern").exitCode, 0);
  if (c.signal == 0) {
    const ToolRun quit = machine.Ctl("quit");
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    EXPECT_EQ(quit.out, "the machine is shutting down\n");
  } else {
    machine.Signal(c.signal);
  }
  EXPECT_EQ(machine.Wait(), 0) << machine.Err();
  // The two texts are joined to require that the clean end follows the reason directly, with no
  // other output between them.
  EXPECT_TRUE(Contains(machine.Out(), std::string(c.reason) + kCleanEnd)) << machine.Out();
  EXPECT_EQ(machine.Err(), "");
  EXPECT_FALSE(std::filesystem::exists(machine.SocketPath()));
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispMachineEnds, ::testing::ValuesIn(kEndings),
                         [](const auto& testInfo) { return testInfo.param.name; });

struct ConnectCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* message;
};
void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

// Exit code 2 marks wrong arguments, 1 a command that could not be done. MachineOptionWithConnect
// names a socket that does not exist either, yet expects the option error: arguments are checked
// before any connection is tried.
const ConnectCase kConnectCases[] = {
    {"NoMachine", "ctl --connect none.sock status", kExitFailed,
     "usbdisp: cannot connect to 'none.sock': No such file or directory (is 'usbdisp machine' running?)\n"},
    {"MachineOptionWithConnect", "ctl --connect none.sock --no-monitor status", 2,
     "usbdisp: ctl: --connect uses a running machine; give machine options to 'usbdisp machine'\n"},
    {"QuitWithoutAMachine", "ctl quit", kExitFailed,
     "usbdisp: quit: this run's machine ends with the run; quit is for a running machine (--connect)\n"},
    {"BadVncDisplay", "machine --socket m.sock --vnc 127.0.0.1:x", 2, "usbdisp: machine: --vnc: 'x' is not a number\n"},
    {"WebWithoutVnc", "machine --socket m.sock --web", 2, "usbdisp: machine: --web needs --vnc DISPLAY (for example: usbdisp machine --vnc 1 --web)\n"},
};

class UsbdispConnect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(UsbdispConnect, RefusesWithOneLine) {
  const ConnectCase& c = GetParam();
  ScratchDirectory dir;
  const ToolRun run = RunUsbdisp(dir, c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispConnect, ::testing::ValuesIn(kConnectCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(UsbdispMachine, SecondMachineOnTheSameSocketIsRefused) {
  ScratchDirectory dir;
  RunningMachine machine(dir);
  ASSERT_TRUE(machine.Ready()) << machine.Err();
  const ToolRun second = RunUsbdisp(dir, "machine --socket '" + machine.SocketPath() + "'");
  // A socket in use counts as a failure (1), not as wrong usage (2).
  EXPECT_EQ(second.exitCode, kExitFailed);
  EXPECT_EQ(second.err, "usbdisp: machine: '" + machine.SocketPath() + "': a machine is already running there\n");
  // The refused start must leave the first machine's socket file in place, or this call could no
  // longer reach it.
  EXPECT_EQ(machine.Ctl("status").exitCode, 0) << "the first machine keeps serving";
}

}  // namespace
}  // namespace tools::testing
