/*
 * Finds display modes in a catalogue built from the published table: by number, by size, from
 * typed text, or from a monitor's EDID. LookupMode parses text and passes sizes to
 * FindNearestRate, which compares real frame rates within a tolerance, while FindModeBySize wants
 * the nominal whole rate exactly. ParseModeChoice adds the preferred word on top of LookupMode,
 * and PreferredCatalogueMode takes its size and rate from the EDID. ModeChangeOf works out from a
 * control's code and input bytes which mode it asks for.
 */
#include "tools/mode_lookup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "public/display_modes.h"
#include "public/ioctl_codes.h"
#include "tools/edid_timing.h"
#include "tools/numbers.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// A rate names a mode within this of the mode's own rate.
constexpr double kRateToleranceHz = 1.0;
// Limits the whole part of a rate but not its fraction: 999.99 passes and 1000 does not.
constexpr std::size_t kRateDigits = 3;
constexpr std::string_view kPreferredWord = "preferred";

std::vector<CatalogueMode> BuildCatalogue() {
  std::vector<CatalogueMode> modes;
  for (const usbdisp::PublishedMode& mode : usbdisp::kPublishedModes) {
    // Filled by position, so the order must follow CatalogueMode's fields. The divisor is a double
    // to keep the fraction: 59940 becomes 59.94.
    modes.push_back({mode.Number, mode.Width, mode.Height, mode.BitsPerPixel, mode.FrameRateMilliHz / 1000.0,
                     mode.NominalRateHz});
  }
  return modes;
}

std::uint32_t Field(std::string_view text) { return static_cast<std::uint32_t>(ParseNumber(text, 1, 100000)); }

// The pieces of "AxBxC" between the 'x's; each must be decimal digits.
std::optional<std::vector<std::string_view>> DecimalFields(std::string_view text) {
  // "1280x1024x8" gives three fields. In "1280x" the search resumes at the end of the text and
  // finds an empty field, which fails the whole text, as does an empty text.
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('x', start);
    const std::string_view field = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    fields.push_back(field);
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// Decimal digits with an optional fraction: "60", "59.92".
bool IsRate(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Text without a point counts as having the fraction 0, so "60" passes, while "60." and ".5"
  // each have an empty part and fail.
  const std::string_view fraction = point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(whole) && digits(fraction) && whole.size() <= kRateDigits;
}

// Decimal digits, or 0x and hex digits: anything else is read as a size.
bool IsModeNumber(std::string_view text) {
  // A bare "0x" is not taken as hex and then fails the digit test at its 'x'. The text must
  // already be in lower case, or "0X1F" would not match.
  const bool hex = text.starts_with("0x") && text.size() > 2;
  const std::string_view body = hex ? text.substr(2) : text;
  return !body.empty() && body.find_first_not_of(hex ? "0123456789abcdef" : "0123456789") == std::string_view::npos;
}

}  // namespace

std::string ModeText(const CatalogueMode& mode) {
  return fmt::format("{}x{}, {} bits, {} Hz", mode.width, mode.height, mode.bitsPerPixel, mode.refreshHz);
}

const std::vector<CatalogueMode>& CatalogueModes() {
  // Built on the first call, once even if several threads make it; the returned reference stays
  // valid until the program ends.
  static const std::vector<CatalogueMode> modes = BuildCatalogue();
  return modes;
}

std::optional<CatalogueMode> FindCatalogueMode(std::uint32_t number) {
  for (const CatalogueMode& mode : CatalogueModes()) {
    if (mode.number == number) return mode;
  }
  return std::nullopt;
}

std::optional<CatalogueMode> FindModeBySize(std::uint32_t width, std::uint32_t height, std::uint32_t refreshHz,
                                           std::uint32_t bitsPerPixel) {
  for (const CatalogueMode& mode : CatalogueModes()) {
    if (mode.width == width && mode.height == height && mode.refreshHz == refreshHz &&
        mode.bitsPerPixel == bitsPerPixel) {
      return mode;
    }
  }
  return std::nullopt;
}

std::optional<CatalogueMode> FindNearestRate(std::uint32_t width, std::uint32_t height, double rateHz,
                                             std::uint32_t bitsPerPixel) {
  std::optional<CatalogueMode> nearest;
  for (const CatalogueMode& mode : CatalogueModes()) {
    if (mode.width != width || mode.height != height || mode.bitsPerPixel != bitsPerPixel) continue;
    const double distance = std::fabs(mode.frameRateHz - rateHz);
    // For 60 Hz, a mode at 59.94 is 0.06 away and beats one at 60.5, while one at 61.5 is outside
    // the tolerance. The strict comparison keeps the earlier mode on a tie.
    if (distance <= kRateToleranceHz && (!nearest || distance < std::fabs(nearest->frameRateHz - rateHz))) {
      nearest = mode;
    }
  }
  return nearest;
}

ModeRequest LookupMode(std::string_view given) {
  std::string lower(given);
  // Taking unsigned char matters: tolower is undefined for the negative values a plain char can
  // hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string_view text = lower;
  if (IsModeNumber(text)) {
    const auto number = static_cast<std::uint32_t>(ParseNumber(given, 0, usbdisp::kModeNumberCount - 1));
    const auto mode = FindCatalogueMode(number);
    // A number within the range does not prove that the table has an entry for it.
    if (!mode) throw ToolError(fmt::format("mode {} is not in the catalogue", number));
    // The flag is false for a mode given by number and true for one found by size.
    return {*mode, false};
  }
  // WIDTHxHEIGHT[xBITS][@HZ] or WIDTHxHEIGHT@HZ[xBITS]: the depth on one side
  // of the rate, never on both.
  const std::size_t at = text.find('@');
  // "1280x1024@75x8" splits into the size 1280, 1024, the rate 75 and the depth 8, the same
  // request as "1280x1024x8@75". Without an '@' the whole text is the size part.
  const auto size = DecimalFields(text.substr(0, at));
  const std::string_view rateText = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  const std::size_t rateEnd = rateText.find('x');
  const std::string_view rateWord = rateText.substr(0, rateEnd);
  // No depth after the rate is an empty list, which is allowed; nullopt is left to mean a depth
  // that is not digits.
  const auto bitsAfterRate = rateEnd == std::string_view::npos ? std::optional(std::vector<std::string_view>{})
                                                               : DecimalFields(rateText.substr(rateEnd + 1));
  // The tests for missing lists come first because the later ones dereference them. An '@' with
  // nothing after it fails in IsRate.
  const bool malformed = !size || size->size() < 2 || size->size() > 3 || !bitsAfterRate ||
                         bitsAfterRate->size() > 1 || (size->size() == 3 && !bitsAfterRate->empty()) ||
                         (at != std::string_view::npos && !IsRate(rateWord));
  if (malformed) {
    throw ToolError(fmt::format(
        "'{}' is not a mode: give a mode number, WIDTHxHEIGHT[xBITS][@HZ] (as 1280x1024x8@75) or preferred", given));
  }
  const std::uint32_t width = Field((*size)[0]);
  const std::uint32_t height = Field((*size)[1]);
  // An empty rate here means there was no '@', since one followed by nothing has been rejected
  // above.
  const double rate = rateWord.empty() ? kDefaultRefreshHz : std::stod(std::string(rateWord));
  const std::uint32_t bits = size->size() == 3          ? Field((*size)[2])
                             : bitsAfterRate->size() == 1 ? Field((*bitsAfterRate)[0])
                                                          : kDefaultBitsPerPixel;
  if (const auto mode = FindNearestRate(width, height, rate, bits)) return {*mode, true};
  throw ToolError(fmt::format("no mode {}x{} at {} Hz with {} bits in the catalogue (see 'usbdisp ctl modes')", width,
                              height, rateWord.empty() ? std::to_string(kDefaultRefreshHz) : std::string(rateWord),
                              bits));
}

ModeChoice ParseModeChoice(std::string_view text) {
  // This form of std::equal also compares lengths, so "prefer" does not match. Only the given text
  // is lowered, so the constant must be in lower case.
  const bool preferred = std::equal(text.begin(), text.end(), kPreferredWord.begin(), kPreferredWord.end(),
                                    [](unsigned char a, unsigned char b) { return std::tolower(a) == b; });
  // The empty choice stands for preferred; there is no EDID at hand here to settle which mode that
  // is.
  if (preferred) return {};
  return {LookupMode(text)};
}

CatalogueMode PreferredCatalogueMode(std::span<const std::uint8_t> edid, std::uint32_t bitsPerPixel) {
  const auto timing = FindPreferredTiming(edid);
  if (!timing) throw ToolError("the monitor's EDID names no preferred timing");
  // The monitor's rate need not equal a catalogue rate to the last digit, so the nearest within
  // the tolerance is taken.
  const auto mode = FindNearestRate(timing->width, timing->height, timing->refreshHz, bitsPerPixel);
  if (!mode) {
    throw ToolError(fmt::format("the monitor prefers {}x{} at {:.2f} Hz, which the catalogue lacks", timing->width,
                                timing->height, timing->refreshHz));
  }
  return *mode;
}

ModeChange ModeChangeOf(std::uint32_t code, std::span<const std::uint8_t> input) {
  const std::vector<std::uint8_t> bytes(input.begin(), input.end());
  // The true marks a code that sets a mode, even when the number is not in the catalogue and the
  // mode beside it is empty.
  if (code == usbdisp::kIoctlSetMode) return {true, FindCatalogueMode(GetLe32(bytes, 0))};
  // No depth is read from this input, so the default depth is used, and the rate must equal a
  // mode's nominal rate.
  if (code == usbdisp::kIoctlSetModeByResolution) {
    return {true, FindModeBySize(GetLe32(bytes, usbdisp::kResolutionWidthOffset),
                                 GetLe32(bytes, usbdisp::kResolutionHeightOffset),
                                 GetLe32(bytes, usbdisp::kResolutionRefreshOffset), kDefaultBitsPerPixel)};
  }
  return {};
}

}  // namespace tools
