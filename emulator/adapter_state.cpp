/*
 * Restores the volatile half of the adapter's state and derives the frame layout that pixel data
 * is written with. PowerOn leaves configWords and diag untouched, so callers that want those
 * cleared must do it themselves.
 */
#include "emulator/adapter_state.h"

#include <algorithm>

#include "emulator/video_timing.h"

namespace emu {

void AdapterState::PowerOn() {
  registers.PowerOn();
  colourTable.fill(0);
  pinControl.fill(0);
  overlayBuffer.fill(0);
  dataPipeTimeout = 0;
  frame.Clear();
  stream.Reset();
  replies.clear();
  i2c.PowerOn();
  damage.MarkAll();
}

FrameSettings CurrentFrameSettings(const AdapterState& state) {
  const RegisterFile& registers = state.registers;
  unsigned width = registers.Get16(reg::kFrameWidthLow, reg::kFrameWidthHigh);
  if (width == 0) {
    if (const auto mode = DecodeVideoMode(registers)) width = mode->hActive;
  }
  FrameSettings frame{static_cast<uint32_t>(width * protocol::kBytesPerFramePixel),
                      (registers.Get(reg::kFrameMode) & reg::kFrameMode8Bit) != 0};
  // Address 0 means no buffer loaded and is skipped, else it would pull colourFrom down to the
  // start of memory. With 0 and 0x200000 loaded, colourFrom is at most 0x200000.
  for (const uint32_t buffer : state.overlayBuffer) {
    if (buffer != 0) frame.colourFrom = std::min<uint64_t>(frame.colourFrom, buffer);
  }
  return frame;
}

}  // namespace emu
