// The adapter's visible frame against a 32-bit desktop drawn by a client
// (no rotation, mirror or window): each frame pixel holds the desktop
// pixel's blue, green and red bytes.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "emulator/adapter.h"

namespace usbdisp::testing {

// Empty when the top-left width x height pixels of frame memory (a frame
// `width` pixels wide) show the desktop whole; else the first difference.
std::string VisibleFrameDifference(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                   const std::uint8_t* desktop32);

// The same, retried until it matches or the real-time limit passes.
std::string WaitForVisibleFrame(const emu::Adapter& adapter, std::uint32_t width, std::uint32_t height,
                                const std::uint8_t* desktop32, std::chrono::milliseconds limit);

}  // namespace usbdisp::testing
