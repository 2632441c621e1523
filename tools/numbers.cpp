/*
 * Converts words to numbers or bytes with std::from_chars, which ignores the locale and skips no
 * blanks, and treats leftover characters as errors. ParseNumber does the checking, and the
 * fixed-width parsers only give it their type's limits, so their casts cannot lose bits. Failures
 * are ToolErrors that quote the word.
 */
#include "tools/numbers.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "tools/tool_error.h"

namespace tools {
namespace {

bool HasHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// A maximum of all one bits shares no bit with its successor: 65535 prints as 0xffff, but 100000
// stays decimal. Up to 255 decimal is kept.
std::string RangeText(std::uint64_t minimum, std::uint64_t maximum) {
  // Ranges that start at a power-of-two boundary read better in hex.
  if (maximum > 0xFF && (maximum & (maximum + 1)) == 0) return fmt::format("{}..{:#x}", minimum, maximum);
  return fmt::format("{}..{}", minimum, maximum);
}

}  // namespace

std::uint64_t ParseNumber(std::string_view text, std::uint64_t minimum, std::uint64_t maximum) {
  const bool hex = HasHexPrefix(text);
  const std::string_view digits = hex ? text.substr(2) : text;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  // On overflow from_chars still moves past all the digits, so a number too large for 64 bits is
  // reported as out of range, and "12z" as not a number.
  if (digits.empty() || end != digits.data() + digits.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    throw ToolError(fmt::format("'{}' is not a number", text));
  }
  // An overflow leaves value at 0, which could lie within the range, so the error has to be tested
  // too.
  if (error == std::errc::result_out_of_range || value < minimum || value > maximum) {
    throw ToolError(fmt::format("'{}' is out of range {}", text, RangeText(minimum, maximum)));
  }
  return value;
}

std::uint8_t ParseByte(std::string_view text) {
  return static_cast<std::uint8_t>(ParseNumber(text, 0, std::numeric_limits<std::uint8_t>::max()));
}

std::uint16_t ParseWord(std::string_view text) {
  return static_cast<std::uint16_t>(ParseNumber(text, 0, std::numeric_limits<std::uint16_t>::max()));
}

std::uint32_t ParseDword(std::string_view text) {
  return static_cast<std::uint32_t>(ParseNumber(text, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::uint8_t> ParseHexBytes(std::string_view text) {
  const std::string_view digits = HasHexPrefix(text) ? text.substr(2) : text;
  if (digits.empty() || digits.size() % 2 != 0) {
    throw ToolError(fmt::format("'{}' is not a whole number of hex bytes", text));
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto [end, error] = std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
    // The end is checked because "4g" would otherwise pass as 4, with parsing stopped after one
    // digit.
    if (error != std::errc() || end != digits.data() + i + 2) {
      throw ToolError(fmt::format("'{}' is not hex bytes", text));
    }
    bytes.push_back(byte);
  }
  return bytes;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace tools
