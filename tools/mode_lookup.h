// The driver's mode catalogue as a user reads it (size, depth, refresh) and
// the one parser of a mode named on the command line (ctl, machine, demo):
// a ModeNumber, 'preferred', or a size with optional refresh (60 Hz by
// default, the nearest rate of the size) and depth (32 bits by default), the
// depth before or after the rate: 1280x1024x8@75 or 1280x1024@75x8.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// "1024x768, 32 bits, 60 Hz"
std::string ModeText(const CatalogueMode& mode);

// Every ModeNumber of the catalogue, in order.
const std::vector<CatalogueMode>& CatalogueModes();
std::optional<CatalogueMode> FindCatalogueMode(std::uint32_t number);
// The mode a user names by size, standard rate and depth.
std::optional<CatalogueMode> FindModeBySize(std::uint32_t width, std::uint32_t height, std::uint32_t refreshHz,
                                           std::uint32_t bitsPerPixel);

// A mode of the size and depth whose rate is nearest `rateHz`, within a
// hertz: "@60" finds the 59.92 Hz mode of a size that has no other.
std::optional<CatalogueMode> FindNearestRate(std::uint32_t width, std::uint32_t height, double rateHz,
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
// catalogue ("no mode 1280x1024 at 70 Hz with 32 bits"); upper and lower
// case are the same. 'preferred' is no catalogue mode: see ParseModeChoice.
ModeRequest LookupMode(std::string_view text);

// A mode as named on the command line: a catalogue mode, or the monitor's
// preferred one, which only its EDID tells.
struct ModeChoice {
  std::optional<ModeRequest> named;  // empty: 'preferred'
};
// LookupMode, and 'preferred' in any case.
ModeChoice ParseModeChoice(std::string_view text);
// The catalogue mode the EDID's preferred timing names at the given depth;
// throws ToolError when it names none or one the catalogue lacks.
CatalogueMode PreferredCatalogueMode(std::span<const std::uint8_t> edid,
                                     std::uint32_t bitsPerPixel = kDefaultBitsPerPixel);
// The named mode, or the preferred one of the EDID that `readEdid` returns.
template <typename ReadEdid>
CatalogueMode ResolveMode(const ModeChoice& choice, ReadEdid&& readEdid) {
  return choice.named ? choice.named->mode : PreferredCatalogueMode(readEdid());
}

}  // namespace tools
