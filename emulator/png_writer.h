// PNG files of a composed picture, through libpng.
#pragma once

#include <optional>
#include <string>

#include "emulator/types.h"

namespace emu {

bool WritePngFile(const Image& image, const std::string& path);
// Reads an 8-bit RGB picture back (for checks and tools).
std::optional<Image> ReadPngFile(const std::string& path);

}  // namespace emu
