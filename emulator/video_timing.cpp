/*
 * Rebuilds a video mode from the register file in one pass: the clock factors and totals are read
 * first and checked, and the rest is worked out only if they hold. No state is kept between calls.
 */
#include "emulator/video_timing.h"

#include "emulator/registers.h"

namespace emu {

std::optional<VideoMode> DecodeVideoMode(const RegisterFile& r) {
  const unsigned refDivider = r.Get(reg::kClockRefDivider);
  const unsigned multiplier = r.Get(reg::kClockMultiplier);
  const unsigned postDivider = r.Get(reg::kClockPostDivider);
  const unsigned postMultiplier = r.Get(reg::kClockPostMultiplier);
  const unsigned hTotalField = r.Get16(reg::kHTotalLow, reg::kHTotalHigh);
  const unsigned vTotalField = r.Get16(reg::kVTotalLow, reg::kVTotalHigh);
  // A zero divider would divide by zero below, and a zero multiplier would give a clock of 0 Hz.
  if (refDivider == 0 || postDivider == 0 || multiplier == 0 || postMultiplier == 0 || hTotalField == 0 ||
      vTotalField == 0) {
    return std::nullopt;
  }
  VideoMode mode{};
  // Two stages: 12 MHz x multiplier / reference divider, then x post multiplier / post divider.
  mode.pixelClockHz = reg::kReferenceClockHz * multiplier / refDivider * postMultiplier / postDivider;
  // The field holds one less than the count, so 799 means 800 pixels.
  mode.hActive = r.Get16(reg::kHActiveLow, reg::kHActiveHigh) + 1u;
  mode.hBackPorch = r.Get(reg::kHBackPorch) + reg::kHBackPorchOffset;
  mode.hSync = r.Get(reg::kHSyncWidth) + 1u;
  mode.hTotal = hTotalField + 1u;
  mode.vActive = r.Get16(reg::kVActiveLow, reg::kVActiveHigh) + 1u;
  mode.vBackPorch = r.Get(reg::kVBackPorch) + 1u;
  mode.vSync = r.Get(reg::kVSyncWidth) + 1u;
  mode.vTotal = vTotalField + 1u;
  const std::uint8_t polarity = r.Get(reg::kSyncControl);
  mode.hSyncNegative = (polarity & reg::kHSyncNegative) != 0;
  mode.vSyncNegative = (polarity & reg::kVSyncNegative) != 0;
  // Widened to double before multiplying, so the product cannot wrap. 40 MHz over 1056 x 628 gives
  // about 60.3 Hz.
  mode.frameRateHz = mode.pixelClockHz / (static_cast<double>(mode.hTotal) * mode.vTotal);
  return mode;
}

}  // namespace emu
