// Packed YUV 4:2:2 as the adapter stores it: BT.601 limited range to
// 8-bit R, G, B, chroma shared by each pixel pair counted from the line's
// start.
#include "tests/emulator/overlay_support.h"

namespace emu::test {
namespace {

struct YuvCase {
  const char* name;
  uint8_t y, u, v;
  int tolerance;  // 0: the value is exact by definition
};

// Two pixels of one pair through a rectangle into frame memory.
Bgr StoreYuv(uint8_t y, uint8_t u, uint8_t v) {
  Adapter adapter;
  Bytes stream = RectHeader({.address = 0, .sw = 2, .sh = 1, .dw = 2, .dh = 1, .format = 0x8A, .byteCount = 4});
  AppendBytes(stream, {y, u, y, v});
  Data(adapter, stream);
  const Bytes stored = adapter.FrameMemory(0, 6);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 3), Bytes(stored.begin() + 3, stored.end()));
  return {stored[0], stored[1], stored[2]};
}

class YuvKnownValues : public ::testing::TestWithParam<YuvCase> {};

TEST_P(YuvKnownValues, MatchBt601LimitedRange) {
  const YuvCase& c = GetParam();
  const Bgr got = StoreYuv(c.y, c.u, c.v);
  const Bgr want = Bt601(c.y, c.u, c.v);
  EXPECT_NEAR(got.r, want.r, c.tolerance);
  EXPECT_NEAR(got.g, want.g, c.tolerance);
  EXPECT_NEAR(got.b, want.b, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Adapter, YuvKnownValues,
    ::testing::Values(YuvCase{"Black", 16, 128, 128, 0}, YuvCase{"White", 235, 128, 128, 0},
                      YuvCase{"MidGrey", 126, 128, 128, 0}, YuvCase{"BelowBlackClamps", 0, 128, 128, 0},
                      YuvCase{"AboveWhiteClamps", 255, 128, 128, 0}, YuvCase{"Red", 81, 90, 240, 1},
                      YuvCase{"Green", 145, 54, 34, 1}, YuvCase{"Blue", 41, 240, 110, 1},
                      YuvCase{"Yellow", 210, 16, 146, 1}, YuvCase{"Cyan", 170, 166, 16, 1},
                      YuvCase{"Magenta", 106, 202, 222, 1}, YuvCase{"Red75", 65, 100, 212, 1},
                      YuvCase{"AllZero", 0, 0, 0, 1}, YuvCase{"AllFull", 255, 255, 255, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(YuvAnchors, PrimariesComeOutFull) {
  EXPECT_EQ(StoreYuv(81, 90, 240), (Bgr{0, 0, 255}));
  EXPECT_EQ(StoreYuv(235, 128, 128), (Bgr{255, 255, 255}));
  EXPECT_EQ(StoreYuv(16, 128, 128), (Bgr{0, 0, 0}));
}

// Four pixels, two pairs: each pixel keeps its own Y, the pair's U and V.
TEST(YuvPairs, PixelsShareTheChromaOfTheirPair) {
  Adapter adapter;
  Bytes stream = RectHeader({.address = 0, .sw = 4, .sh = 1, .dw = 4, .dh = 1, .format = 0x8A, .byteCount = 8});
  AppendBytes(stream, {81, 90, 145, 240, 41, 240, 210, 110});
  Data(adapter, stream);
  const Bytes stored = adapter.FrameMemory(0, 12);
  const Bgr want[] = {Bt601(81, 90, 240), Bt601(145, 90, 240), Bt601(41, 240, 110), Bt601(210, 240, 110)};
  for (unsigned p = 0; p < 4; ++p) {
    EXPECT_NEAR(stored[3 * p], want[p].b, 1) << p;
    EXPECT_NEAR(stored[3 * p + 1], want[p].g, 1) << p;
    EXPECT_NEAR(stored[3 * p + 2], want[p].r, 1) << p;
  }
}

// With a 3-pixel line the third pixel's pair ends past the line: its V
// reads as neutral, and the next line starts a pair of its own.
TEST(YuvPairs, OddWidthLinesStartTheirOwnPairs) {
  Adapter adapter;
  Command(adapter, BlockPacket({{0x36, 4}, {0x37, 0}}));
  Bytes stream = RectHeader({.address = 0, .sw = 3, .sh = 2, .dw = 3, .dh = 2, .format = 0x8A, .byteCount = 12});
  AppendBytes(stream, {81, 90, 81, 240, 41, 240, /* line 2 */ 145, 54, 145, 34, 41, 240});
  Data(adapter, stream);
  const Bytes line1 = adapter.FrameMemory(0, 9);
  const Bytes line2 = adapter.FrameMemory(12, 9);
  const Bgr third = Bt601(41, 240, 128);
  EXPECT_NEAR(line1[6], third.b, 1);
  EXPECT_NEAR(line1[8], third.r, 1);
  const Bgr green = Bt601(145, 54, 34);
  EXPECT_NEAR(line2[0], green.b, 1);
  EXPECT_NEAR(line2[1], green.g, 1);
  EXPECT_NEAR(line2[2], green.r, 1);
}

}  // namespace
}  // namespace emu::test
