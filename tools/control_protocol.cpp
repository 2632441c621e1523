/*
 * Turns requests, answers, video modes and pictures into little-endian bytes and back, for the
 * talk between the tool and a running machine. EncodeRequest and EncodeAnswer return a whole
 * frame, a 32-bit length and then the body; FrameReader takes buffered bytes apart at those
 * lengths and hands out bare bodies, which are what DecodeRequest and DecodeAnswer expect. Video
 * modes and pictures carry no length prefix or version of their own and are decoded from a
 * payload. Each encoder and its decoder must keep the same field order, and input that breaks a
 * checked rule ends in a ProtocolError.
 */
#include "tools/control_protocol.h"

#include <bit>

#include <fmt/format.h>

#include "sim/little_endian.h"
#include "tools/wire_cursor.h"

namespace tools::protocol {
namespace {

// 8 + 32 + 2 + 8 = 50 bytes; DecodeVideoMode accepts no other length, so a new field has to be
// added here too.
constexpr std::size_t kVideoModeBytes = 8 + 8 * 4 + 2 + 8;  // clock, eight counts, two polarities, rate
constexpr std::size_t kImageHeaderBytes = 8;
constexpr std::size_t kBytesPerPixel = 3;

// The length counts the body alone, not its own four bytes, and FrameReader::Next relies on that.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> frame;
  frame.reserve(kLengthBytes + body.size());
  sim::PutLe32(frame, static_cast<std::uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

void CheckVersion(std::uint8_t version) {
  if (version != kVersion) {
    throw ProtocolError(fmt::format("protocol version {} is not served (this machine speaks version {})", version,
                                    kVersion));
  }
}

// Accepts 1 up to kLastKind, so a new kind is refused until kLastKind covers it. Zero is not a
// valid request; DecodeAnswer handles it before calling this.
Kind CheckKind(std::uint8_t value) {
  if (value == 0 || value > static_cast<std::uint8_t>(kLastKind)) {
    throw ProtocolError(fmt::format("request kind {} is unknown", value));
  }
  return static_cast<Kind>(value);
}

}  // namespace

// The fixed part is 20 bytes: version, kind, a reserved 16-bit zero and four 32-bit fields. The
// input and then the output content follow it, so 4 input bytes without content make a body of 24
// and a frame of 28.
std::vector<std::uint8_t> EncodeRequest(const Request& request) {
  std::vector<std::uint8_t> frame;
  frame.push_back(kVersion);
  frame.push_back(static_cast<std::uint8_t>(request.kind));
  sim::PutLe16(frame, 0);
  sim::PutLe32(frame, request.argument);
  sim::PutLe32(frame, static_cast<std::uint32_t>(request.input.size()));
  sim::PutLe32(frame, request.outputLength);
  sim::PutLe32(frame, static_cast<std::uint32_t>(request.outputContent.size()));
  frame.insert(frame.end(), request.input.begin(), request.input.end());
  frame.insert(frame.end(), request.outputContent.begin(), request.outputContent.end());
  return Frame(frame);
}

// The version is read first, so a body of another version is refused before its other fields are
// interpreted.
Request DecodeRequest(std::span<const std::uint8_t> body) {
  Cursor cursor(body, "the request");
  Request request;
  CheckVersion(cursor.U8());
  request.kind = CheckKind(cursor.U8());
  if (cursor.U16() != 0) throw ProtocolError("the request's reserved field is not zero");
  request.argument = cursor.U32();
  const std::uint32_t inputLength = cursor.U32();
  request.outputLength = cursor.U32();
  const std::uint32_t contentLength = cursor.U32();
  // The output length is only a number in the request, with no bytes behind it to bound it, hence
  // the explicit limit.
  if (request.outputLength > kMaxOutputLength) {
    throw ProtocolError(fmt::format("an output buffer of {} bytes is over the limit of {}", request.outputLength,
                                    kMaxOutputLength));
  }
  // With an output length of 512, the content may be 0 or 512 bytes long, and nothing between.
  if (contentLength != 0 && contentLength != request.outputLength) {
    throw ProtocolError("the output content must be empty or fill the output buffer");
  }
  request.input = cursor.Bytes(inputLength);
  request.outputContent = cursor.Bytes(contentLength);
  // The two lengths must account for the whole body; leftover bytes mean that they disagree with
  // the frame.
  if (cursor.Left() != 0) throw ProtocolError(fmt::format("the request has {} bytes past its end", cursor.Left()));
  return request;
}

// The fixed part is 12 bytes: version, kind, outcome, a zero byte, status and the output count.
// The payload takes the rest of the body.
std::vector<std::uint8_t> EncodeAnswer(const Answer& answer) {
  std::vector<std::uint8_t> frame;
  frame.push_back(kVersion);
  frame.push_back(static_cast<std::uint8_t>(answer.kind));
  frame.push_back(static_cast<std::uint8_t>(answer.outcome));
  frame.push_back(0);
  sim::PutLe32(frame, static_cast<std::uint32_t>(answer.status));
  // The count is filled in only for a control request that was done; other answers carry 0 there
  // even when they have a payload, so it cannot serve as the payload's length in general.
  const bool output = answer.kind == Kind::Control && answer.outcome == Outcome::Done;
  sim::PutLe32(frame, output ? static_cast<std::uint32_t>(answer.payload.size()) : 0);
  frame.insert(frame.end(), answer.payload.begin(), answer.payload.end());
  return Frame(frame);
}

Answer DecodeAnswer(std::span<const std::uint8_t> body) {
  Cursor cursor(body, "the answer");
  Answer answer;
  CheckVersion(cursor.U8());
  const std::uint8_t kind = cursor.U8();
  // An answer may carry kind 0, which a request may not, so only other values go through
  // CheckKind.
  answer.kind = kind == 0 ? Kind::None : CheckKind(kind);
  const std::uint8_t outcome = cursor.U8();
  // The check treats Malformed as the highest outcome; one added after it would be refused here.
  if (outcome > static_cast<std::uint8_t>(Outcome::Malformed)) {
    throw ProtocolError(fmt::format("answer outcome {} is unknown", outcome));
  }
  answer.outcome = static_cast<Outcome>(outcome);
  // Skips the zero byte that EncodeAnswer writes; its value is not checked.
  cursor.U8();
  answer.status = static_cast<std::int32_t>(cursor.U32());
  const std::uint32_t information = cursor.U32();
  answer.payload = cursor.Bytes(cursor.Left());
  if (answer.kind == Kind::Control && answer.outcome == Outcome::Done && information != answer.payload.size()) {
    throw ProtocolError(fmt::format("the answer announces {} output bytes and carries {}", information,
                                    answer.payload.size()));
  }
  return answer;
}

std::vector<std::uint8_t> EncodeVideoMode(const emu::VideoMode& mode) {
  std::vector<std::uint8_t> bytes;
  // The double travels as its 64-bit pattern, so the clock comes back exactly, with no rounding
  // through text.
  sim::PutLe64(bytes, std::bit_cast<std::uint64_t>(mode.pixelClockHz));
  for (unsigned value : {mode.hActive, mode.hTotal, mode.hSync, mode.hBackPorch, mode.vActive, mode.vTotal,
                         mode.vSync, mode.vBackPorch}) {
    sim::PutLe32(bytes, value);
  }
  bytes.push_back(mode.hSyncNegative ? 1 : 0);
  bytes.push_back(mode.vSyncNegative ? 1 : 0);
  sim::PutLe64(bytes, std::bit_cast<std::uint64_t>(mode.frameRateHz));
  return bytes;
}

emu::VideoMode DecodeVideoMode(std::span<const std::uint8_t> payload) {
  if (payload.size() != kVideoModeBytes) throw ProtocolError("a video mode answer has the wrong length");
  Cursor cursor(payload, "the video mode");
  emu::VideoMode mode{};
  mode.pixelClockHz = std::bit_cast<double>(cursor.U64());
  // The same order as in EncodeVideoMode; swapping two counts on one side only would still pass
  // the length check.
  for (unsigned* value : {&mode.hActive, &mode.hTotal, &mode.hSync, &mode.hBackPorch, &mode.vActive, &mode.vTotal,
                          &mode.vSync, &mode.vBackPorch}) {
    *value = cursor.U32();
  }
  mode.hSyncNegative = cursor.U8() != 0;
  mode.vSyncNegative = cursor.U8() != 0;
  mode.frameRateHz = std::bit_cast<double>(cursor.U64());
  return mode;
}

std::vector<std::uint8_t> EncodeImage(const emu::Image& image) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kImageHeaderBytes + image.rgb.size());
  sim::PutLe32(bytes, image.width);
  sim::PutLe32(bytes, image.height);
  bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
  return bytes;
}

emu::Image DecodeImage(std::span<const std::uint8_t> payload) {
  Cursor cursor(payload, "the picture");
  emu::Image image{};
  image.width = cursor.U32();
  image.height = cursor.U32();
  // Widening first keeps the product out of 32-bit arithmetic, where 65536x65536 would wrap to 0.
  // A 1920x1080 picture must carry 6220800 bytes.
  if (std::uint64_t{image.width} * image.height * kBytesPerPixel != cursor.Left()) {
    throw ProtocolError(fmt::format("a {}x{} picture does not match its {} bytes", image.width, image.height,
                                    cursor.Left()));
  }
  image.rgb = cursor.Bytes(cursor.Left());
  return image;
}

// Gives one body per call and nullopt while a frame is incomplete, so a caller that wants
// everything buffered calls until nullopt. A frame of length 0 gives an empty vector, which is not
// the same as nullopt.
std::optional<std::vector<std::uint8_t>> FrameReader::Next() {
  if (buffer_.size() < kLengthBytes) return std::nullopt;
  const std::size_t body = sim::GetLe32(buffer_.data());
  // Checked before waiting for the body, so an oversized length is refused as soon as its four
  // bytes are in. The buffer is left as it was.
  if (body > maxBody_) {
    throw ProtocolError(fmt::format("a frame of {} bytes is over the limit of {}", body, maxBody_));
  }
  if (buffer_.size() < kLengthBytes + body) return std::nullopt;
  std::vector<std::uint8_t> bytes(buffer_.begin() + kLengthBytes,
                                  buffer_.begin() + static_cast<std::ptrdiff_t>(kLengthBytes + body));
  // Removes just this frame; bytes of the next one may already follow and stay for the next call.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(kLengthBytes + body));
  return bytes;
}

}  // namespace tools::protocol
