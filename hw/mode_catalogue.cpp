#include "hw/mode_catalogue.h"

#include <array>

namespace usbdisp {
namespace {

struct Size {
  std::uint16_t Width;
  std::uint16_t Height;
};

struct Depth {
  std::uint32_t BitsPerPixel;
  std::uint32_t PixelFormat;
};

// Indexed by the depth digit d of a ModeNumber.
constexpr std::array<Depth, 4> kDepths = {{
    {8, kPixelFormat8Bit},
    {16, kPixelFormat16Bit},
    {24, kPixelFormat24Bit},
    {32, kPixelFormat32Bit},
}};
// Positions in kDepths, so the two must keep the same order.
constexpr std::uint32_t kDepth8 = 0;
constexpr std::uint32_t kDepth16 = 1;
constexpr std::uint32_t kDepth24 = 2;
constexpr std::uint32_t kDepth32 = 3;

// 0..23: ModeNumber = 8 * s + 2 * d + f (f: refresh, 60 or 75 Hz).
constexpr std::uint32_t kSmallModesEnd = 24;
constexpr std::array<Size, 3> kSmallSizes = {{{640, 480}, {800, 600}, {1024, 768}}};

// 24..31: 1280x1024, one ModeNumber each; 29 and 30 name nothing.
constexpr std::uint32_t kSxgaModesEnd = 32;
constexpr Size kSxga = {1280, 1024};
constexpr std::uint32_t kNoDepth = 0xFF;
constexpr std::array<std::uint32_t, 8> kSxgaDepths = {
    kDepth8,   // 24, 60 Hz
    kDepth8,   // 25, 75 Hz
    kDepth16,  // 26
    kDepth24,  // 27
    kDepth32,  // 28
    kNoDepth,  // 29
    kNoDepth,  // 30
    kDepth32,  // 31, 75 Hz
};

// 32..95: ModeNumber = 32 + 4 * k + d, 60 Hz; d = 2 (24 bits) names nothing.
constexpr std::array<Size, 16> kWideSizes = {{
    {320, 240},   {800, 480},   {1152, 864},  {1280, 720},  {1280, 800},  {1280, 768},
    {1280, 960},  {1360, 768},  {1366, 768},  {1400, 1050}, {1440, 900},  {1600, 1200},
    {1680, 1050}, {1920, 1080}, {1920, 1200}, {1600, 900},
}};

// The adapter's frame lines for 1400-pixel modes are 1408 pixels long.
constexpr std::uint32_t kNarrowVisibleWidth = 1400;
constexpr std::uint32_t kNarrowFrameWidth = 1408;

// Depth must be 0..3, as it indexes kDepths unchecked; callers filter out kNoDepth first. Only the
// width is ever padded, never the height.
ModeGeometry Make(Size size, std::uint32_t depth) {
  const std::uint32_t frameWidth = size.Width == kNarrowVisibleWidth ? kNarrowFrameWidth : size.Width;
  return ModeGeometry{kDepths[depth].PixelFormat, kDepths[depth].BitsPerPixel, size.Width, size.Height,
                      frameWidth, size.Height};
}

}  // namespace

bool FindModeGeometry(std::uint32_t modeNumber, ModeGeometry* geometry) {
  // ModeNumber 13 gives size 13 / 8 = 1 (800x600) and depth (13 % 8) / 2 = 2 (24 bits). The
  // halving drops the refresh digit, which does not affect geometry.
  if (modeNumber < kSmallModesEnd) {
    *geometry = Make(kSmallSizes[modeNumber / 8], (modeNumber % 8) / 2);
    return true;
  }
  if (modeNumber < kSxgaModesEnd) {
    const std::uint32_t depth = kSxgaDepths[modeNumber - kSmallModesEnd];
    if (depth == kNoDepth) return false;
    *geometry = Make(kSxga, depth);
    return true;
  }
  if (modeNumber < kModeNumberLimit) {
    // ModeNumber 77 is 45 past the start: depth 45 % 4 = 1 (16 bits), size 45 / 4 = 11
    // (1600x1200). A limit above 96 would index past the sixteen sizes.
    const std::uint32_t depth = (modeNumber - kSxgaModesEnd) % 4;
    if (depth == kDepth24) return false;
    *geometry = Make(kWideSizes[(modeNumber - kSxgaModesEnd) / 4], depth);
    return true;
  }
  return false;
}

bool LookupMode(DeviceExtension* extension, std::uint32_t modeNumber) {
  ModeGeometry geometry{};
  if (!FindModeGeometry(modeNumber, &geometry)) return false;
  extension->PixelFormat = geometry.PixelFormat;
  extension->BitsPerPixel = geometry.BitsPerPixel;
  // A client's post clamps to the desktop size and slot 17 centres on the
  // mode at any time (single stores).
  StoreShared(extension->VisibleWidth, geometry.VisibleWidth);
  StoreShared(extension->VisibleHeight, geometry.VisibleHeight);
  StoreShared(extension->ModeWidth, geometry.ModeWidth);
  StoreShared(extension->ModeHeight, geometry.ModeHeight);
  return true;
}

}  // namespace usbdisp
