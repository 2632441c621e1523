// Pixel rectangles whose destination differs from their source: the
// adapter stretches them by the header's scale factors, in every format.
#include "tests/emulator/overlay_support.h"

namespace emu::test {
namespace {

// Sends small images with differing source and destination sizes, then reads frame memory back and
// compares it pixel by pixel with a prediction. The parameterized test crosses every listed size
// with four pixel formats and also watches the surroundings of the destination. Two further tests
// fix the factors themselves: one just below a third, one exactly a half. Each test sets the frame
// width through registers 0x36 and 0x37 before sending pixels, since the checks locate rows by
// that width.
constexpr unsigned kFrameWidth = 64;
constexpr unsigned kLeft = 5, kTop = 3;
constexpr uint8_t kUntouched = 0xEE;

struct StretchCase {
  Src format;
  const char* size;
  unsigned sw, sh, dw, dh;
};

std::vector<StretchCase> StretchCases() {
  const struct {
    const char* name;
    unsigned sw, sh, dw, dh;
  } sizes[] = {{"EnlargeOdd3x5To7x11", 3, 5, 7, 11},   {"ShrinkOdd9x7To4x3", 9, 7, 4, 3},
               {"OneToOneOdd5x3", 5, 3, 5, 3},         {"WidenAndShorten9x2To4x7", 9, 2, 4, 7},
               {"OnePixelTo13x1", 1, 1, 13, 1},        {"Halve20x10To10x5", 20, 10, 10, 5},
               {"ThreeTimes6x4To18x12", 6, 4, 18, 12}, {"WideShrink40x2To17x2", 40, 2, 17, 2}};
  std::vector<StretchCase> cases;
  for (const Src f : {Src::Bgr24, Src::Rgb565, Src::Bgrx32, Src::Yuv422}) {
    // Four formats times eight sizes make 32 cases.
    for (const auto& s : sizes) cases.push_back({f, s.name, s.sw, s.sh, s.dw, s.dh});
  }
  return cases;
}

class ImageStretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(ImageStretch, DestinationHoldsTheSampledSourceAndNothingElseChanges) {
  const StretchCase& c = GetParam();
  Adapter adapter;
  Command(adapter, BlockPacket({{0x36, kFrameWidth}, {0x37, 0}}));
  // Mark the area around the destination so that a stray write shows.
  constexpr unsigned kArea = 40 * kFrameWidth * 3;
  // 40 rows of 64 pixels at 3 bytes are 7680 bytes. The largest destination, 18 x 12 placed at
  // (5,3), ends before column 23 and row 15, so a marked margin surrounds every case.
  Bytes marks = RectHeader({.address = 0, .sw = kFrameWidth, .sh = 40, .dw = kFrameWidth, .dh = 40, .byteCount = kArea});
  marks.resize(marks.size() + kArea, kUntouched);
  Data(adapter, marks);

  const Surface image = Clip(c.format, c.sw, c.sh, 2);
  // The address is in bytes: (3 x 64 + 5) x 3 = 591.
  SendSurface(adapter, image, (kTop * kFrameWidth + kLeft) * 3, c.dw, c.dh);
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);

  const uint16_t hs = ScaleOf(c.sw, c.dw), vs = ScaleOf(c.sh, c.dh);
  const Bytes frame = adapter.FrameMemory(0, kArea);
  const int tolerance = c.format == Src::Yuv422 ? 1 : 0;
  unsigned misses = 0;
  for (unsigned y = 0; y < 40; ++y) {
    for (unsigned x = 0; x < kFrameWidth; ++x) {
      const bool inside = x >= kLeft && x < kLeft + c.dw && y >= kTop && y < kTop + c.dh;
      // The sampling position counts from the destination's corner. Outside it the marks are
      // expected, and the unsigned subtractions, which would wrap there, are not evaluated.
      const Bgr want = inside ? image.Colour(Sample(x - kLeft, hs, c.sw), Sample(y - kTop, vs, c.sh))
                              : Bgr{kUntouched, kUntouched, kUntouched};
      const uint8_t* got = frame.data() + (y * kFrameWidth + x) * 3;
      const bool ok = std::abs(got[0] - want.b) <= tolerance && std::abs(got[1] - want.g) <= tolerance &&
                      std::abs(got[2] - want.r) <= tolerance;
      // Every miss is counted, but only the first three are described, which keeps a wholly wrong
      // picture from flooding the log.
      if (!ok && ++misses <= 3) ADD_FAILURE() << "pixel (" << x << "," << y << ")" << (inside ? " inside" : " outside");
    }
  }
  EXPECT_EQ(misses, 0u);
}

INSTANTIATE_TEST_SUITE_P(Adapter, ImageStretch, ::testing::ValuesIn(StretchCases()), [](const auto& testInfo) {
  // The size names recur for each format, so the format in front keeps the test names unique.
  return std::string(NameOf(testInfo.param.format)) + "_" + testInfo.param.size;
});

// The factors, not the sizes, decide the sampling: a third is 0x1555, just
// under 1/3, so the fourth destination column still samples column 0.
TEST(ImageStretchFactor, TruncatedThirdRepeatsTheFirstColumnFourTimes) {
  Adapter adapter;
  Command(adapter, BlockPacket({{0x36, kFrameWidth}, {0x37, 0}}));
  // The byte count is 9 for three source pixels, not the 27 bytes written. Column 3 samples 3 x
  // 0x1555 = 16383, one short of 0x4000, hence column 0; column 4 gives 21844, hence column 1;
  // column 7 is the first past 0x8000, hence column 2.
  Bytes stream = RectHeader({.address = 0, .sw = 3, .sh = 1, .dw = 9, .dh = 1, .hs = 0x1555, .vs = 0x4000, .byteCount = 9});
  AppendBytes(stream, {10, 10, 10, 20, 20, 20, 30, 30, 30});
  Data(adapter, stream);
  const Bytes line = adapter.FrameMemory(0, 9 * 3);
  Bytes blues;
  // Each source pixel has three equal bytes, so the first byte of a pixel is enough to tell which
  // column was sampled.
  for (unsigned x = 0; x < 9; ++x) blues.push_back(line[x * 3]);
  EXPECT_EQ(blues, (Bytes{10, 10, 10, 10, 20, 20, 20, 30, 30}));
}

// A 16-bit 320 x 240 image into 640 x 480 at scale 0.5 both ways (0x2000):
// every source pixel becomes a 2 x 2 block.
TEST(ImageStretchFactor, Image320x240At16BitsDoublesEveryPixel) {
  Adapter adapter;
  // 0x0280 is 640, the width the row offsets below rely on.
  Command(adapter, BlockPacket({{0x36, 0x80}, {0x37, 0x02}}));
  const Surface image = Clip(Src::Rgb565, 320, 240, 4);
  SendSurface(adapter, image, 0, 640, 480);
  ASSERT_EQ(ScaleOf(320, 640), 0x2000);
  const Bytes frame = adapter.FrameMemory(0, 640 * 480 * 3);
  unsigned misses = 0;
  for (unsigned y = 0; y < 480; ++y) {
    for (unsigned x = 0; x < 640; ++x) {
      // A factor of exactly one half loses nothing to truncation, so columns 0 and 1 both sample
      // source column 0, and the comparison needs no tolerance.
      const Bgr want = image.Colour(x / 2, y / 2);
      const uint8_t* got = frame.data() + (y * 640 + x) * 3;
      if (got[0] != want.b || got[1] != want.g || got[2] != want.r) ++misses;
    }
  }
  EXPECT_EQ(misses, 0u);
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

}  // namespace
}  // namespace emu::test
