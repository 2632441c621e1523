// Which form of each pixel kernel family runs. Every family has a portable
// form and vector forms; the choice is made once per processor when an
// adapter starts (see ChoosePixelKernels) and holds for the whole driver,
// since it depends on the processor only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/vector_state.h"

namespace usbdisp {
struct DeviceExtension;
}

namespace usbdisp::pixel_kernels {

// The forms, in the order a form falls back when the processor (or a failed
// state save) does not allow it: each one to the one before.
enum class Form : std::uint32_t {
  Portable = 0,  // plain C++, any processor
  Ssse3 = 1,     // 128-bit byte shuffles
  Avx2 = 2,      // 256-bit shuffles and permutations, no gathers
  Gather = 3,    // AVX2 with gather loads
};
constexpr std::uint32_t kFormCount = 4;

enum class Family : std::uint32_t {
  Convert32To24 = 0,  // also the rectangle path of the worker
  Scale32To24 = 1,
  Scale24 = 2,
  Scale16 = 3,
  ScaleYuy2 = 4,
  Rotate = 5,  // the rotated gather of 32-bit frames
};
constexpr std::uint32_t kFamilyCount = 6;

// The "PixelKernels" setting: 0 (or no value) lets the processor decide;
// 1 to 4 force Portable, Ssse3, Avx2 or Gather for every family.
constexpr std::uint32_t kSettingAuto = 0;
constexpr std::uint32_t kSettingFirstForced = 1;
constexpr std::uint32_t kSettingLastForced = 4;

// The form a family runs until a choice is made (a unit that calls the
// kernels without a started adapter): the vector form without gathers,
// which never loses much anywhere.
constexpr Form kDefaultForm = Form::Avx2;

// The form chosen for a family, before any lowering.
Form ChosenForm(Family family);
void SetChosenForm(Family family, Form form);

// Whether the family has a form of its own for `form`; Convert32To24 has no
// gather form (a conversion reads its source in order).
bool FamilyHasForm(Family family, Form form);

// The vector features a form needs the extended-state scope to report.
std::uint32_t FeaturesFor(Form form);
// Those of the form and of every form it may fall back to.
std::uint32_t FeaturesUpTo(Form form);

// `wanted` lowered until the family has it and `features` allow it.
Form LowerForm(Family family, Form wanted, std::uint32_t features);

// Applies the setting: a forced form for every family, or for auto the
// calibration's choice, measured once per driver load in `scratch` (at
// least kCalibrationScratchBytes, or the defaults stay) and then kept.
// Called at passive level in the start and resume paths.
void ChoosePixelKernels(std::uint32_t setting, std::uint8_t* scratch, std::size_t scratchBytes);

// ChoosePixelKernels with the adapter's "PixelKernels" setting, measuring
// (once) in its pixel staging buffer, which nothing else uses while the
// adapter starts or resumes: the worker is not running then.
void ChoosePixelKernels(DeviceExtension* extension);

// Times every form of every family that the processor allows on small
// buffers in `scratch` (overwritten) and makes the fastest the chosen form;
// 120 to 170 microseconds on a current server processor. False, choosing
// nothing, when the scratch is too small.
constexpr std::size_t kCalibrationScratchBytes = 64 * 1024;
bool CalibratePixelKernels(std::uint8_t* scratch, std::size_t scratchBytes);

// The saved extended state and the form a family may run inside it.
class FormScope {
 public:
  explicit FormScope(Family family)
      : family_(family), wanted_(ChosenForm(family)), scope_(FeaturesUpTo(wanted_)) {}
  Form Chosen() const { return LowerForm(family_, wanted_, scope_.Features()); }

 private:
  Family family_;
  Form wanted_;
  plat::ExtendedStateScope scope_;
};

}  // namespace usbdisp::pixel_kernels
