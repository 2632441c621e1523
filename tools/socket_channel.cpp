/*
 * Turns each device call into one request on a Unix socket and waits for its answer before
 * returning. The public methods fill in a request, Exchange sends it and sorts the outcome, and
 * the methods then decode the payload. All calls share the one connection opened by the
 * constructor, and Quit gives it up.
 */
#include "tools/socket_channel.h"

#include <algorithm>

#include <fmt/format.h>

#include "sim/little_endian.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// A request waits for the machine's own deadlines (10 s for a transfer)
// and then some.
constexpr std::chrono::seconds kAnswerTimeout{30};
constexpr std::chrono::seconds kSendTimeout{30};

std::string PayloadText(const protocol::Answer& answer) {
  return std::string(answer.payload.begin(), answer.payload.end());
}

}  // namespace

SocketChannel::SocketChannel(const std::string& path) : path_(path) {
  try {
    socket_ = ConnectUnix(path);
  } catch (const FileError& error) {
    // Still a FileError after the hint is added, because the ctl subcommand catches that type to
    // tell a missing machine from a bad command line.
    throw FileError(fmt::format("{} (is 'usbdisp machine' running?)", error.what()));
  }
}

protocol::Answer SocketChannel::Exchange(const protocol::Request& request) {
  if (!socket_.Valid()) throw ToolError("the connection to the machine is closed");
  SendAll(socket_.Get(), protocol::EncodeRequest(request), kSendTimeout);
  protocol::Answer answer = protocol::DecodeAnswer(ReceiveFrame(socket_.Get(), protocol::kMaxAnswerBody, kAnswerTimeout));
  switch (answer.outcome) {
    case protocol::Outcome::Done:
      // Another kind means that requests and answers are out of step, and the payload would be
      // decoded as the wrong type.
      if (answer.kind != request.kind) throw protocol::ProtocolError("the machine answered another request");
      return answer;
    case protocol::Outcome::Refused:
      throw ToolError(PayloadText(answer));
    case protocol::Outcome::Malformed:
      throw ToolError("the machine refused the request: " + PayloadText(answer));
  }
  // Each case above returns or throws, so only an outcome outside the three gets here.
  throw protocol::ProtocolError("unknown outcome");
}

ControlResult SocketChannel::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                     std::vector<std::uint8_t> output) {
  protocol::Request request;
  request.kind = protocol::Kind::Control;
  request.argument = code;
  request.input.assign(input.begin(), input.end());
  // Taken before the buffer may be moved from below. The length is sent even when the content is
  // not, and it bounds the answer further down.
  request.outputLength = static_cast<std::uint32_t>(output.size());
  // Only direct I/O sends the output buffer's bytes; a zeroed buffer needs none on the wire.
  const bool carriesData = std::any_of(output.begin(), output.end(), [](std::uint8_t b) { return b != 0; });
  // One nonzero byte is enough to send the whole buffer.
  if (carriesData) request.outputContent = std::move(output);
  const protocol::Answer answer = Exchange(request);
  // A shorter answer is fine: the result carries just the bytes that came back.
  if (answer.payload.size() > request.outputLength) {
    throw protocol::ProtocolError("the machine answered more bytes than the output buffer holds");
  }
  return {answer.status, answer.payload};
}

void SocketChannel::Event(MachineEvent event) {
  protocol::Request request;
  request.kind = protocol::Kind::Event;
  request.argument = static_cast<std::uint32_t>(event);
  // The answer's content is not needed, but waiting for it lets a refusal reach the caller as an
  // exception.
  Exchange(request);
}

std::optional<emu::VideoMode> SocketChannel::VideoMode() {
  const protocol::Answer answer = Exchange({protocol::Kind::VideoMode, 0, {}, 0, {}});
  // An empty payload is the machine's way to say that it has no mode, so it must not reach the
  // decoder.
  if (answer.payload.empty()) return std::nullopt;
  return protocol::DecodeVideoMode(answer.payload);
}

emu::Image SocketChannel::ScanOut() {
  return protocol::DecodeImage(Exchange({protocol::Kind::ScanOut, 0, {}, 0, {}}).payload);
}

std::optional<std::uint32_t> SocketChannel::CurrentModeNumber() {
  const protocol::Answer answer = Exchange({protocol::Kind::ModeNumber, 0, {}, 0, {}});
  if (answer.payload.empty()) return std::nullopt;
  // GetLe32 gets a bare pointer and cannot know the length, so the size is settled here.
  if (answer.payload.size() != sizeof(std::uint32_t)) throw protocol::ProtocolError("a mode number has 4 bytes");
  return sim::GetLe32(answer.payload.data());
}

std::vector<std::uint8_t> SocketChannel::Client(const ClientCall& call) {
  protocol::Request request;
  request.kind = protocol::Kind::Client;
  request.argument = ClientCallArgument(call.target, call.op);
  request.input = call.input;
  return Exchange(request).payload;
}

MachineActivity SocketChannel::Activity() {
  return DecodeActivity(Exchange({protocol::Kind::Activity, 0, {}, 0, {}}).payload);
}

void SocketChannel::Quit() {
  // The socket is reset only after the machine has answered; if Exchange throws, this object keeps
  // it.
  Exchange({protocol::Kind::Quit, 0, {}, 0, {}});
  socket_.Reset();
}

}  // namespace tools
