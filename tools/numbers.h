// Strict number parsing for command arguments: decimal or 0x-prefixed hex,
// the whole word and nothing else, checked against a range.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The value of `text` if it is a number in [minimum, maximum]; throws
// ToolError naming the word otherwise ("'0xZZ' is not a number",
// "'300' is out of range 0..255").
std::uint64_t ParseNumber(std::string_view text, std::uint64_t minimum, std::uint64_t maximum);

std::uint8_t ParseByte(std::string_view text);
std::uint16_t ParseWord(std::string_view text);
std::uint32_t ParseDword(std::string_view text);

// Bytes written in hex without prefix, as one word ("260000") or a byte a
// word ("26"), optionally with 0x; an odd number of digits is refused.
std::vector<std::uint8_t> ParseHexBytes(std::string_view text);

// Lower-case hex of the bytes, separated by spaces.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace tools
