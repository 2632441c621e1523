/*
 * Holds the form chosen for each kernel family and the rules for lowering it to what the processor
 * allows. A start either forces one form everywhere or takes the measured choice, which is saved
 * after the first successful calibration and reapplied later. Chosen forms are stored unlowered;
 * FormScope lowers them at each use, against the features its saved state reports.
 */
#include "update/pixel_kernel_choice.h"

#include "device/debug_print.h"
#include "device/device_extension.h"
#include "device/registry_settings.h"
#include "device/shared_field.h"

namespace usbdisp::pixel_kernels {
namespace {

// Driver-wide, constant-initialised: the choice depends on the processor
// only. Single atomic loads and stores; a start that chooses while another
// adapter's worker runs changes that worker's next call, never one in flight.
std::uint32_t chosenForms[kFamilyCount] = {
    static_cast<std::uint32_t>(kDefaultForm), static_cast<std::uint32_t>(kDefaultForm),
    static_cast<std::uint32_t>(kDefaultForm), static_cast<std::uint32_t>(kDefaultForm),
    static_cast<std::uint32_t>(kDefaultForm), static_cast<std::uint32_t>(kDefaultForm),
};
// What the calibration chose, kept for later automatic choices.
std::uint32_t calibratedForms[kFamilyCount] = {};
bool calibrated = false;

constexpr auto Index(Family family) { return static_cast<std::uint32_t>(family); }

}  // namespace

Form ChosenForm(Family family) { return static_cast<Form>(LoadShared(chosenForms[Index(family)])); }

void SetChosenForm(Family family, Form form) { StoreShared(chosenForms[Index(family)], static_cast<std::uint32_t>(form)); }

bool FamilyHasForm(Family family, Form form) { return !(family == Family::Convert32To24 && form == Form::Gather); }

std::uint32_t FeaturesFor(Form form) {
  switch (form) {
    case Form::Ssse3: return plat::kVectorSsse3;
    case Form::Avx2:
    case Form::Gather: return plat::kVectorAvx2;
    default: return 0;
  }
}

// Gather yields the AVX2 and SSSE3 bits together, because LowerForm may step down to Ssse3 and can
// only accept it if the scope was asked for that feature as well.
std::uint32_t FeaturesUpTo(Form form) {
  std::uint32_t features = 0;
  for (std::uint32_t lower = 0; lower <= static_cast<std::uint32_t>(form) && lower < kFormCount; ++lower) {
    features |= FeaturesFor(static_cast<Form>(lower));
  }
  return features;
}

// Stops at Portable at the latest, which needs no feature. Convert32To24 with Gather wanted
// becomes Avx2 when AVX2 is reported, Ssse3 when only SSSE3 is. A value outside the enumeration
// starts at Portable.
Form LowerForm(Family family, Form wanted, std::uint32_t features) {
  auto form = static_cast<std::uint32_t>(wanted);
  if (form >= kFormCount) form = static_cast<std::uint32_t>(Form::Portable);
  while (form > 0 && (!FamilyHasForm(family, static_cast<Form>(form)) ||
                      (FeaturesFor(static_cast<Form>(form)) & ~features) != 0)) {
    --form;
  }
  return static_cast<Form>(form);
}

void ChoosePixelKernels(std::uint32_t setting, std::uint8_t* scratch, std::size_t scratchBytes) {
  if (setting >= kSettingFirstForced && setting <= kSettingLastForced) {
    // Setting 3 gives 3 − 1 = 2, Avx2. The saved calibration is left untouched, so a later
    // automatic choice can still restore it.
    const auto forced = static_cast<Form>(setting - kSettingFirstForced);
    for (std::uint32_t family = 0; family < kFamilyCount; ++family) SetChosenForm(static_cast<Family>(family), forced);
    return;
  }
  // An unknown value is only traced and then handled as automatic.
  if (setting != kSettingAuto) DebugPrint(kDebugTrace, "PixelKernels: unknown setting %u, chosen per processor\n", setting);
  if (LoadShared(calibrated)) {
    for (std::uint32_t family = 0; family < kFamilyCount; ++family) {
      SetChosenForm(static_cast<Family>(family), static_cast<Form>(LoadShared(calibratedForms[family])));
    }
    return;
  }
  // On failure the flag stays clear, so the next automatic choice tries to measure again.
  if (!CalibratePixelKernels(scratch, scratchBytes)) return;
  for (std::uint32_t family = 0; family < kFamilyCount; ++family) {
    // The calibration leaves its result in the chosen forms, so it is read back from there.
    StoreShared(calibratedForms[family], static_cast<std::uint32_t>(ChosenForm(static_cast<Family>(family))));
  }
  // Set after the forms are saved: until then their entries are zero, which would be applied as
  // Portable.
  StoreShared(calibrated, true);
}

void ChoosePixelKernels(DeviceExtension* extension) {
  // Without a staging buffer the size is 0 and calibration declines, but a forced setting still
  // takes effect.
  ChoosePixelKernels(ReadPixelKernelsSetting(), extension->PixelStagingBuffer,
                     extension->PixelStagingBuffer != nullptr ? kStagingBufferSize : 0);
}

}  // namespace usbdisp::pixel_kernels
