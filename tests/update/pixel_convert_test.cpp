#include "update/pixel_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/host.h"
#include "platform/vector_state.h"
#include "tests/update/pixel_reference.h"
#include "update/pixel_kernels.h"

namespace usbdisp {
namespace {

using testing::Bytes;
using testing::RandomBytes;

constexpr std::uint8_t kGuard = 0xA5;

TEST(Convert32To24, DropsTheFourthByteOfEachPixel) {
  const Bytes source = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  Bytes destination(6, kGuard);
  Convert32To24(destination.data(), source.data(), 6, 8, 2, 1);
  EXPECT_EQ(destination, (Bytes{0x01, 0x02, 0x03, 0x05, 0x06, 0x07}));
}

TEST(Convert32To24, EmptySizesWriteNothing) {
  const Bytes source(64, 1);
  for (const auto& [width, height] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {4, -3}}) {
    Bytes destination(64, kGuard);
    Convert32To24(destination.data(), source.data(), 12, 16, width, height);
    EXPECT_EQ(destination, Bytes(64, kGuard)) << width << "x" << height;
  }
}

struct RowKernel {
  const char* name;
  pixel_kernels::Convert32To24Row row;
  std::uint32_t feature;  // needed from the processor; 0 for none
};

const RowKernel kRowKernels[] = {
    {"portable", pixel_kernels::Convert32To24RowPortable, 0},
    {"ssse3", pixel_kernels::Convert32To24RowSsse3, plat::kVectorSsse3},
    {"avx2", pixel_kernels::Convert32To24RowAvx2, plat::kVectorAvx2},
};

// Every kernel writes exactly the reference's bytes and nothing past the
// line, at every width up to a few blocks and at real frame widths; the
// source is allocated to its exact size so that an over-read shows under
// AddressSanitizer.
TEST(Convert32To24, EveryRowKernelMatchesTheReferenceAndStaysInsideItsLine) {
  // Each width from 1 to 70 is tried because a kernel working in blocks treats the rest of a line
  // apart, and the remainder differs from one width to the next.
  std::vector<int> widths;
  for (int width = 1; width <= 70; ++width) widths.push_back(width);
  for (int width = 71; width <= 2000; width += 29) widths.push_back(width);
  for (int width : {1023, 1366, 1920}) widths.push_back(width);
  for (const RowKernel& kernel : kRowKernels) {
    if (kernel.feature != 0 && (plat::AvailableVectorFeatures() & kernel.feature) == 0) {
      RecordProperty(std::string("untested_") + kernel.name, "not available on this processor");
      continue;
    }
    for (int width : widths) {
      // The destination starts at every offset from a 32-byte boundary in turn.
      const std::size_t offset = static_cast<std::size_t>(width) % 32;
      const Bytes source = RandomBytes(static_cast<std::size_t>(width) * 4, static_cast<std::uint32_t>(width));
      // The extra 32 bytes make room for moving the start to a 32-byte boundary, which takes at
      // most 31, and the 8 are guard bytes after the line. For width 37 this is 5 + 111 + 8 + 32 =
      // 156.
      Bytes expected(offset + static_cast<std::size_t>(width) * 3 + 8 + 32, kGuard);
      Bytes actual(expected.size(), kGuard);
      // Taken from actual and used for both buffers, so that the two can be compared as a whole.
      // The outer % 32 turns a shift of 32 into 0 when the vector is already aligned.
      const std::size_t aligned = (32 - reinterpret_cast<std::uintptr_t>(actual.data()) % 32) % 32;
      testing::ReferenceConvert32To24(expected.data() + aligned + offset, source.data(), 0, 0, width, 1);
      kernel.row(actual.data() + aligned + offset, source.data(), width);
      ASSERT_EQ(actual, expected) << kernel.name << " width " << width;
    }
  }
}

// A rectangle inside larger frames, with gaps after each destination line
// (which must keep their bytes) and a bottom-up source, with each form
// forced in turn through the setting.
TEST(Convert32To24, RectanglesWithLineStepsMatchTheReferenceInEveryForm) {
  struct Case {
    const char* name;
    int width, height, destinationPad, sourcePad;
    bool bottomUp;
  };
  const Case cases[] = {
      {"odd width, padded lines", 37, 9, 5, 12, false},
      {"one pixel", 1, 3, 0, 0, false},
      {"bottom-up source", 101, 7, 3, 4, true},
      {"full 1366 line", 1366, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    const int sourceStep = c.width * 4 + c.sourcePad;
    const int destinationStep = c.width * 3 + c.destinationPad;
    const Bytes source = RandomBytes(static_cast<std::size_t>(sourceStep) * c.height, 7);
    const std::uint8_t* first = c.bottomUp ? source.data() + static_cast<std::size_t>(c.height - 1) * sourceStep
                                           : source.data();
    const int step = c.bottomUp ? -sourceStep : sourceStep;
    Bytes expected(static_cast<std::size_t>(destinationStep) * c.height, kGuard);
    for (int line = 0; line < c.height; ++line) {
      testing::ReferenceConvert32To24(expected.data() + line * destinationStep, first + line * step, 0, 0, c.width,
                                      1);
    }
    for (std::uint32_t setting = pixel_kernels::kSettingFirstForced; setting <= pixel_kernels::kSettingLastForced;
         ++setting) {
      pixel_kernels::ChoosePixelKernels(setting, nullptr, 0);
      Bytes actual(expected.size(), kGuard);
      Convert32To24(actual.data(), first, destinationStep, step, c.width, c.height);
      EXPECT_EQ(actual, expected) << c.name << ", setting " << setting;
    }
  }
  pixel_kernels::SetChosenForm(pixel_kernels::Family::Convert32To24, pixel_kernels::kDefaultForm);
}

class ExtendedStateTest : public ::testing::Test {
 protected:
  // Resetting here keeps ordered save failures and feature limits out of the next test even when
  // an assertion ends this one early.
  void TearDown() override { plat::host::ResetHost(); }
};

// The vector kernels run inside a saved state, every save is restored, and
// a failed save or a processor without the features takes the portable
// kernel, with the same bytes.
TEST_F(ExtendedStateTest, ConversionSavesAndRestoresOrFallsBackWithTheSameBytes) {
  const int width = 61;
  const Bytes source = RandomBytes(static_cast<std::size_t>(width) * 4 * 2, 3);
  Bytes expected(static_cast<std::size_t>(width) * 3 * 2);
  testing::ReferenceConvert32To24(expected.data(), source.data(), width * 3, width * 4, width, 2);
  // Read before a case limits the features, so it tells what the processor itself offers. Without
  // vector features no save is expected at all, and the counts below drop to 0.
  const bool hasVector = plat::AvailableVectorFeatures() != 0;

  struct Case {
    const char* name;
    int failSaves;
    std::uint32_t featureMask;
    std::uint64_t savesAdded, failedAdded;
  };
  // Two lines are converted but one save is expected: the state is saved once per call, not once
  // per line.
  const Case cases[] = {
      {"vector state saved", 0, ~0u, hasVector ? 1u : 0u, 0},
      {"save fails", 1, ~0u, 0, hasVector ? 1u : 0u},
      {"no vector features", 0, 0, 0, 0},
      {"SSSE3 only", 0, plat::kVectorSsse3, hasVector ? 1u : 0u, 0},
  };
  for (const Case& c : cases) {
    plat::host::FailExtendedStateSaves(c.failSaves);
    plat::host::LimitVectorFeatures(c.featureMask);
    const auto before = plat::host::ExtendedStateCountsNow();
    Bytes actual(expected.size());
    Convert32To24(actual.data(), source.data(), width * 3, width * 4, width, 2);
    const auto after = plat::host::ExtendedStateCountsNow();
    EXPECT_EQ(actual, expected) << c.name;
    EXPECT_EQ(after.saves - before.saves, c.savesAdded) << c.name;
    EXPECT_EQ(after.restores - before.restores, c.savesAdded) << c.name;
    EXPECT_EQ(after.failed - before.failed, c.failedAdded) << c.name;
    // A failure that was ordered but not used up, as on a processor where no save is tried, must
    // not reach the next case.
    plat::host::ResetHost();
  }
}

TEST_F(ExtendedStateTest, ScopeReportsOnlyWhatWasAskedForAndIsAvailable) {
  plat::host::LimitVectorFeatures(plat::kVectorSsse3);
  // AVX2 is asked for while only SSSE3 is let through, so the two masks share nothing and the
  // scope reports 0.
  const plat::ExtendedStateScope scope(plat::kVectorAvx2);
  EXPECT_EQ(scope.Features(), 0u);
  const plat::ExtendedStateScope none(0);
  EXPECT_EQ(none.Features(), 0u);
}

}  // namespace
}  // namespace usbdisp
