// What the display controller reads from its registers to build the
// picture: the visible area and frame layout, and the overlay window. Both
// the scan-out and the damage tracking read them here, so they agree.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/adapter_state.h"
#include "emulator/damage_map.h"
#include "emulator/registers.h"

namespace emu {

struct PictureLayout {
  unsigned width = kNoSignalWidth;  // visible area: the programmed active size, cut to kMaxScanOutSide
  unsigned height = kNoSignalHeight;
  bool showsFrame = false;  // false: the picture is black
  uint32_t pitch = 0;       // bytes per frame line
  bool indexed8 = false;    // frame holds colour-table indices
  bool operator==(const PictureLayout&) const = default;
};

// Black while no mode is programmed, the display controller is not
// scanning out or the pixel clock is off.
PictureLayout ReadPictureLayout(const AdapterState& state);

// The overlay as its registers set it. The window registers hold the last
// line and column (inclusive), read as unsigned 16-bit values. The shown
// buffer is B when the high nibble of the buffer register is 2, else A.
struct OverlayWindow {
  bool on = false;
  bool destKey = false;
  bool sourceKey = false;
  unsigned top = 0, left = 0, bottom = 0, right = 0;  // inclusive
  uint64_t buffer = 0;                                // frame-memory address of the shown buffer
  std::array<std::uint8_t, reg::kOverlayKeyBytes> destKeyBgr{};
  std::array<std::uint8_t, reg::kOverlayKeyBytes> sourceKeyBytes{};
  bool operator==(const OverlayWindow&) const = default;

  bool Covers(unsigned x, unsigned y) const { return on && y >= top && y <= bottom && x >= left && x <= right; }
};

OverlayWindow ReadOverlay(const AdapterState& state);

// The registers' view of the picture, compared around a change.
struct DisplaySnapshot {
  PictureLayout layout;
  OverlayWindow overlay;
};

DisplaySnapshot ReadDisplay(const AdapterState& state);
// Marks what differs between two snapshots: the whole picture when its
// layout changed, else the old and the new overlay window.
void MarkDisplayChange(DamageMap& damage, const DisplaySnapshot& before, const DisplaySnapshot& after);
// Where the frame and the shown overlay buffer appear, for marking writes.
MemoryView ViewOf(const DisplaySnapshot& display);

}  // namespace emu
