// A call on one of the machine's display clients, as the tool asks for it
// and the machine carries it out through the client's function table. A
// call that posts work answers once the worker has sent it, so that a
// screenshot that follows shows it; Draw, a drawing tool's frame, does not
// wait (Settle does). The
// call travels on the control socket as a request of kind "client": its
// argument holds the operation (low byte) and the client (next byte), its
// input the operation's bytes, little-endian.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

// The values travel on the control socket and must not change.
enum class ClientTarget : std::uint8_t { Primary = 0, Secondary = 1, Active = 2 };
inline constexpr ClientTarget kLastClientTarget = ClientTarget::Active;

enum class ClientOp : std::uint8_t {
  Info = 1,     // no input; answers ClientInfo
  SetMode = 2,  // u32 mode number (slot 1)
  Fill = 3,     // rectangle, u8 red, green, blue (draws, then slot 6)
  Draw = 4,     // u32 bits per pixel, u32 count, then per rectangle its pixels (draws, then slot 6 each)
  Image = 5,    // destination rectangle, u32 width, height, format, then the pixels (slot 14)
  Overlay = 6,  // window rectangle, u32 source: 0 a generated clip (u32 clip format, width,
                // height, frame), 1 a picture (u32 width, height, format, pixels) (slot 11)
  OverlayOff = 7,
  Window = 8,   // rectangle, u32 source width, height, display width, height (slot 17)
  Scaling = 9,  // no input: read; else the seven words to write (slot 10)
  Power = 10,   // u8 on (slot 13)
  Start = 11,   // slot 4 with the client's frame
  Stop = 12,    // slot 5
  Palette = 13,  // 768 bytes: reds, greens, blues (slot 2, loaded again after a power-up)
  Settle = 14,   // no input: answers once the worker has sent what was posted
};
inline constexpr ClientOp kLastClientOp = ClientOp::Settle;
inline constexpr std::uint32_t kOverlayGeneratedClip = 0;
inline constexpr std::uint32_t kOverlayPicture = 1;

struct ClientCall {
  ClientTarget target = ClientTarget::Active;
  ClientOp op = ClientOp::Info;
  std::vector<std::uint8_t> input;
};

// What a client is, as Info and every drawing call answer it.
struct ClientInfo {
  std::uint8_t role = 0;  // 0 primary, 1 secondary
  bool present = false;   // the machine has this client
  bool updating = false;  // its worker runs on its frame
  bool drawing = false;   // not held back by an unavailable adapter
  std::uint32_t modeNumber = kNoMode;
  std::uint32_t width = 0;  // the desktop, turned with the record's rotation
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t rotation = 0;  // as the driver wrote it into the record
  std::uint32_t activeClient = 0;
  std::uint32_t events = 0;  // Notify calls so far: a change means the frame may have been lost
  static constexpr std::uint32_t kNoMode = 0xFFFFFFFF;
  bool operator==(const ClientInfo&) const = default;
};
inline constexpr std::size_t kClientInfoBytes = 4 + 7 * 4;

std::uint32_t ClientCallArgument(ClientTarget target, ClientOp op);
// Throws protocol::ProtocolError for an unknown operation or client.
ClientCall ClientCallFrom(std::uint32_t argument, std::span<const std::uint8_t> input);

std::vector<std::uint8_t> EncodeClientInfo(const ClientInfo& info);
ClientInfo DecodeClientInfo(std::span<const std::uint8_t> bytes);

// "primary", "secondary"
const char* ClientRoleName(std::uint32_t role);

// A client call's input, its fields appended little-endian in order.
class CallInput {
 public:
  CallInput& Byte(std::uint32_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    return *this;
  }
  CallInput& Le32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(value >> shift);
    return *this;
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A rectangle of a desktop and its pixels in the desktop's format, rows
// one after another.
struct DrawnArea {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  std::span<const std::uint8_t> pixels;
};
// The input of a Draw call.
std::vector<std::uint8_t> DrawInput(std::uint32_t bitsPerPixel, std::span<const DrawnArea> areas);

}  // namespace tools
