// The client calls and the activity counts on the control socket: their
// byte images, what is refused as malformed, and how the machine's service
// answers them.
#include <gtest/gtest.h>

#include "tools/client_call.h"
#include "tools/control_protocol.h"
#include "tools/machine_activity.h"
#include "tools/machine_service.h"

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ClientCallWire, InfoAndActivityAreLaidOutByteForByte) {
  ClientInfo info;
  info.role = 1;
  info.present = true;
  info.updating = true;
  info.modeNumber = 22;
  info.width = 1024;
  info.height = 768;
  info.bitsPerPixel = 32;
  info.rotation = 3;
  info.activeClient = 1;
  info.events = 0x01020304;
  // Four single bytes (role, present, updating and a zero) come before seven 32-bit numbers, low
  // byte first: 1024 is 0x0400 and becomes 0, 4, 0, 0. The event count has four different bytes,
  // so a wrong byte order would show.
  const Bytes infoBytes = {1, 1, 1, 0, 22, 0, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 32, 0, 0, 0,
                           3, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(EncodeClientInfo(info), infoBytes);
  EXPECT_EQ(DecodeClientInfo(infoBytes), info);

  MachineActivity activity;
  activity.adapter = AdapterState::Asleep;
  activity.worker = WorkerState::Secondary;
  activity.modeNumber = 6;
  activity.rectangles = 0x0102;
  activity.frames = 3;
  activity.protocolErrors = 0;
  activity.pipes = {{0x02, 5, 0x010000}};
  // The third byte is the number of pipes. After the 32-bit mode number come three 64-bit counts,
  // where 0x0102 becomes 2, 1 and six zeros. The pipe's record takes 4 + 8 + 8 bytes, which makes
  // 52 bytes in all.
  const Bytes activityBytes = {1, 2, 1, 0, 6, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(EncodeActivity(activity), activityBytes);
  const MachineActivity back = DecodeActivity(activityBytes);
  EXPECT_EQ(back.adapter, AdapterState::Asleep);
  EXPECT_EQ(back.worker, WorkerState::Secondary);
  EXPECT_EQ(back.rectangles, 0x0102u);
  ASSERT_EQ(back.pipes.size(), 1u);
  EXPECT_EQ(back.pipes[0].bytes, 0x010000u);

  const DrawnArea area{1, 2, 3, 3, std::span<const std::uint8_t>(infoBytes.data(), 4)};
  // Six 32-bit numbers, namely the 16, the number of areas and the area's four values, are
  // followed by the area's bytes unchanged.
  EXPECT_EQ(DrawInput(16, std::span(&area, 1)),
            (Bytes{16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 1, 1, 0}));
}

struct Malformed {
  const char* name;
  std::uint32_t argument;  // operation | client << 8
  Bytes payload;           // for the decoders
  const char* message;
};
// GoogleTest finds this by its signature and prints the case's name in place of a dump of the
// struct's bytes.
void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }

// Each argument has one wrong half. 0x00F is operation 15 for client 0, while 0x301 has the valid
// operation 1 in its low byte and client 3 above it.
const Malformed kMalformed[] = {
    {"OperationZero", 0x000, {}, "client operation 0 is unknown"},
    {"OperationPastTheLast", 0x00F, {}, "client operation 15 is unknown"},
    {"ClientPastTheLast", 0x301, {}, "display client 3 is unknown"},
};

class ClientCallRefuses : public ::testing::TestWithParam<Malformed> {};

TEST_P(ClientCallRefuses, NamingWhatIsWrong) {
  try {
    ClientCallFrom(GetParam().argument, {});
    // Reached only when the call returns. An exception of another type is not caught here and
    // fails the test as well.
    FAIL() << "accepted";
  } catch (const protocol::ProtocolError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, ClientCallRefuses, ::testing::ValuesIn(kMalformed),
                         [](const auto& param) { return std::string(param.param.name); });

// Each case starts from a fresh record and spoils one thing, so a refusal can only come from that
// change. The encoded default activity has no pipes, which is why one extra byte, or a pipe count
// of 1, contradicts its length.
TEST(ClientCallWire, ShortAndOverlongRecordsAreRefused) {
  EXPECT_THROW(DecodeClientInfo(Bytes(kClientInfoBytes - 1)), protocol::ProtocolError);
  Bytes activity = EncodeActivity({});
  activity.push_back(0);
  EXPECT_THROW(DecodeActivity(activity), protocol::ProtocolError);
  activity = EncodeActivity({});
  activity[0] = 3;  // no such adapter state
  EXPECT_THROW(DecodeActivity(activity), protocol::ProtocolError);
  activity = EncodeActivity({});
  activity[2] = 1;  // a pipe announced and missing
  EXPECT_THROW(DecodeActivity(activity), protocol::ProtocolError);
}

// A channel of a machine without display clients: the base class refuses.
class NoClients : public DeviceChannel {
 public:
  using DeviceChannel::Control;
  ControlResult Control(std::uint32_t, std::span<const std::uint8_t>, std::vector<std::uint8_t>) override {
    return {0, {}};
  }
  void Event(MachineEvent) override {}
  std::optional<emu::VideoMode> VideoMode() override { return std::nullopt; }
  emu::Image ScanOut() override { return {}; }
  std::optional<std::uint32_t> CurrentModeNumber() override { return std::nullopt; }
  void Quit() override {}
};

TEST(MachineServiceAnswersClientCalls, MalformedAndRefusedAreTold) {
  NoClients channel;
  bool quit = false;
  // 0x99 in the operation byte is 153, so the request itself is wrong and the answer is Malformed,
  // whatever the channel can do.
  protocol::Answer answer = ServeRequest(channel, {protocol::Kind::Client, 0x0099, {}, 0, {}}, quit);
  EXPECT_EQ(answer.outcome, protocol::Outcome::Malformed);
  EXPECT_EQ(std::string(answer.payload.begin(), answer.payload.end()), "client operation 153 is unknown");
  // This call is well formed, so the answer must be Refused: the outcome tells a bad request from
  // a machine that cannot serve it.
  answer = ServeRequest(channel, {protocol::Kind::Client, ClientCallArgument(ClientTarget::Active, ClientOp::Info), {},
                                  0, {}},
                        quit);
  EXPECT_EQ(answer.outcome, protocol::Outcome::Refused);
  EXPECT_EQ(std::string(answer.payload.begin(), answer.payload.end()), "this machine has no display clients to steer");
  answer = ServeRequest(channel, {protocol::Kind::Activity, 0, {}, 0, {}}, quit);
  EXPECT_EQ(answer.outcome, protocol::Outcome::Refused);
  // Neither a malformed nor a refused request may end the machine.
  EXPECT_FALSE(quit);
}

}  // namespace
}  // namespace tools
