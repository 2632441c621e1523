/*
 * Turns the contents of an EDID input into bytes, or refuses them with a FileError. Raw input
 * passes on its size alone. Otherwise input that starts with the fixed header is taken as binary,
 * and the rest is tried as hex text. Both forms then go through the same checks of length, header
 * and checksums.
 */
#include "tools/edid_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "emulator/edid.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::array<std::uint8_t, 8> kEdidHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr int kHexBase = 16;

// Gives 0 to 15, or -1 for any other character, so callers test the sign before using the value.
// std::tolower is undefined for negative values, hence the cast to unsigned char.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Words of two hex digits separated by white space; a word ending in ':'
// is an offset and skipped. Nothing when the text is anything else.
std::optional<std::vector<std::uint8_t>> HexText(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> bytes;
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[at])) != 0) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) ++end;
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (word.ends_with(':')) {
      word.remove_suffix(1);
      // "0010:" is dropped whatever its value; a lone ":" or "xy:" refuses the whole text.
      if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return HexDigit(c) >= 0; })) {
        return std::nullopt;
      }
      continue;
    }
    if (word.size() != 2 || HexDigit(word[0]) < 0 || HexDigit(word[1]) < 0) return std::nullopt;
    // "4C" gives 4 * 16 + 12 = 76.
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(word[0]) * kHexBase + HexDigit(word[1])));
  }
  // Blank text ends here as an empty vector, not nullopt; the caller's length check refuses it.
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> ParseEdidInput(std::span<const std::uint8_t> input, bool raw, const std::string& name) {
  const auto refuse = [&name](const std::string& fault) {
    return FileError(fmt::format("'{}' is not an EDID: {} (--edid-raw takes the bytes as they are)", name, fault));
  };
  // Comes before the raw branch, so raw input cannot be empty either.
  if (input.empty()) throw FileError(fmt::format("'{}' is empty", name));
  if (raw) {
    if (input.size() > kMaxEdidBytes) {
      throw FileError(fmt::format("'{}' has {} bytes, over the limit of {}", name, input.size(), kMaxEdidBytes));
    }
    return {input.begin(), input.end()};
  }
  std::vector<std::uint8_t> edid;
  if (input.size() >= kEdidHeader.size() && std::equal(kEdidHeader.begin(), kEdidHeader.end(), input.begin())) {
    edid.assign(input.begin(), input.end());
  } else if (auto text = HexText(input)) {
    edid = std::move(*text);
  } else {
    throw refuse("neither its bytes nor hex text");
  }
  // Must precede the header comparison, which reads eight bytes from edid without looking at its
  // size.
  if (edid.empty() || edid.size() % emu::kEdidBlockLength != 0 || edid.size() > kMaxEdidBytes) {
    throw refuse(fmt::format("{} bytes, not whole blocks of {} up to {}", edid.size(), emu::kEdidBlockLength,
                             kMaxEdidBytes));
  }
  // Binary input has already matched; this catches hex text.
  if (!std::equal(kEdidHeader.begin(), kEdidHeader.end(), edid.begin())) throw refuse("the header is missing");
  for (std::size_t block = 0; block < edid.size() / emu::kEdidBlockLength; ++block) {
    if (!emu::EdidChecksumOk(edid.data() + block * emu::kEdidBlockLength)) {
      throw refuse(fmt::format("block {} has a wrong checksum", block));
    }
  }
  return edid;
}

}  // namespace tools
