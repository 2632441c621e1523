#include "emulator/adapter_state.h"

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
}

FrameSettings CurrentFrameSettings(const RegisterFile& registers) {
  unsigned width = registers.Get16(reg::kFrameWidthLow, reg::kFrameWidthHigh);
  if (width == 0) {
    if (const auto mode = DecodeVideoMode(registers)) width = mode->hActive;
  }
  return {static_cast<uint32_t>(width * protocol::kBytesPerFramePixel),
          (registers.Get(reg::kFrameMode) & reg::kFrameMode8Bit) != 0};
}

}  // namespace emu
