// Everything the adapter holds at run time, apart from its fixed options.
// Guarded by the adapter's mutex; the helpers below expect it held.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "emulator/damage_map.h"
#include "emulator/diagnostics.h"
#include "emulator/frame_memory.h"
#include "emulator/i2c_bus.h"
#include "emulator/pixel_stream.h"
#include "emulator/protocol.h"
#include "emulator/register_file.h"
#include "emulator/types.h"

namespace emu {

inline constexpr uint16_t kErasedConfigWord = 0xFFFF;  // configuration memory as shipped
inline constexpr size_t kMaxQueuedReplies = 64;

struct AdapterState {
  explicit AdapterState(const AdapterOptions& options)
      : i2c(options.companionPresent, options.i2cBusyReads) {
    configWords.fill(kErasedConfigWord);
  }

  // Volatile: lost when bus power goes.
  RegisterFile registers;
  std::array<std::uint8_t, protocol::kColourTableBytes> colourTable{};
  std::array<std::uint8_t, reg::kPinControlEntries> pinControl{};
  std::array<uint32_t, 2> overlayBuffer{};  // byte addresses of overlay buffers A and B
  uint32_t dataPipeTimeout = 0;
  FrameMemory frame;
  PixelStream stream;
  std::deque<std::vector<std::uint8_t>> replies;
  I2cController i2c;  // controller state volatile; device registers kept

  // Non-volatile: kept over power loss, restored by a reset.
  std::array<uint16_t, protocol::kConfigWordCount> configWords{};

  Diagnostics diag;
  DamageMap damage;  // belongs to the viewer: power loss only marks everything

  // Back to the power-on state of everything volatile.
  void PowerOn();
};

// Frame layout for the pixel stream and the scan-out: pitch from the frame
// width registers, else from the programmed active width; colour from the
// lower of the loaded overlay buffer addresses on.
FrameSettings CurrentFrameSettings(const AdapterState& state);

}  // namespace emu
