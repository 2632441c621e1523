#include "emulator/scan_out.h"

#include <algorithm>

#include "emulator/protocol.h"
#include "emulator/registers.h"
#include "emulator/video_timing.h"

namespace emu {
namespace {

struct OverlayWindow {
  bool on = false;
  bool destKey = false;
  bool sourceKey = false;
  unsigned top = 0, left = 0, bottom = 0, right = 0;  // inclusive
  uint64_t buffer = 0;
  uint8_t destKeyBgr[3]{};
  uint8_t sourceKeyBytes[3]{};
};

OverlayWindow ReadOverlay(const AdapterState& s) {
  const RegisterFile& r = s.registers;
  OverlayWindow w;
  const uint8_t control = r.Get(reg::kOverlayControl);
  w.on = (control & reg::kOverlayOn) != 0;
  w.destKey = (control & reg::kOverlayDestKey) != 0;
  w.sourceKey = (control & reg::kOverlaySourceKey) != 0;
  w.top = r.Get16(reg::kOverlayTopLow, reg::kOverlayTopHigh);
  w.left = r.Get16(reg::kOverlayLeftLow, reg::kOverlayLeftHigh);
  w.bottom = r.Get16(reg::kOverlayBottomLow, reg::kOverlayBottomHigh);
  w.right = r.Get16(reg::kOverlayRightLow, reg::kOverlayRightHigh);
  const bool showB = (r.Get(reg::kOverlayBufferSelect) & reg::kOverlayShowMask) == reg::kOverlayShowB;
  w.buffer = s.overlayBuffer[showB ? 1 : 0];
  for (unsigned i = 0; i < 3; ++i) {
    w.destKeyBgr[i] = r.Get(reg::kOverlayDestKeyBlue + i);
    w.sourceKeyBytes[i] = r.Get(reg::kOverlaySourceKey0 + i);
  }
  return w;
}

bool Equal3(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

Image ComposeScanOut(const AdapterState& s) {
  const auto mode = DecodeVideoMode(s.registers);
  if (!mode) {
    return {kNoSignalWidth, kNoSignalHeight, std::vector<uint8_t>(size_t{kNoSignalWidth} * kNoSignalHeight * 3, 0)};
  }
  Image image;
  image.width = std::min(mode->hActive, kMaxScanOutSide);
  image.height = std::min(mode->vActive, kMaxScanOutSide);
  image.rgb.assign(size_t{image.width} * image.height * 3, 0);
  const bool scanning = s.registers.Get(reg::kDisplayControl) == reg::kDisplayScanning &&
                        (s.registers.Get(reg::kClockControl) & reg::kClockPixelEnable) != 0;
  if (!scanning) return image;

  const FrameSettings frame = CurrentFrameSettings(s.registers);
  const OverlayWindow overlay = ReadOverlay(s);
  for (unsigned y = 0; y < image.height; ++y) {
    uint8_t* out = image.rgb.data() + size_t{y} * image.width * 3;
    for (unsigned x = 0; x < image.width; ++x, out += 3) {
      const uint64_t offset = uint64_t{y} * frame.pitch + uint64_t{x} * 3;
      const uint8_t* pixel = s.frame.PixelAt(offset);
      if (overlay.on && y >= overlay.top && y <= overlay.bottom && x >= overlay.left && x <= overlay.right) {
        const uint8_t* video = s.frame.PixelAt(overlay.buffer + offset);
        const bool destOk = !overlay.destKey || (pixel != nullptr && Equal3(pixel, overlay.destKeyBgr));
        const bool sourceOk = video != nullptr && (!overlay.sourceKey || !Equal3(video, overlay.sourceKeyBytes));
        if (destOk && sourceOk) {
          out[0] = video[2];
          out[1] = video[1];
          out[2] = video[0];
          continue;
        }
      }
      if (pixel == nullptr) continue;
      if (frame.indexed8) {
        const uint8_t index = pixel[0];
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
