/*
 * Composes the monitor's picture one pixel at a time from a read-only adapter state. The layout
 * settles the size and whether anything is shown; each position then takes the overlay pixel if
 * window and keys allow it, otherwise the frame pixel, otherwise black. Stored B,G,R bytes are
 * swapped to R,G,B on the way out.
 */
#include "emulator/scan_out.h"

#include "emulator/display_state.h"
#include "emulator/protocol.h"

namespace emu {
namespace {

bool KeyMatches(const std::uint8_t* pixel, const std::array<std::uint8_t, reg::kOverlayKeyBytes>& key) {
  return pixel[0] == key[0] && pixel[1] == key[1] && pixel[2] == key[2];
}

}  // namespace

Image ComposeScanOut(const AdapterState& s) {
  const PictureLayout layout = ReadPictureLayout(s);
  // Zero-filled, so the early return and pixels skipped below come out black.
  Image image{layout.width, layout.height, std::vector<std::uint8_t>(size_t{layout.width} * layout.height * 3, 0)};
  if (!layout.showsFrame) return image;

  const OverlayWindow overlay = ReadOverlay(s);
  for (unsigned y = 0; y < image.height; ++y) {
    std::uint8_t* out = image.rgb.data() + size_t{y} * image.width * 3;
    for (unsigned x = 0; x < image.width; ++x, out += 3) {
      // With a pitch of 1920, pixel (10, 2) lies at 2 * 1920 + 10 * 3 = 3870; the overlay reuses
      // this offset from its buffer's start.
      const uint64_t offset = uint64_t{y} * layout.pitch + uint64_t{x} * protocol::kBytesPerFramePixel;
      const std::uint8_t* pixel = s.frame.PixelAt(offset);
      if (overlay.Covers(x, y)) {
        // Overlay buffers hold colour in every mode; the keys compare stored
        // bytes as they are.
        const std::uint8_t* video = s.frame.PixelAt(overlay.buffer + offset);
        // A missing frame pixel fails the destination key, but with that key off the overlay can
        // still show there.
        const bool destOk = !overlay.destKey || (pixel != nullptr && KeyMatches(pixel, overlay.destKeyBgr));
        const bool sourceOk = video != nullptr && (!overlay.sourceKey || !KeyMatches(video, overlay.sourceKeyBytes));
        if (destOk && sourceOk) {
          out[0] = video[2];
          out[1] = video[1];
          out[2] = video[0];
          continue;
        }
      }
      if (pixel == nullptr) continue;
      if (layout.indexed8) {
        // Only the first of the three stored bytes is the index: 5 picks table entries 5, 261 and
        // 517.
        const std::uint8_t index = pixel[0];
        out[0] = s.colourTable[index];
        out[1] = s.colourTable[protocol::kColourRunLength + index];
        out[2] = s.colourTable[2 * protocol::kColourRunLength + index];
      } else {
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
      }
    }
  }
  return image;
}

}  // namespace emu
