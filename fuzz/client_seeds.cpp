// Seed inputs for the display-client harness: the calls a display driver
// makes in a session (mode set, start, changed rectangles, an overlay, an
// image, the second client's source window, display power, stop).
#include "fuzz/client_calls_target.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/overlay_layout.h"
#include "fuzz/seed_inputs.h"
#include "public/display_modes.h"
#include "public/image_request.h"
#include "public/byte_order.h"
#include "update/overlay_request.h"

namespace usbdisp::fuzz {

namespace {

constexpr std::uint32_t kSeedWidth = 1024;
constexpr std::uint32_t kSeedHeight = 768;
constexpr std::uint32_t kOverlayWidth = 64;
constexpr std::uint32_t kOverlayHeight = 48;
constexpr std::uint32_t kImageWidth = 32;
constexpr std::uint32_t kImageHeight = 16;

// Encodes call arguments as the harness reads them: an optional single byte, then 32-bit values.
// The flag is separate because a lead byte of 0 is itself a valid argument.
std::vector<std::uint8_t> Values(std::initializer_list<std::uint32_t> values, std::uint8_t lead = 0, bool withLead = false) {
  FuzzInputWriter out;
  if (withLead) out.Byte(lead);
  for (std::uint32_t value : values) out.Le32(value);
  return out.Data();
}

// The harness takes a position in kPublishedModes, not a mode number. Without a match the result
// is 0, which selects the first published mode.
std::uint8_t ModeIndex(std::uint32_t width, std::uint32_t height, std::uint32_t bits) {
  for (std::size_t i = 0; i < kPublishedModes.size(); ++i) {
    const PublishedMode& mode = kPublishedModes[i];
    if (mode.Width == width && mode.Height == height && mode.BitsPerPixel == bits) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

ClientCallRecord Call(ClientCall call, std::vector<std::uint8_t> arguments = {}, bool secondary = false) {
  return {call, secondary, std::move(arguments)};
}

ClientCallRecord SetMode(std::uint32_t bits, bool secondary = false, std::uint32_t width = kSeedWidth) {
  return Call(ClientCall::SetMode, {ModeIndex(width, kSeedHeight, bits)}, secondary);
}

// The harness posts 1 + repeats % 160 times, so the default 0 means one post. The edges must keep
// the order left, top, right, bottom.
ClientCallRecord Post(const UpdateRectangle& r, std::uint8_t repeats = 0, bool secondary = false) {
  return Call(ClientCall::PostRectangle,
              Values({static_cast<std::uint32_t>(r.Left), static_cast<std::uint32_t>(r.Top),
                      static_cast<std::uint32_t>(r.Right), static_cast<std::uint32_t>(r.Bottom)},
                     repeats, true),
              secondary);
}

ClientCallRecord Overlay(std::uint32_t format, std::uint32_t bytesPerPixel) {
  // The record has to be full size, since the harness reads exactly that many bytes before the
  // next call. No surface address is needed here: the harness writes its own into the record.
  std::vector<std::uint8_t> record(kOverlayRequestSize, 0);
  WriteOverlayRecord({format, bytesPerPixel, kOverlayWidth, kOverlayHeight, {100, 100, 228, 196}}, record.data());
  return Call(ClientCall::OverlayRequest, record);
}

ClientCallRecord Image(std::uint32_t format) {
  std::vector<std::uint8_t> record(kImageRequestSize, 0);
  const std::uint32_t bytes = ImageFormatBytesPerPixel(format);
  // Rows are packed without padding. At 4 bytes per pixel the pitch is 128, and the harness sets
  // aside 15 * 128 + 128 = 2048 bytes for the 16 rows.
  PutLe32(record.data() + kImageSourcePitchOffset, kImageWidth * bytes);
  PutLe32(record.data() + kImageSourceRightOffset, kImageWidth);
  PutLe32(record.data() + kImageSourceBottomOffset, kImageHeight);
  // The destination spans 10 to 42 by 20 to 36, the same 32 x 16 as the source, so the image is
  // not scaled.
  PutLe32(record.data() + kImageDestinationLeftOffset, 10);
  PutLe32(record.data() + kImageDestinationTopOffset, 20);
  PutLe32(record.data() + kImageDestinationRightOffset, 10 + kImageWidth);
  PutLe32(record.data() + kImageDestinationBottomOffset, 20 + kImageHeight);
  PutLe32(record.data() + kImageFormatOffset, format);
  PutLe32(record.data() + kImageBytesPerPixelOffset, bytes);
  return Call(ClientCall::ImageRequest, record);
}

}  // namespace

std::vector<NamedInput> ClientCallSeeds() {
  const UpdateRectangle corner{0, 0, 64, 64};
  const UpdateRectangle whole{0, 0, static_cast<std::int32_t>(kSeedWidth), static_cast<std::int32_t>(kSeedHeight)};
  const ClientCallRecord start = Call(ClientCall::StartUpdates);
  const ClientCallRecord stop = Call(ClientCall::StopUpdates);
  const ClientCallRecord secondaryActive = Call(ClientCall::SetActiveClient, {1});
  const ClientCallRecord window = Call(ClientCall::SourceWindow, Values({16, 16, 656, 496, 640, 480, 1024, 768}), true);
  std::vector<NamedInput> seeds;
  const auto add = [&seeds](const char* name, const std::vector<ClientCallRecord>& calls) {
    seeds.push_back({name, EncodeClientCallsInput(calls)});
  };
  for (std::uint32_t bits : {16u, 24u, 32u}) {
    add(("desktop-" + std::to_string(bits)).c_str(), {SetMode(bits), start, Post(corner), Post(whole), stop});
  }
  add("queue-overflow", {start, Post(corner, 150)});
  add("overlay-rgb565", {start, Overlay(kSourceRgb565, 2)});
  add("overlay-yuy2", {start, Overlay(kSourceYuy2, 2)});
  add("overlay-rgb32", {start, Overlay(kSourceRgb32, 4)});
  add("image-rgb565", {start, Image(kImageFormatRgb565)});
  add("image-bgr24", {start, Image(kImageFormatBgr24)});
  add("image-bgrx32", {start, Image(kImageFormatBgrx32)});
  add("secondary-window", {secondaryActive, SetMode(32, true), Call(ClientCall::StartUpdates, {}, true), window,
                           Post(corner, 0, true)});
  add("display-power", {start, Call(ClientCall::DisplayPower, {0}), Post(corner), Call(ClientCall::DisplayPower, {1})});
  // Mirrored and turned desktops, one of them 1366 pixels wide: a width
  // that is not a multiple of 4.
  for (std::uint8_t mirror : {2, 3}) {
    add(("mirrored-1366-" + std::to_string(mirror)).c_str(),
        {secondaryActive, Call(ClientCall::SetMirrorMode, {mirror}), SetMode(32, true, 1366),
         Call(ClientCall::StartUpdates, {}, true), Post(corner, 0, true)});
  }
  add("mirrored-window", {secondaryActive, Call(ClientCall::SetMirrorMode, {2}), SetMode(16, true),
                          Call(ClientCall::StartUpdates, {}, true), window});
  add("turned", {Call(ClientCall::SetRotation, {1}), SetMode(16), start, Post(corner)});
  add("queries", {Call(ClientCall::Queries), Call(ClientCall::Queries, {}, true)});
  add("unknown-mode", {Call(ClientCall::SetMode, Values({0xFFFF}, 0xFF, true)), Post(corner)});
  return seeds;
}

}  // namespace usbdisp::fuzz
