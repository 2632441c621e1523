// Whole-file reads and writes for the tool's inputs and outputs. Every
// failure is a FileError naming the file and the system's reason
// ("cannot read 'x': Is a directory").
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

// The file name that stands for standard output (or input).
inline constexpr char kStandardStream[] = "-";

// The bytes of a regular file (or of any readable stream, such as a pipe).
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// Replaces the file's contents.
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);
// Fails as a later write would (missing folder, a directory, no permission)
// without leaving a new file behind, so that bad output paths are refused
// before the machine starts.
void CheckWritable(const std::string& path);

}  // namespace tools
