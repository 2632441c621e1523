// A picture written as PNG to a file, or to standard output for '-'.
#pragma once
#include <string>

#include "emulator/types.h"

namespace tools {

// Throws FileError naming the path when it cannot be written.
void WritePng(const emu::Image& picture, const std::string& path);

}  // namespace tools
