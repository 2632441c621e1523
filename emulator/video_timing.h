// Reads the pixel-clock synthesiser and display-timing registers back into
// a video mode.
#pragma once

#include <optional>

#include "emulator/register_file.h"
#include "emulator/types.h"

namespace emu {

// Empty while a divider or a total is zero (nothing programmed since power-on).
std::optional<VideoMode> DecodeVideoMode(const RegisterFile& registers);

}  // namespace emu
