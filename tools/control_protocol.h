// The control socket's protocol, version 1: one request, one answer, each a
// frame of a 32-bit little-endian body length followed by the body.
//
// Request body (20-byte header, then the bytes):
//   0  u8   version (1)
//   1  u8   kind: 1 control, 2 event, 3 video mode, 4 scan-out, 5 mode number, 6 quit,
//           7 client call, 8 activity
//   2  u16  0
//   4  u32  control code (control), event number (event), operation and
//           client (client call, tools/client_call.h), else 0
//   8  u32  input length
//   12 u32  output length: the output buffer the driver sees (control)
//   16 u32  output content length: 0 (a zeroed buffer) or the output length,
//           for direct I/O whose output buffer carries the data
//   20      input bytes, then output content bytes
// Answer body (12-byte header, then the payload):
//   0  u8   version (1)
//   1  u8   the request's kind (0 when the request could not be read)
//   2  u8   outcome: 0 done, 1 refused by the machine, 2 malformed request
//   3  u8   0
//   4  u32  NT status of the driver (control), else 0 when done
//   8  u32  information: the output bytes that follow (a control carried out), else 0
//   12      payload: control output; refusal or error text; video mode
//           (absent when none), scan-out (u32 width, u32 height, RGB
//           bytes), mode number (u32, absent when none), the client call's
//           answer, activity (tools/machine_activity.h)
// All integers little-endian. A frame larger than its side's limit is
// refused without being read and ends the connection.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/types.h"
#include "tools/tool_error.h"

namespace tools::protocol {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::size_t kRequestHeaderBytes = 20;
inline constexpr std::size_t kAnswerHeaderBytes = 12;
// Largest request body: 16 MiB of input and as much output content.
inline constexpr std::size_t kMaxRequestBody = kRequestHeaderBytes + 32 * 1024 * 1024;
// Largest answer body: a scan-out of the largest picture and then some.
inline constexpr std::size_t kMaxAnswerBody = kAnswerHeaderBytes + 64 * 1024 * 1024;
// Largest output buffer a control request may ask for.
inline constexpr std::uint32_t kMaxOutputLength = 16 * 1024 * 1024;

enum class Kind : std::uint8_t {
  None = 0,
  Control = 1,
  Event = 2,
  VideoMode = 3,
  ScanOut = 4,
  ModeNumber = 5,
  Quit = 6,
  Client = 7,
  Activity = 8,
};
inline constexpr Kind kLastKind = Kind::Activity;

enum class Outcome : std::uint8_t {
  Done = 0,
  Refused = 1,
  Malformed = 2,
};

struct Request {
  Kind kind = Kind::None;
  std::uint32_t argument = 0;
  std::vector<std::uint8_t> input;
  std::uint32_t outputLength = 0;
  std::vector<std::uint8_t> outputContent;  // empty or outputLength bytes
};

struct Answer {
  Kind kind = Kind::None;
  Outcome outcome = Outcome::Done;
  std::int32_t status = 0;
  std::vector<std::uint8_t> payload;  // for a control, the output (its length is the information)
};

// A request or answer that does not follow the layout above.
class ProtocolError : public ToolError {
 public:
  explicit ProtocolError(const std::string& message) : ToolError(message) {}
};

// Whole frames, with the length in front.
std::vector<std::uint8_t> EncodeRequest(const Request& request);
std::vector<std::uint8_t> EncodeAnswer(const Answer& answer);
// Bodies without the length; throw ProtocolError naming what is wrong.
Request DecodeRequest(std::span<const std::uint8_t> body);
Answer DecodeAnswer(std::span<const std::uint8_t> body);

// Payloads of the machine's own answers.
std::vector<std::uint8_t> EncodeVideoMode(const emu::VideoMode& mode);
emu::VideoMode DecodeVideoMode(std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> EncodeImage(const emu::Image& image);
emu::Image DecodeImage(std::span<const std::uint8_t> payload);

// Collects bytes from a stream and cuts them into frame bodies.
class FrameReader {
 public:
  explicit FrameReader(std::size_t maxBody) : maxBody_(maxBody) {}
  void Feed(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
  // The next whole body, if one has arrived. Throws ProtocolError when the
  // announced length is over the limit.
  std::optional<std::vector<std::uint8_t>> Next();
  // Bytes of an unfinished frame.
  std::size_t Pending() const { return buffer_.size(); }

 private:
  std::size_t maxBody_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace tools::protocol
