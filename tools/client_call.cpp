/*
 * Converts display-client calls and their answers to and from the little-endian bytes of the
 * control socket. One side packs target and operation into an argument and builds the input; the
 * other checks both before casting them to enums. Encoder and decoder must list the fields in the
 * same order, because the bytes carry no names.
 */
#include "tools/client_call.h"

#include <fmt/format.h>

#include "sim/little_endian.h"
#include "tools/control_protocol.h"

namespace tools {
namespace {

constexpr std::uint32_t kOpMask = 0xFF;
constexpr std::uint32_t kTargetShift = 8;

}  // namespace

// Secondary (1) with Draw (4) gives 0x0104.
std::uint32_t ClientCallArgument(ClientTarget target, ClientOp op) {
  return static_cast<std::uint32_t>(op) | static_cast<std::uint32_t>(target) << kTargetShift;
}

ClientCall ClientCallFrom(std::uint32_t argument, std::span<const std::uint8_t> input) {
  const std::uint32_t op = argument & kOpMask;
  // The target is not masked, so stray higher bits are refused instead of dropped: 0x10001 yields
  // target 0x100.
  const std::uint32_t target = argument >> kTargetShift;
  // No operation has the value 0, so an argument left at zero is an error.
  if (op == 0 || op > static_cast<std::uint32_t>(kLastClientOp)) {
    throw protocol::ProtocolError(fmt::format("client operation {} is unknown", op));
  }
  if (target > static_cast<std::uint32_t>(kLastClientTarget)) {
    throw protocol::ProtocolError(fmt::format("display client {} is unknown", target));
  }
  return {static_cast<ClientTarget>(target), static_cast<ClientOp>(op), {input.begin(), input.end()}};
}

std::vector<std::uint8_t> EncodeClientInfo(const ClientInfo& info) {
  std::vector<std::uint8_t> bytes = {info.role, info.present, info.updating, info.drawing};
  for (std::uint32_t word : {info.modeNumber, info.width, info.height, info.bitsPerPixel, info.rotation,
                             info.activeClient, info.events}) {
    sim::PutLe32(bytes, word);
  }
  return bytes;
}

ClientInfo DecodeClientInfo(std::span<const std::uint8_t> bytes) {
  // The exact length keeps the fixed offsets below in bounds: the seventh word starts at 4 + 6 * 4
  // = 28 and ends with byte 31.
  if (bytes.size() != kClientInfoBytes) {
    throw protocol::ProtocolError(fmt::format("a client's description has {} bytes, not {}", bytes.size(),
                                              kClientInfoBytes));
  }
  ClientInfo info;
  info.role = bytes[0];
  info.present = bytes[1] != 0;
  info.updating = bytes[2] != 0;
  info.drawing = bytes[3] != 0;
  std::uint32_t* words[] = {&info.modeNumber, &info.width,        &info.height, &info.bitsPerPixel,
                            &info.rotation,   &info.activeClient, &info.events};
  for (std::size_t i = 0; i < std::size(words); ++i) *words[i] = sim::GetLe32(bytes.data() + 4 + i * 4);
  return info;
}

std::vector<std::uint8_t> DrawInput(std::uint32_t bitsPerPixel, std::span<const DrawnArea> areas) {
  std::vector<std::uint8_t> bytes;
  sim::PutLe32(bytes, bitsPerPixel);
  sim::PutLe32(bytes, static_cast<std::uint32_t>(areas.size()));
  for (const DrawnArea& area : areas) {
    for (std::int32_t edge : {area.left, area.top, area.right, area.bottom}) {
      // Negative edges travel as two's complement, -1 as four 0xFF bytes.
      sim::PutLe32(bytes, static_cast<std::uint32_t>(edge));
    }
    // No length precedes the pixels; the receiver works it out from the edges and the depth.
    bytes.insert(bytes.end(), area.pixels.begin(), area.pixels.end());
  }
  return bytes;
}

// Any nonzero value counts as secondary, so a bool works too.
const char* ClientRoleName(std::uint32_t role) { return role == 0 ? "primary" : "secondary"; }

}  // namespace tools
