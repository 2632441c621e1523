/*
 * Loads a picture file, checks its signature and the type of its first chunk, and holds the width
 * and height of the header against the largest catalogue mode. No pixel is decoded, and returning
 * without an exception is the sign of success.
 */
#include "tools/png_input.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "tools/file_access.h"
#include "tools/mode_lookup.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature, then the first chunk: length, "IHDR", width, height (big-endian).
constexpr std::size_t kChunkTypeOffset = 12;
constexpr std::size_t kWidthOffset = 16;
constexpr std::size_t kHeightOffset = 20;
constexpr std::size_t kHeaderBytes = 24;
constexpr std::string_view kHeaderChunk = "IHDR";
// The largest picture, 16-bit RGBA and stored without compression, and then some.
constexpr std::size_t kMaxPngBytes = std::size_t{128} * 1024 * 1024;

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  // The bytes 00 00 04 00 give 4 << 8, that is 1024.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

void CheckPngFitsTheScreen(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path, kMaxPngBytes);
  // The size test has to come first: the comparisons after it and the two size reads below touch
  // bytes 0 to 23 without a check of their own.
  if (bytes.size() < kHeaderBytes || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()) ||
      std::string_view(reinterpret_cast<const char*>(bytes.data() + kChunkTypeOffset), kHeaderChunk.size()) !=
          kHeaderChunk) {
    throw FileError(fmt::format("'{}' is not a PNG", path));
  }
  std::uint32_t maxWidth = 0;
  std::uint32_t maxHeight = 0;
  // The two maxima are taken separately, so they may come from different modes.
  for (const CatalogueMode& mode : CatalogueModes()) {
    maxWidth = std::max(maxWidth, mode.width);
    maxHeight = std::max(maxHeight, mode.height);
  }
  const std::uint32_t width = BigEndian32(bytes.data() + kWidthOffset);
  const std::uint32_t height = BigEndian32(bytes.data() + kHeightOffset);
  // The PNG format allows no zero width or height.
  if (width == 0 || height == 0) throw FileError(fmt::format("'{}' is not a PNG", path));
  if (width > maxWidth || height > maxHeight) {
    throw FileError(fmt::format("'{}' is {}x{}, larger than the largest mode ({}x{})", path, width, height, maxWidth,
                                maxHeight));
  }
}

}  // namespace tools
