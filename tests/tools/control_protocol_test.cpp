// The control socket's frames byte for byte, the refusal of frames that
// break the layout, and the service's answers against a scripted channel.
#include <gtest/gtest.h>

#include "tools/control_protocol.h"
#include "tools/machine_service.h"
#include "tools/tool_error.h"

namespace tools::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ControlProtocol, ControlRequestLayout) {
  Request request;
  request.kind = Kind::Control;
  request.argument = 0x00222178;  // write register
  request.input = {0xB0, 0xFC, 0, 0, 0x5A, 0, 0, 0};
  request.outputLength = 2;
  request.outputContent = {0xAA, 0xBB};
  // The body length leaves out its own four bytes: 4 for version, kind and reserved, 4 for the
  // code, 12 for the three lengths, 8 of input and 2 of output content make 30.
  const Bytes expected = {
      30, 0, 0, 0,                    // body length
      1, 1, 0, 0,                     // version, kind, reserved
      0x78, 0x21, 0x22, 0x00,         // code
      8, 0, 0, 0,                     // input length
      2, 0, 0, 0,                     // output length
      2, 0, 0, 0,                     // output content length
      0xB0, 0xFC, 0, 0, 0x5A, 0, 0, 0,  // input
      0xAA, 0xBB,                     // output content
  };
  EXPECT_EQ(EncodeRequest(request), expected);
  // The decoder takes the body alone, so the length prefix is cut off first.
  const Request decoded = DecodeRequest(std::span(expected).subspan(kLengthBytes));
  EXPECT_EQ(decoded.kind, Kind::Control);
  EXPECT_EQ(decoded.argument, request.argument);
  EXPECT_EQ(decoded.input, request.input);
  EXPECT_EQ(decoded.outputLength, 2u);
  EXPECT_EQ(decoded.outputContent, request.outputContent);
}

TEST(ControlProtocol, AnswerLayout) {
  // The cast is needed because 0xC0000023 does not fit a signed 32-bit number and braces refuse a
  // narrowing conversion.
  const Answer done{Kind::Control, Outcome::Done, static_cast<std::int32_t>(0xC0000023), {7, 8, 9}};
  // The body is 12 fixed bytes and 3 of payload, 15 together. The status lies low byte first, and
  // the 3 after it is the information count.
  const Bytes expected = {15, 0, 0, 0, 1, 1, 0, 0, 0x23, 0, 0, 0xC0, 3, 0, 0, 0, 7, 8, 9};
  EXPECT_EQ(EncodeAnswer(done), expected);
  const Answer decoded = DecodeAnswer(std::span(expected).subspan(kLengthBytes));
  EXPECT_EQ(decoded.status, done.status);
  EXPECT_EQ(decoded.payload, done.payload);
  // A refusal carries text and no information count.
  const Answer refused{Kind::Event, Outcome::Refused, 0, {'n', 'o'}};
  // The body length of 14 covers 12 fixed bytes and the two letters. The count stays 0 although
  // text follows, so a reader must take the text's length from the body length.
  EXPECT_EQ(EncodeAnswer(refused), (Bytes{14, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'n', 'o'}));
}

struct BadBody {
  const char* name;
  Bytes body;
  const char* message;
};
void PrintTo(const BadBody& c, std::ostream* out) { *out << c.name; }

// Rows meant to fail on a field's value are long enough for the 20 fixed bytes, so that truncation
// does not hide the fault. An input length of 0xFFFFFFFF needs 4294967295 + 20 = 4294967315 bytes;
// a 32-bit sum would wrap to 19 and let the 20-byte body through. In the row over the limit, the
// bytes 1, 0, 0, 1 are 0x01000001, or 16777217, one more than allowed.
const BadBody kBadBodies[] = {
    {"Empty", {}, "the request is truncated: it has 0 bytes, its fields need 1"},
    {"HeaderCut", {1, 6, 0, 0, 0, 0}, "the request is truncated: it has 6 bytes, its fields need 8"},
    {"Version0", {0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     "protocol version 0 is not served (this machine speaks version 1)"},
    {"KindZero", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "request kind 0 is unknown"},
    {"KindPastTheLast", {1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "request kind 9 is unknown"},
    {"ReservedSet", {1, 6, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     "the request's reserved field is not zero"},
    {"InputLengthPastTheEnd", {1, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
     "the request is truncated: it has 20 bytes, its fields need 4294967315"},
    {"ContentShorterThanOutput", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 2},
     "the output content must be empty or fill the output buffer"},
    {"OutputOverTheLimit", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0},
     "an output buffer of 16777217 bytes is over the limit of 16777216"},
    {"TrailingBytes", {1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9},
     "the request has 1 bytes past its end"},
};

class ControlProtocolRefuses : public ::testing::TestWithParam<BadBody> {};

TEST_P(ControlProtocolRefuses, NamingWhatIsWrong) {
  const BadBody& c = GetParam();
  try {
    DecodeRequest(c.body);
    ADD_FAILURE() << "decoded";
  } catch (const ProtocolError& error) {
    // The whole text is compared, so rewording a message or changing the order of the decoder's
    // checks shows up here.
    EXPECT_STREQ(error.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ControlProtocolRefuses, ::testing::ValuesIn(kBadBodies),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(ControlProtocol, FrameReaderCutsFramesAndRefusesOversizedOnes) {
  // The 8 is the longest body this reader accepts.
  FrameReader reader(8);
  // The prefix announces two bytes and one has come, so Next has nothing to give yet and must keep
  // what it holds.
  reader.Feed(Bytes{2, 0, 0, 0, 'a'});
  EXPECT_FALSE(reader.Next().has_value());
  // This completes the first frame, adds a whole frame with an empty body and starts a third with
  // a single byte.
  reader.Feed(Bytes{'b', 0, 0, 0, 0, 9});
  EXPECT_EQ(reader.Next(), (Bytes{'a', 'b'}));
  // An empty body is still a frame: Next returns a value holding no bytes, not the nullopt that
  // means more input is needed.
  EXPECT_EQ(reader.Next(), Bytes{});
  EXPECT_EQ(reader.Pending(), 1u);
  FrameReader small(8);
  // The length 9 is refused from the prefix alone, before any of the body has arrived.
  small.Feed(Bytes{9, 0, 0, 0});
  EXPECT_THROW(small.Next(), ProtocolError);
}

TEST(ControlProtocol, PicturesAndVideoModesSurviveTheWire) {
  const emu::Image image{2, 1, {1, 2, 3, 4, 5, 6}};
  const emu::Image back = DecodeImage(EncodeImage(image));
  EXPECT_EQ(back.width, 2u);
  EXPECT_EQ(back.height, 1u);
  EXPECT_EQ(back.rgb, image.rgb);
  Bytes lying = EncodeImage(image);
  // The header still says 2 by 1 pixels, which takes 6 colour bytes, and only 5 are left.
  lying.pop_back();
  EXPECT_THROW(DecodeImage(lying), ProtocolError);

  // The two sync flags differ, so swapping them on the wire would be noticed. The clock and the
  // frame rate are compared exactly below, so neither may be rounded in transit.
  const emu::VideoMode mode{65e6, 1024, 1344, 136, 160, 768, 806, 6, 29, true, false, 60.0038};
  const emu::VideoMode modeBack = DecodeVideoMode(EncodeVideoMode(mode));
  EXPECT_EQ(modeBack.pixelClockHz, mode.pixelClockHz);
  EXPECT_EQ(modeBack.hTotal, 1344u);
  EXPECT_EQ(modeBack.vBackPorch, 29u);
  EXPECT_TRUE(modeBack.hSyncNegative);
  EXPECT_FALSE(modeBack.vSyncNegative);
  EXPECT_EQ(modeBack.frameRateHz, mode.frameRateHz);
}

// Answers what it was told to and remembers what it was asked.
class ScriptedChannel : public DeviceChannel {
 public:
  using DeviceChannel::Control;
  // Keeps the whole output buffer as it arrived, then answers with at most answerLength bytes of
  // it. The smaller of the two sizes is used so that the copy cannot run past a short buffer.
  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                        std::vector<std::uint8_t> output) override {
    lastCode = code;
    lastInput.assign(input.begin(), input.end());
    lastOutput = output;
    return {status, Bytes(output.begin(), output.begin() + std::min(output.size(), answerLength))};
  }
  void Event(MachineEvent event) override {
    // Throws before the event is recorded, so lastEvent keeps the last one accepted.
    if (refuseEvents) throw ToolError("the adapter has been removed");
    lastEvent = event;
  }
  std::optional<emu::VideoMode> VideoMode() override { return std::nullopt; }
  emu::Image ScanOut() override { return {1, 1, {9, 8, 7}}; }
  std::optional<std::uint32_t> CurrentModeNumber() override { return 22; }
  void Quit() override {}

  // A test sets the first three fields before a request. The channel fills the other four for the
  // test to read afterwards.
  plat::NtStatus status = 0;
  std::size_t answerLength = 0;
  bool refuseEvents = false;
  std::uint32_t lastCode = 0;
  Bytes lastInput;
  Bytes lastOutput;
  std::optional<MachineEvent> lastEvent;
};

TEST(MachineServiceAnswers, ControlCarriesCodeBuffersStatusAndInformation) {
  ScriptedChannel channel;
  channel.status = static_cast<plat::NtStatus>(0xC000000D);
  channel.answerLength = 2;
  bool quit = false;
  // The channel answers 2 of the 3 output bytes, so the payload is 4, 5. The failing status
  // travels inside an answer whose outcome is still Done, since the request itself was carried
  // out.
  const Answer answer = ServeRequest(channel, {Kind::Control, 0x0022241D, {1, 2}, 3, {4, 5, 6}}, quit);
  EXPECT_EQ(channel.lastCode, 0x0022241Du);
  EXPECT_EQ(channel.lastInput, (Bytes{1, 2}));
  EXPECT_EQ(channel.lastOutput, (Bytes{4, 5, 6}));
  EXPECT_EQ(answer.outcome, Outcome::Done);
  EXPECT_EQ(answer.status, channel.status);
  EXPECT_EQ(answer.payload, (Bytes{4, 5}));
  EXPECT_FALSE(quit);
  // Without content the driver sees a zeroed buffer of the length asked.
  ServeRequest(channel, {Kind::Control, 1, {}, 4, {}}, quit);
  EXPECT_EQ(channel.lastOutput, (Bytes{0, 0, 0, 0}));
}

TEST(MachineServiceAnswers, EventsRefusalsAndQuit) {
  ScriptedChannel channel;
  bool quit = false;
  EXPECT_EQ(ServeRequest(channel, {Kind::Event, 6, {}, 0, {}}, quit).outcome, Outcome::Done);
  EXPECT_EQ(channel.lastEvent, MachineEvent::Plug);
  // Event numbers start above 0, so this is a malformed request and not something the channel
  // turned down.
  EXPECT_EQ(ServeRequest(channel, {Kind::Event, 0, {}, 0, {}}, quit).outcome, Outcome::Malformed);
  channel.refuseEvents = true;
  // The event is valid this time. The channel's ToolError becomes a Refused answer that carries
  // the exception's text.
  const Answer refused = ServeRequest(channel, {Kind::Event, 1, {}, 0, {}}, quit);
  EXPECT_EQ(refused.outcome, Outcome::Refused);
  EXPECT_EQ(std::string(refused.payload.begin(), refused.payload.end()), "the adapter has been removed");
  EXPECT_EQ(ServeRequest(channel, {Kind::ModeNumber, 0, {}, 0, {}}, quit).payload, (Bytes{22, 0, 0, 0}));
  // A machine without a video mode answers with an empty payload.
  EXPECT_EQ(ServeRequest(channel, {Kind::VideoMode, 0, {}, 0, {}}, quit).payload, Bytes{});
  // Width and height come first as 32-bit numbers, then the three colour bytes of the only pixel.
  EXPECT_EQ(ServeRequest(channel, {Kind::ScanOut, 0, {}, 0, {}}, quit).payload,
            (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 9, 8, 7}));
  // Checked just before the Quit request, so that the flag can be seen to change through that
  // request and no earlier one.
  EXPECT_FALSE(quit);
  EXPECT_EQ(ServeRequest(channel, {Kind::Quit, 0, {}, 0, {}}, quit).outcome, Outcome::Done);
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace tools::protocol
