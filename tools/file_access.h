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

// The bytes of a regular file or a pipe, at most `limit` of them: a larger
// input is refused, not cut short. "-" reads standard input, whatever it
// is, with the same limit. Devices, sockets and folders are refused, and a
// pipe with no writer reads as empty instead of waiting for one.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t limit);
// Replaces the file's contents; "-" writes to standard output.
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);
// Fails as a later write would (missing folder, a directory, no permission)
// without leaving a new file behind, so that bad output paths are refused
// before the machine starts. "-" reserves standard output for data.
void CheckWritable(const std::string& path);

// Data written to "-" must arrive alone: once reserved, standard output is
// kept for the data and everything else printed goes to standard error.
void ReserveStandardOutputForData();
bool StandardOutputCarriesData();
// A name that opens the data's standard output for appending (for writers
// that take a path); the path itself for any other file.
std::string WritablePath(const std::string& path);

}  // namespace tools
