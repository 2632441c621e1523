// The driver's mode catalogue as a user reads it (size, depth, refresh) and
// the lookup of a mode named on the command line: a ModeNumber, or a size
// with optional refresh (60 Hz by default) and depth (32 bits by default).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tools {

constexpr std::uint32_t kDefaultRefreshHz = 60;
constexpr std::uint32_t kDefaultBitsPerPixel = 32;

struct CatalogueMode {
  std::uint32_t number;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bitsPerPixel;
  double frameRateHz;         // what the mode's clock and timing registers give
  std::uint32_t refreshHz;    // the standard rate a user names it by (60 or 75)
};

// Every ModeNumber of the catalogue, in order.
const std::vector<CatalogueMode>& CatalogueModes();
std::optional<CatalogueMode> FindCatalogueMode(std::uint32_t number);
// The mode a user names by size, standard rate and depth.
std::optional<CatalogueMode> FindModeBySize(std::uint32_t width, std::uint32_t height, std::uint32_t refreshHz,
                                           std::uint32_t bitsPerPixel);

struct ModeRequest {
  CatalogueMode mode;
  bool namedBySize;  // false: given as a ModeNumber
};

// What a successful control request did to the mode: nothing (not a mode
// set), or set `mode` (nullopt when the catalogue has no such mode). A tool
// tracks the mode this way; the driver keeps no answer for it.
struct ModeChange {
  bool setsMode = false;
  std::optional<CatalogueMode> mode;
};
ModeChange ModeChangeOf(std::uint32_t code, std::span<const std::uint8_t> input);

// Throws ToolError when the text is malformed or names no mode of the
// catalogue ("no mode 1280x1024 at 70 Hz with 32 bits").
ModeRequest LookupMode(std::string_view text);

}  // namespace tools
