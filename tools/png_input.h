// A PNG the tool is to put on the screen, checked before it is decoded: a
// small file can claim a picture far larger than memory, so the size in its
// header is held against the largest mode the adapter can show.
#pragma once
#include <string>

namespace tools {

// Throws FileError when the file cannot be read, is not a PNG, or is wider
// or taller than the largest mode.
void CheckPngFitsTheScreen(const std::string& path);

}  // namespace tools
