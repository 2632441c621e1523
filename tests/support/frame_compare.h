// The screen model's plain case against the adapter: a 32-bit desktop drawn
// by a client, with no turn, mirror or window, on a mode of the desktop's
// size.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "emulator/adapter.h"

namespace usbdisp::testing {

// Empty when the adapter's visible frame (width x height) shows the desktop
// whole as the screen model paints it; else what differs.
std::string VisibleFrameDifference(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* desktop32);

// The same, retried until it matches or the real-time limit passes.
std::string WaitForVisibleFrame(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                const std::uint8_t* desktop32, std::chrono::milliseconds limit);

}  // namespace usbdisp::testing
