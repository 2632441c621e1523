/*
 * Checks the nearest-neighbour scalers on two levels. The public routines run with each form
 * forced through ChoosePixelKernels and must give the bytes of the per-pixel references, for small
 * hand-computed images as well as random sizes and line layouts. The row kernels beneath them are
 * called directly and compared with their portable counterparts, inside an ExtendedStateScope that
 * the scalers otherwise open themselves. Buffers are filled with a guard value first and compared
 * whole, so a stray write fails a test just as a wrong pixel does.
 */
#include "update/pixel_scale.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/host/host.h"
#include "platform/vector_state.h"
#include "tests/update/pixel_reference.h"
#include "update/pixel_kernel_choice.h"
#include "update/pixel_sampling.h"
#include "update/pixel_scale_kernels.h"

namespace usbdisp {
namespace {

using testing::Bytes;
using testing::RandomBytes;

// Expected and actual buffers start with the same value, so bytes that neither side writes compare
// equal, while a byte written by only one side generally does not.
constexpr std::uint8_t kGuard = 0xA5;

// Source pixel n is filled with bytes 10n, 10n + 1, ... so the sampled
// column or line can be read off the output.
Bytes NumberedPixels(int count, int bytesPerPixel) {
  Bytes bytes;
  for (int n = 0; n < count; ++n) {
    // The cast wraps from pixel 26 on, where 260 becomes 4, but the images built here have at most
    // four pixels, so each value still tells its pixel and byte.
    for (int b = 0; b < bytesPerPixel; ++b) bytes.push_back(static_cast<std::uint8_t>(10 * n + b));
  }
  return bytes;
}

TEST(Scale, SpecifiedSamplingImages) {
  struct Case {
    const char* name;
    std::uint32_t format;
    int bytesPerPixel;
    int sourceWidth, sourceHeight, destinationWidth, destinationHeight;
    Bytes expected;
  };
  const Case cases[] = {
      {"Scale24 4x1 to 2x1 samples columns 0 and 2", kScaleFormatRgb24, 3, 4, 1, 2, 1, {0, 1, 2, 20, 21, 22}},
      {"Scale24 2x1 to 4x1 samples 0, 0, 1, 1", kScaleFormatRgb24, 3, 2, 1, 4, 1,
       {0, 1, 2, 0, 1, 2, 10, 11, 12, 10, 11, 12}},
      // One pixel a line, so pixel n is line n: 1 x 1.5 truncates to 1.
      {"Scale16 3 lines to 2 samples lines 0 and 1", kScaleFormatRgb565, 2, 1, 3, 1, 2, {0, 1, 10, 11}},
  };
  for (const Case& c : cases) {
    // The lines are packed on both sides, so the steps are width times bytes per pixel. In the
    // first case the ratio is 4 / 2 = 2, which samples columns 0 and 2 and yields bytes 0, 1, 2
    // and 20, 21, 22.
    const Bytes source = NumberedPixels(c.sourceWidth * c.sourceHeight, c.bytesPerPixel);
    Bytes destination(c.expected.size(), kGuard);
    ASSERT_TRUE(ScaleAndConvert(destination.data(), source.data(), c.destinationWidth * c.bytesPerPixel,
                                c.sourceWidth * c.bytesPerPixel, c.format, c.format, c.destinationWidth,
                                c.destinationHeight, c.sourceWidth, c.sourceHeight));
    EXPECT_EQ(destination, c.expected) << c.name;
  }
}

TEST(Scale, HalvingA32BitFrameTakesEverySecondPixelOfEverySecondLine) {
  const Bytes source = RandomBytes(640 * 480 * 4, 11);
  Bytes destination(960 * 240, kGuard);
  ASSERT_TRUE(ScaleAndConvert(destination.data(), source.data(), 960, 640 * 4, kScaleFormatRgb24,
                              kScaleFormatRgb32, 320, 240, 640, 480));
  for (int i = 0; i < 240; ++i) {
    for (int j = 0; j < 320; ++j) {
      for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(destination[i * 960 + j * 3 + b], source[(2 * i) * 640 * 4 + (2 * j) * 4 + b]) << i << "," << j;
      }
    }
  }
}

TEST(Scale, Yuy2TakesTheYOfEachSampleAndThePairOfTheSecond) {
  enum : std::uint8_t { Y0 = 0x10, U0 = 0x80, Y1 = 0x11, V0 = 0x90, Y2 = 0x12, U1 = 0x81, Y3 = 0x13, V1 = 0x91 };
  const Bytes source = {Y0, U0, Y1, V0, Y2, U1, Y3, V1};
  Bytes destination(4, kGuard);
  // The ratio is 2, so the samples are columns 0 and 2. The first writes Y0 with U0 and V0; the
  // second writes Y2 and replaces the shared pair with U1 and V1, since column 2 lies in the
  // second source pair.
  ScaleYuy2(destination.data(), source.data(), 4, 8, 2, 1, 4, 1);
  EXPECT_EQ(destination, (Bytes{Y0, U1, Y2, V1}));
}

TEST(Scale, EmptyDestinationsWriteNothing) {
  const Bytes source = RandomBytes(256, 5);
  for (const auto& [width, height] : {std::pair{0, 2}, {2, 0}, {-4, 2}, {2, -1}}) {
    for (std::uint32_t format : {kScaleFormatRgb565, kScaleFormatRgb24}) {
      Bytes destination(64, kGuard);
      // A supported format pair returns true even when there is nothing to draw. Negative sizes
      // have to be caught as well as zero, before they can turn into huge loop counts or a
      // division by zero in the ratio.
      EXPECT_TRUE(ScaleAndConvert(destination.data(), source.data(), 16, 16, format, format, width, height, 4, 4));
      EXPECT_EQ(destination, Bytes(64, kGuard)) << width << "x" << height;
    }
    Bytes destination(64, kGuard);
    ScaleYuy2(destination.data(), source.data(), 16, 16, width, height, 4, 4);
    Scale32To24(destination.data(), source.data(), 16, 16, width, height, 4, 4);
    EXPECT_EQ(destination, Bytes(64, kGuard)) << width << "x" << height;
  }
}

TEST(Scale, OtherFormatPairsAreRefusedWithoutWriting) {
  const Bytes source = RandomBytes(256, 6);
  // The destination format comes first in each pair. Equal formats are not enough to be accepted,
  // as {4, 4} and {0, 0} show. The pairs that this file expects to work are the three in kMembers.
  const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{4, 4}, {2, 3}, {3, 2}, {2, 4}, {4, 3}, {5, 5}, {0, 0}};
  for (const auto& [destinationFormat, sourceFormat] : pairs) {
    Bytes destination(64, kGuard);
    EXPECT_FALSE(ScaleAndConvert(destination.data(), source.data(), 16, 16, destinationFormat, sourceFormat, 2, 2,
                                 4, 4));
    EXPECT_EQ(destination, Bytes(64, kGuard)) << destinationFormat << "<-" << sourceFormat;
  }
}

// One conversion that ScaleAndConvert accepts: the formats select it, and the byte counts tell the
// reference how far apart pixels lie and how many bytes of each to copy.
struct Member {
  const char* name;
  std::uint32_t destinationFormat, sourceFormat;
  int destinationBytes, sourceBytes;
};
const Member kMembers[] = {
    {"Scale16", kScaleFormatRgb565, kScaleFormatRgb565, 2, 2},
    {"Scale24", kScaleFormatRgb24, kScaleFormatRgb24, 3, 3},
    {"Scale32To24", kScaleFormatRgb24, kScaleFormatRgb32, 3, 4},
};

// The routines run with each form forced in turn (a form the processor
// lacks runs the best one below it), and with a gather forced on a
// processor limited to SSSE3.
struct FormCase {
  const char* name;
  std::uint32_t setting;  // as the "PixelKernels" value gives it
  std::uint32_t features;
};
class ScaleForms : public ::testing::TestWithParam<FormCase> {
 protected:
  void SetUp() override {
    // The limit and the forced setting are independent: the setting stores the wanted form, and
    // the limit decides which form can really run. That is how the last case asks for Gather while
    // only SSSE3 may be used.
    plat::host::LimitVectorFeatures(GetParam().features);
    pixel_kernels::ChoosePixelKernels(GetParam().setting, nullptr, 0);
  }
  void TearDown() override {
    // A setting is the form's number plus one, so this stores the default form for every family
    // before the feature limit is lifted.
    pixel_kernels::ChoosePixelKernels(static_cast<std::uint32_t>(pixel_kernels::kDefaultForm) + 1, nullptr, 0);
    plat::host::ResetHost();
  }
};
INSTANTIATE_TEST_SUITE_P(Scale, ScaleForms,
                         ::testing::Values(FormCase{"portable", 1, ~0u}, FormCase{"ssse3", 2, ~0u},
                                           FormCase{"avx2", 3, ~0u}, FormCase{"gather", 4, ~0u},
                                           FormCase{"gather_on_ssse3", 4, plat::kVectorSsse3}),
                         [](const ::testing::TestParamInfo<FormCase>& form) { return std::string(form.param.name); });

// Random sizes (past the column chunk), equal sizes, padded, overlapping
// and bottom-up destinations: byte for byte the per-pixel sampling, and
// nothing outside the destination lines. Sources are allocated to their
// exact size so that an over-read shows under AddressSanitizer.
TEST_P(ScaleForms, EveryMemberMatchesPerPixelSamplingOnRandomShapes) {
  std::mt19937 random(2024);
  auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  enum class Layout { Packed, Padded, Overlapping, BottomUp, Last };
  for (int round = 0; round < 120; ++round) {
    for (const Member& member : kMembers) {
      // Last only counts the layouts, so rounds cycle through the four real ones. Every seventh
      // round keeps the size unchanged, and as 7 and 4 share no factor, equal sizes meet every
      // layout: rounds 0, 7, 14 and 21 are Packed, BottomUp, Overlapping and Padded.
      const auto layout = static_cast<Layout>(round % static_cast<int>(Layout::Last));
      const bool sameSize = round % 7 == 0;
      const int sourceWidth = draw(1, 900);
      const int sourceHeight = draw(1, 40);
      const int destinationWidth = sameSize ? sourceWidth : draw(1, 2300);
      const int destinationHeight = sameSize ? sourceHeight : draw(1, 40);
      const int sourceStep = sourceWidth * member.sourceBytes + draw(0, 9);
      const int lineBytes = destinationWidth * member.destinationBytes;
      int destinationStep = lineBytes;
      if (layout == Layout::Padded) destinationStep += draw(1, 9);
      // A step shorter than a line makes each line overwrite part of the one before it, so the
      // result is only right if the lines are written from first to last.
      if (layout == Layout::Overlapping) destinationStep = draw(1, lineBytes);
      const std::size_t span = static_cast<std::size_t>(destinationHeight - 1) * destinationStep + lineBytes;
      // The last source line carries no padding: the allocation ends with its last pixel, and a
      // kernel that reads a whole vector there runs past the end.
      const Bytes source = RandomBytes(static_cast<std::size_t>(sourceHeight - 1) * sourceStep +
                                           static_cast<std::size_t>(sourceWidth) * member.sourceBytes,
                                       static_cast<std::uint32_t>(round));
      Bytes expected(span + 4, kGuard);
      Bytes actual(span + 4, kGuard);
      // Bottom-up: the first line is the last in memory, the step negative.
      const std::size_t first = layout == Layout::BottomUp ? span - lineBytes : 0;
      const int step = layout == Layout::BottomUp ? -destinationStep : destinationStep;
      testing::ReferenceScale(expected.data() + first, source.data(), step, sourceStep, member.destinationBytes,
                              member.sourceBytes, destinationWidth, destinationHeight,
                              static_cast<std::uint32_t>(sourceWidth), static_cast<std::uint32_t>(sourceHeight));
      ASSERT_TRUE(ScaleAndConvert(actual.data() + first, source.data(), step, sourceStep, member.destinationFormat,
                                  member.sourceFormat, destinationWidth, destinationHeight,
                                  static_cast<std::uint32_t>(sourceWidth), static_cast<std::uint32_t>(sourceHeight)));
      ASSERT_EQ(actual, expected) << member.name << " round " << round << ": " << sourceWidth << "x"
                                  << sourceHeight << " -> " << destinationWidth << "x" << destinationHeight
                                  << " step " << step;
    }
  }
}

// Destination steps that are exact (an odd width makes pairs straddle
// lines), padded, odd, or so small that lines overlap.
TEST_P(ScaleForms, Yuy2MatchesItsAddressingOnRandomShapes) {
  std::mt19937 random(77);
  auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 160; ++round) {
    const int sourceWidth = 2 * draw(1, 450);
    const int sourceHeight = draw(1, 30);
    const int destinationWidth = draw(1, 2300);
    const int destinationHeight = draw(1, 30);
    // Steps of 2 mod 4 start every second source line inside a pair.
    const int sourceStep = sourceWidth * 2 + 2 * draw(0, 6);
    // Rounds with remainder 0 keep this exact step. If the width is odd, the next line then begins
    // in the second half of a pair that the line before has already written.
    int destinationStep = destinationWidth * 2;
    switch (round % 4) {
      case 1: destinationStep += 2 * draw(1, 8); break;
      case 2: destinationStep += 1; break;
      case 3: destinationStep = draw(1, destinationStep); break;
      default: break;
    }
    // Dividing and multiplying by 2 rounds the last line's start down to a whole pixel, as the
    // scaler's addressing does. The 8 extra bytes take the rest of the last pair, whose final byte
    // can lie two bytes past the line, and leave guards behind it.
    const std::size_t span =
        static_cast<std::size_t>(destinationHeight - 1) * destinationStep / 2 * 2 + destinationWidth * 2 + 8;
    // The source ends with the pair that holds the last line's last pixel.
    const std::size_t sourceEnd = static_cast<std::size_t>(sourceHeight - 1) * sourceStep + sourceWidth * 2;
    // Rounds up to whole four-byte pairs, so an end at 10 gives 12 bytes: the shared bytes of the
    // last pixel's pair can lie behind the pixel itself.
    const Bytes source = RandomBytes((sourceEnd + 3) / 4 * 4, static_cast<std::uint32_t>(round));
    Bytes expected(span, kGuard);
    Bytes actual(span, kGuard);
    testing::ReferenceScaleYuy2(expected.data(), source.data(), destinationStep, sourceStep, destinationWidth,
                                destinationHeight, static_cast<std::uint32_t>(sourceWidth),
                                static_cast<std::uint32_t>(sourceHeight));
    ScaleYuy2(actual.data(), source.data(), destinationStep, sourceStep, destinationWidth, destinationHeight,
              static_cast<std::uint32_t>(sourceWidth), static_cast<std::uint32_t>(sourceHeight));
    ASSERT_EQ(actual, expected) << "round " << round << ": " << sourceWidth << "x" << sourceHeight << " -> "
                                << destinationWidth << "x" << destinationHeight << " step " << destinationStep;
  }
}

// Columns past what the scalers' column table holds are still sampled
// where they lie.
TEST_P(ScaleForms, SourcesWiderThanTheColumnTableSampleTheirFarColumns) {
  // The ratio is about 20000.14, so the seven samples are columns 0, 20000, 40000 and so on to
  // 120000. A single line is scaled, which is why both steps can be 0.
  constexpr int kSourceWidth = 140001;
  constexpr int kDestinationWidth = 7;
  for (const Member& member : kMembers) {
    const Bytes source = RandomBytes(static_cast<std::size_t>(kSourceWidth) * member.sourceBytes, 41);
    Bytes expected(kDestinationWidth * member.destinationBytes, kGuard);
    Bytes actual(expected.size(), kGuard);
    testing::ReferenceScale(expected.data(), source.data(), 0, 0, member.destinationBytes, member.sourceBytes,
                            kDestinationWidth, 1, kSourceWidth, 1);
    ASSERT_TRUE(ScaleAndConvert(actual.data(), source.data(), 0, 0, member.destinationFormat, member.sourceFormat,
                                kDestinationWidth, 1, kSourceWidth, 1));
    EXPECT_EQ(actual, expected) << member.name;
  }
  // Seven pixels take 14 bytes, but the last one stands first in its pair and also writes that
  // pair's byte 15, hence two bytes more. The source is likewise extended by one pixel, since
  // 140001 is odd and its last pair must be whole.
  Bytes expected(kDestinationWidth * 2 + 2, kGuard);
  Bytes actual(expected.size(), kGuard);
  const Bytes source = RandomBytes(static_cast<std::size_t>(kSourceWidth + 1) * 2, 43);
  testing::ReferenceScaleYuy2(expected.data(), source.data(), 0, 0, kDestinationWidth, 1, kSourceWidth, 1);
  ScaleYuy2(actual.data(), source.data(), 0, 0, kDestinationWidth, 1, kSourceWidth, 1);
  EXPECT_EQ(actual, expected);
}

// An upscale repeats lines; the repeats must not depend on what the
// destination held before, and padding between lines keeps its bytes.
TEST_P(ScaleForms, RepeatedLinesOfAnUpscaleMatchTheSampling) {
  for (const Member& member : kMembers) {
    const int sourceWidth = 37, sourceHeight = 5, destinationWidth = 83, destinationHeight = 17;
    const int sourceStep = sourceWidth * member.sourceBytes;
    const int destinationStep = destinationWidth * member.destinationBytes + 5;
    const Bytes source = RandomBytes(static_cast<std::size_t>(sourceStep) * sourceHeight, 31);
    Bytes expected(static_cast<std::size_t>(destinationStep) * destinationHeight, kGuard);
    Bytes actual(expected.size(), kGuard);
    testing::ReferenceScale(expected.data(), source.data(), destinationStep, sourceStep, member.destinationBytes,
                            member.sourceBytes, destinationWidth, destinationHeight, sourceWidth, sourceHeight);
    ASSERT_TRUE(ScaleAndConvert(actual.data(), source.data(), destinationStep, sourceStep, member.destinationFormat,
                                member.sourceFormat, destinationWidth, destinationHeight, sourceWidth, sourceHeight));
    EXPECT_EQ(actual, expected) << member.name;
  }
}

// The sampled columns of a line as the scalers build them, only those whose
// four-byte reads stay inside the source line (all of them for YUY2 pairs).
std::vector<sampling::Column> SampledColumns(int sourceWidth, int destinationWidth, int sourceBytes) {
  const float ratio = sampling::Ratio(static_cast<std::uint32_t>(sourceWidth), destinationWidth);
  std::vector<sampling::Column> columns;
  for (int k = 0; k < destinationWidth; ++k) {
    const auto column = static_cast<sampling::Column>(sampling::Sample(k, ratio));
    // Columns never decrease along the line, so the first one that reads too far ends the list.
    // For 64 pixels of 3 bytes, column 63 would read bytes 189 to 192 of a 192-byte line and is
    // left out, while column 62 fits. Four-byte pixels lose none. A sourceBytes of 0 turns the
    // test off.
    if (sourceBytes != 0 && column * sourceBytes + scale_kernels::kSampleReadBytes >
                                static_cast<std::uint32_t>(sourceWidth * sourceBytes)) {
      break;
    }
    columns.push_back(column);
  }
  return columns;
}

// Line shapes: every short width (tails of every length around the vector
// blocks), odd widths, down- and upscales, frame widths.
std::vector<std::pair<int, int>> LineShapes() {
  std::vector<std::pair<int, int>> shapes;
  for (int width = 1; width <= 50; ++width) shapes.emplace_back(64, width);
  for (int width = 1; width <= 50; ++width) shapes.emplace_back(13, width);
  // The last shape, 1920 to 959, is only just above 2:1: its columns are 2k up to k = 479 and 2k +
  // 1 from k = 480, where 480 x 2.00209 gives 961. A kernel that assumed an exact halving would
  // fail there.
  for (const auto& shape : {std::pair{640, 320}, {1920, 960}, {1280, 853}, {800, 1280}, {1366, 1023}, {333, 333},
                            {1001, 17}, {3, 1024}, {1024, 1024}, {2560, 1920}, {3840, 2048},
                            // Near the widest spread a shuffle window holds: blocks on both sides of it.
                            {2300, 1000}, {2400, 1000}, {1100, 500}, {1160, 500}, {700, 280}, {1920, 959}}) {
    shapes.push_back(shape);
  }
  return shapes;
}

// Pairs a vector kernel with the portable one it must agree with. The feature decides whether the
// kernel can run here and which state its scope saves; the gather kernels are listed under AVX2.
struct SampledKernel {
  const char* name;
  scale_kernels::SampledRow vector, portable;
  std::uint32_t feature;
  int sourceBytes, destinationBytes;
};
const SampledKernel kSampledKernels[] = {
    {"24 from 32, ssse3", scale_kernels::Sample32To24RowSsse3, scale_kernels::Sample32To24RowPortable,
     plat::kVectorSsse3, 4, 3},
    {"24 from 32, avx2", scale_kernels::Sample32To24RowAvx2, scale_kernels::Sample32To24RowPortable,
     plat::kVectorAvx2, 4, 3},
    {"24 from 32, gather", scale_kernels::Sample32To24RowGather, scale_kernels::Sample32To24RowPortable,
     plat::kVectorAvx2, 4, 3},
    {"24 from 24, ssse3", scale_kernels::Sample24RowSsse3, scale_kernels::Sample24RowPortable, plat::kVectorSsse3, 3,
     3},
    {"24 from 24, avx2", scale_kernels::Sample24RowAvx2, scale_kernels::Sample24RowPortable, plat::kVectorAvx2, 3, 3},
    {"24 from 24, gather", scale_kernels::Sample24RowGather, scale_kernels::Sample24RowPortable, plat::kVectorAvx2, 3,
     3},
    {"16 from 16, ssse3", scale_kernels::Sample16RowSsse3, scale_kernels::Sample16RowPortable, plat::kVectorSsse3, 2,
     2},
    {"16 from 16, avx2", scale_kernels::Sample16RowAvx2, scale_kernels::Sample16RowPortable, plat::kVectorAvx2, 2, 2},
    {"16 from 16, gather", scale_kernels::Sample16RowGather, scale_kernels::Sample16RowPortable, plat::kVectorAvx2, 2,
     2},
};

// Requires every bit asked for, and sees a feature limit set through the host as well as what the
// processor lacks.
bool Has(std::uint32_t feature) { return (plat::AvailableVectorFeatures() & feature) == feature; }

// Each vector kernel writes exactly the portable kernel's bytes, and nothing
// past the line; the source line is allocated to its exact size so that an
// over-read (a window past the line's end) shows under AddressSanitizer.
TEST(ScaleKernels, VectorKernelsWriteThePortableBytes) {
  // Longer than one 32-byte AVX2 store, so a full store that begins at the end of the line still
  // falls inside the buffer and shows as changed guards.
  constexpr std::size_t kSlack = 40;
  for (const SampledKernel& kernel : kSampledKernels) {
    if (!Has(kernel.feature)) {
      // A missing feature is recorded and passed over, not reported with GTEST_SKIP, which would
      // end the test for the remaining kernels too.
      RecordProperty(std::string("untested_") + kernel.name, "not available on this processor");
      continue;
    }
    for (const auto& [sourceWidth, destinationWidth] : LineShapes()) {
      const std::size_t lineBytes = static_cast<std::size_t>(sourceWidth) * kernel.sourceBytes;
      const Bytes source = RandomBytes(lineBytes, static_cast<std::uint32_t>(sourceWidth * 7 + destinationWidth));
      const std::vector<sampling::Column> columns = SampledColumns(sourceWidth, destinationWidth, kernel.sourceBytes);
      const auto count = static_cast<std::int32_t>(columns.size());
      // The line starts at an odd place, and guards follow it.
      Bytes expected(1 + columns.size() * kernel.destinationBytes + kSlack, kGuard);
      Bytes actual(expected.size(), kGuard);
      kernel.portable(expected.data() + 1, source.data(), columns.data(), count, static_cast<std::uint32_t>(lineBytes));
      {
        // The kernel is called without its scaler, so the test has to open the scope that the
        // scaler would open. The braces close it again before the comparison, leaving only the
        // kernel inside.
        const plat::ExtendedStateScope scope(kernel.feature);
        kernel.vector(actual.data() + 1, source.data(), columns.data(), count, static_cast<std::uint32_t>(lineBytes));
      }
      ASSERT_EQ(actual, expected) << kernel.name << " " << sourceWidth << " -> " << destinationWidth;
    }
  }
}

// The exact 2:1 row writes the portable kernel's bytes at every width,
// with the line's end where the source line ends (an over-read shows under
// AddressSanitizer) and at odd destination offsets.
TEST(ScaleKernels, HalvingRowWritesThePortableBytes) {
  if (!Has(plat::kVectorAvx2)) GTEST_SKIP() << "AVX2 not available on this processor";
  std::vector<int> widths;
  for (int width = 1; width <= 70; ++width) widths.push_back(width);
  for (int width : {160, 320, 853, 960, 1920}) widths.push_back(width);
  for (int destinationWidth : widths) {
    const int sourceWidth = 2 * destinationWidth;
    const Bytes source = RandomBytes(static_cast<std::size_t>(sourceWidth) * 4, static_cast<std::uint32_t>(sourceWidth));
    // The ratio is exactly 2, so the columns are 0, 2, 4 and so on. With four-byte pixels none is
    // dropped, and the count equals the destination width.
    const std::vector<sampling::Column> columns = SampledColumns(sourceWidth, destinationWidth, 4);
    const auto count = static_cast<std::int32_t>(columns.size());
    const auto lineBytes = static_cast<std::uint32_t>(source.size());
    Bytes expected(3 + columns.size() * 3 + 40, kGuard);
    Bytes actual(expected.size(), kGuard);
    // Cycles through offsets 0, 1 and 2 as the width grows; the three extra bytes at the front of
    // the buffer size make room for them.
    const std::size_t offset = static_cast<std::size_t>(destinationWidth) % 3;
    scale_kernels::Sample32To24RowPortable(expected.data() + offset, source.data(), columns.data(), count, lineBytes);
    {
      const plat::ExtendedStateScope scope(plat::kVectorAvx2);
      scale_kernels::Halve32To24RowAvx2(actual.data() + offset, source.data(), columns.data(), count, lineBytes);
    }
    ASSERT_EQ(actual, expected) << sourceWidth << " -> " << destinationWidth;
  }
}

// The YUY2 pair kernels, with the line's first pixel at the start of its
// pair and in its middle. The source holds exactly the line's pairs.
TEST(ScaleKernels, Yuy2VectorKernelsWriteThePortableBytes) {
  struct Yuy2Kernel {
    const char* name;
    scale_kernels::Yuy2Row row;
    std::uint32_t feature;
  };
  const Yuy2Kernel kernels[] = {{"ssse3", scale_kernels::Yuy2RowSsse3, plat::kVectorSsse3},
                                {"avx2", scale_kernels::Yuy2RowAvx2, plat::kVectorAvx2},
                                {"gather", scale_kernels::Yuy2RowGather, plat::kVectorAvx2}};
  for (const Yuy2Kernel& kernel : kernels) {
    if (!Has(kernel.feature)) continue;
    for (std::uint32_t phase : {0u, 2u}) {
      for (const auto& [sourceWidth, destinationWidth] : LineShapes()) {
        const int pixels = sourceWidth + static_cast<int>(phase) / 2;
        const Bytes source = RandomBytes(static_cast<std::size_t>((pixels + 1) / 2) * 4,
                                         static_cast<std::uint32_t>(sourceWidth + destinationWidth));
        // Counts from the line's first pixel, not from the buffer's start. For 13 pixels at phase
        // 2 the source has 14 pixels in 28 bytes, of which 26 can be read from `line` on.
        const auto readable = static_cast<std::int32_t>(source.size() - phase);
        const std::vector<sampling::Column> columns = SampledColumns(sourceWidth, destinationWidth, 0);
        // These kernels write whole pairs only, so the last pixel of an odd width is not covered
        // here. A width of 1 gives no pairs, and the buffer must then stay all guards.
        const std::int32_t pairs = destinationWidth / 2;
        Bytes expected(static_cast<std::size_t>(pairs) * 4 + 8, kGuard);
        Bytes actual(expected.size(), kGuard);
        // At phase 2 the line starts on the second pixel of a pair, so byte 1 of that pair lies
        // just before `line`. The kernels need the phase to find it.
        const std::uint8_t* line = source.data() + phase;
        scale_kernels::Yuy2RowPortable(expected.data(), line, columns.data(), pairs, phase, readable);
        {
          const plat::ExtendedStateScope scope(kernel.feature);
          kernel.row(actual.data(), line, columns.data(), pairs, phase, readable);
        }
        ASSERT_EQ(actual, expected) << kernel.name << " phase " << phase << " " << sourceWidth << " -> "
                                    << destinationWidth;
      }
    }
  }
}

// Scaling runs its vector kernels inside a saved state and restores it.
TEST(ScaleKernels, ScalersSaveAndRestoreTheVectorState) {
  if (!Has(plat::kVectorAvx2)) GTEST_SKIP() << "AVX2 not available on this processor";
  const Bytes source = RandomBytes(64 * 8 * 4, 3);
  Bytes destination(32 * 4 * 3);
  // The counters run on through the whole process and earlier tests have raised them, so only the
  // differences are meaningful.
  const auto before = plat::host::ExtendedStateCountsNow();
  Scale32To24(destination.data(), source.data(), 32 * 3, 64 * 4, 32, 4, 64, 8);
  ScaleYuy2(destination.data(), source.data(), 32 * 2, 64 * 2, 32, 4, 64, 8);
  const auto after = plat::host::ExtendedStateCountsNow();
  // Each call scales four lines, yet the expected total is two: the state is saved once per call
  // and not once per line.
  EXPECT_EQ(after.saves - before.saves, 2u);
  EXPECT_EQ(after.restores - before.restores, 2u);
  plat::host::ResetHost();
}

}  // namespace
}  // namespace usbdisp
