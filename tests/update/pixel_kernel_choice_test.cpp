/*
 * Checks how each family of pixel routines gets the form it runs in. A setting or the calibration
 * stores a wanted form per family, ChosenForm reads it back, and LowerForm turns a wanted form
 * into one that the family has and the processor's features allow. The last fixture follows the
 * same choice through a booted driver, where it is read from a setting at start and again at
 * resume. The stored choice lasts from test to test, so both fixtures restore the defaults when a
 * test ends.
 */
#include "update/pixel_kernel_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emulator/adapter.h"
#include "platform/host/host.h"
#include "sim/emulator_device.h"
#include "tests/support/machine_harness.h"

namespace usbdisp::pixel_kernels {
namespace {

using plat::kVectorAvx2;
using plat::kVectorSsse3;

// The tests loop over this list both to check and to restore, so a family left out of it would go
// unchecked and keep whatever form a test gave it.
constexpr Family kFamilies[] = {Family::Convert32To24, Family::Scale32To24, Family::Scale24,
                                Family::Scale16,       Family::ScaleYuy2,   Family::Rotate};

void RestoreDefaults() {
  for (Family family : kFamilies) SetChosenForm(family, kDefaultForm);
  plat::host::ResetHost();
}

class KernelChoice : public ::testing::Test {
 protected:
  void TearDown() override { RestoreDefaults(); }
};

// What a family runs for a wanted form on a processor with some features.
TEST_F(KernelChoice, FormsFallBackToWhatTheFamilyHasAndTheProcessorAllows) {
  struct Case {
    Family family;
    Form wanted;
    std::uint32_t features;
    Form runs;
  };
  const Case cases[] = {
      {Family::Scale16, Form::Gather, kVectorSsse3 | kVectorAvx2, Form::Gather},
      {Family::Convert32To24, Form::Gather, kVectorSsse3 | kVectorAvx2, Form::Avx2},  // no gather form
      {Family::Scale32To24, Form::Gather, kVectorSsse3, Form::Ssse3},
      {Family::Rotate, Form::Avx2, kVectorSsse3, Form::Ssse3},
      {Family::ScaleYuy2, Form::Avx2, 0, Form::Portable},
      {Family::Scale24, Form::Ssse3, kVectorAvx2, Form::Portable},  // a scope that reported AVX2 only
      {Family::Rotate, static_cast<Form>(9), kVectorSsse3 | kVectorAvx2, Form::Portable},
  };
  // The search only goes downwards and looks at each form's own feature. Avx2 wanted with SSSE3
  // alone gives Ssse3, but Ssse3 wanted with AVX2 alone gives Portable, since AVX2 is not taken to
  // include SSSE3. A value outside the enumeration, such as 9, gives Portable even with both
  // features.
  for (const Case& c : cases) {
    EXPECT_EQ(LowerForm(c.family, c.wanted, c.features), c.runs)
        << "family " << static_cast<int>(c.family) << " wanted " << static_cast<int>(c.wanted);
  }
  // Gather has no feature bit of its own: it asks for the same two bits as the forms below it.
  EXPECT_EQ(FeaturesUpTo(Form::Gather), kVectorSsse3 | kVectorAvx2);
  EXPECT_EQ(FeaturesUpTo(Form::Ssse3), kVectorSsse3);
  EXPECT_EQ(FeaturesUpTo(Form::Portable), 0u);
}

// Settings 1 to 4 force one form on every family; auto measures; any other
// value is taken as auto.
TEST_F(KernelChoice, SettingsForceAFormOrLetTheCalibrationChoose) {
  std::vector<std::uint8_t> scratch(kCalibrationScratchBytes);
  for (std::uint32_t setting = kSettingFirstForced; setting <= kSettingLastForced; ++setting) {
    ChoosePixelKernels(setting, scratch.data(), scratch.size());
    // The wanted form is stored as given, not lowered. Setting 4 stores Form 3, Gather, even for
    // Convert32To24, which has no gather form; LowerForm deals with that separately.
    for (Family family : kFamilies) EXPECT_EQ(ChosenForm(family), static_cast<Form>(setting - 1)) << setting;
  }
  for (std::uint32_t setting : {kSettingAuto, 77u}) {
    // Starts from Portable everywhere, so that the Gather left by the loop above is not mistaken
    // for the outcome of the calibration.
    ChoosePixelKernels(kSettingFirstForced, nullptr, 0);
    ChoosePixelKernels(setting, scratch.data(), scratch.size());
    const std::uint32_t available = plat::AvailableVectorFeatures();
    for (Family family : kFamilies) {
      const Form chosen = ChosenForm(family);
      // A form that LowerForm returns unchanged is one the family has and the processor can run.
      // Which one wins depends on timing, so the test does not name it.
      EXPECT_EQ(LowerForm(family, chosen, available), chosen) << "chose a form the processor lacks";
    }
  }
}

// The calibration chooses among what the processor has: with the features
// limited, every family gets a form within them; with none, the portable.
TEST_F(KernelChoice, CalibrationPicksOnlyFormsTheProcessorHas) {
  std::vector<std::uint8_t> scratch(kCalibrationScratchBytes);
  for (std::uint32_t limit : {~0u, kVectorSsse3, 0u}) {
    plat::host::LimitVectorFeatures(limit);
    ASSERT_TRUE(CalibratePixelKernels(scratch.data(), scratch.size()));
    for (Family family : kFamilies) {
      const Form chosen = ChosenForm(family);
      EXPECT_EQ(LowerForm(family, chosen, plat::AvailableVectorFeatures()), chosen) << "limit " << limit;
      if (limit == 0) {
        EXPECT_EQ(chosen, Form::Portable);
      }
    }
  }
}

TEST_F(KernelChoice, CalibrationWithoutItsScratchChangesNothing) {
  std::vector<std::uint8_t> scratch(kCalibrationScratchBytes - 1);
  // Setting 3 stores Form 2 everywhere, a known state against which any change by the two failing
  // calls would show. One call is a byte short of scratch, the other has the full size but a null
  // pointer.
  ChoosePixelKernels(kSettingFirstForced + 2, nullptr, 0);  // AVX2 everywhere
  EXPECT_FALSE(CalibratePixelKernels(scratch.data(), scratch.size()));
  EXPECT_FALSE(CalibratePixelKernels(nullptr, kCalibrationScratchBytes));
  for (Family family : kFamilies) EXPECT_EQ(ChosenForm(family), Form::Avx2);
}

// The driver reads "PixelKernels" at start and at resume.
class KernelSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = std::make_unique<testing::MachineHarness>(device_, testing::DriverOnly());
  }
  void TearDown() override {
    // The harness goes first, so the driver is gone before the forms it set are put back.
    harness_.reset();
    RestoreDefaults();
  }
  sim::Machine& Machine() { return harness_->Machine(); }

  // The order of these members matters: device_ is built from adapter_, and harness_ from device_,
  // so each must be declared after the one it uses.
  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::unique_ptr<testing::MachineHarness> harness_;
};

TEST_F(KernelSetting, TheStartAndTheResumeApplyTheSetting) {
  Machine().SetDwordSetting(u"PixelKernels", 1);
  ASSERT_EQ(harness_->Boot(), plat::kStatusSuccess);
  for (Family family : kFamilies) EXPECT_EQ(ChosenForm(family), Form::Portable);

  // The boot left every family at Portable, so finding Gather afterwards shows that the value was
  // read again on the way back from sleep.
  Machine().SetDwordSetting(u"PixelKernels", 4);
  ASSERT_TRUE(Machine().Power().SetSystemPower(plat::kPowerSystemSleeping3).completed);
  ASSERT_TRUE(Machine().Power().SetSystemPower(plat::kPowerSystemWorking).completed);
  for (Family family : kFamilies) EXPECT_EQ(ChosenForm(family), Form::Gather);
}

}  // namespace
}  // namespace usbdisp::pixel_kernels
