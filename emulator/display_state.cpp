/*
 * Turns the adapter's registers into plain values that can be compared, so that a register change
 * marks just the part of the picture it affects. ReadDisplay joins the layout and the overlay
 * window into one snapshot, and MarkDisplayChange compares a snapshot from before the change with
 * one from after it. ViewOf reduces a snapshot to the positions needed to place memory writes on
 * the picture.
 */
#include "emulator/display_state.h"

#include <algorithm>

#include "emulator/video_timing.h"

namespace emu {

PictureLayout ReadPictureLayout(const AdapterState& s) {
  PictureLayout layout;
  const auto mode = DecodeVideoMode(s.registers);
  if (!mode) return layout;
  layout.width = std::min(mode->hActive, kMaxScanOutSide);
  layout.height = std::min(mode->vActive, kMaxScanOutSide);
  // The control register must equal the scanning value exactly, so one extra bit set there gives a
  // black picture; of the clock register just the enable bit counts.
  layout.showsFrame = s.registers.Get(reg::kDisplayControl) == reg::kDisplayScanning &&
                      (s.registers.Get(reg::kClockControl) & reg::kClockPixelEnable) != 0;
  // A black layout keeps pitch 0 and indexed8 false, so frame settings that change while nothing
  // is shown leave two layouts of the same size equal.
  if (!layout.showsFrame) return layout;
  const FrameSettings frame = CurrentFrameSettings(s);
  layout.pitch = frame.pitch;
  layout.indexed8 = frame.indexed8;
  return layout;
}

OverlayWindow ReadOverlay(const AdapterState& s) {
  const RegisterFile& r = s.registers;
  OverlayWindow w;
  const std::uint8_t control = r.Get(reg::kOverlayControl);
  w.on = (control & reg::kOverlayOn) != 0;
  w.destKey = (control & reg::kOverlayDestKey) != 0;
  w.sourceKey = (control & reg::kOverlaySourceKey) != 0;
  w.top = r.Get16(reg::kOverlayTopLow, reg::kOverlayTopHigh);
  w.left = r.Get16(reg::kOverlayLeftLow, reg::kOverlayLeftHigh);
  w.bottom = r.Get16(reg::kOverlayBottomLow, reg::kOverlayBottomHigh);
  w.right = r.Get16(reg::kOverlayRightLow, reg::kOverlayRightHigh);
  const bool showB = (r.Get(reg::kOverlayBufferSelect) & reg::kOverlayShowMask) == reg::kOverlayShowB;
  w.buffer = s.overlayBuffer[showB ? 1 : 0];
  for (unsigned i = 0; i < reg::kOverlayKeyBytes; ++i) {
    w.destKeyBgr[i] = r.Get(reg::kOverlayDestKeyBlue + i);
    w.sourceKeyBytes[i] = r.Get(reg::kOverlaySourceKey0 + i);
  }
  return w;
}

DisplaySnapshot ReadDisplay(const AdapterState& s) { return {ReadPictureLayout(s), ReadOverlay(s)}; }

void MarkDisplayChange(DamageMap& damage, const DisplaySnapshot& before, const DisplaySnapshot& after) {
  if (before.layout != after.layout) {
    damage.MarkAll();
    return;
  }
  if (!after.layout.showsFrame || before.overlay == after.overlay) return;
  // The old window uncovers the frame beneath it and the new one covers it, so both areas need
  // redrawing; a window that is off shows nothing and is passed over.
  for (const OverlayWindow* w : {&before.overlay, &after.overlay}) {
    if (w->on) damage.MarkRect(w->left, w->top, w->right, w->bottom);
  }
}

MemoryView ViewOf(const DisplaySnapshot& d) {
  MemoryView view;
  if (!d.layout.showsFrame) return view;
  view.width = d.layout.width;
  view.height = d.layout.height;
  view.pitch = d.layout.pitch;
  view.overlayOn = d.overlay.on;
  view.overlayBuffer = d.overlay.buffer;
  view.left = d.overlay.left;
  view.top = d.overlay.top;
  view.right = d.overlay.right;
  view.bottom = d.overlay.bottom;
  return view;
}

}  // namespace emu
