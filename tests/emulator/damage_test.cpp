// Damage tracking: what the adapter reports as possibly changed since a
// viewer last asked, for each kind of change, and that every changed
// pixel is always inside what it reports.
#include <functional>
#include <random>

#include "tests/emulator/overlay_support.h"

namespace emu::test {
namespace {

using Rects = std::vector<DamageRect>;

// Checks the rectangles that TakeDamage returns and clears. Table cases run on a 640x480 picture
// with an overlay window: setup, a take that clears old damage, one action, then a take compared
// with points that must be inside, points that must be outside and a limit on the area. Further
// tests pin down the first query, the merging of tiles and a picture wider than its frame line.
// The last one makes random changes and compares whole scan-outs, since a report may be larger
// than the change but must not be smaller.
bool Covers(const Rects& rects, unsigned x, unsigned y) {
  return std::any_of(rects.begin(), rects.end(), [&](const DamageRect& r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  });
}
// Overlapping rectangles would be counted twice, so the area limits in the cases also catch a
// report that repeats itself. The width is widened to 64 bits before the product is formed.
uint64_t Area(const Rects& rects) {
  uint64_t area = 0;
  for (const DamageRect& r : rects) area += uint64_t{r.width} * r.height;
  return area;
}

// Paints one pixel by a 1x1 rectangle. Base 0 is the frame; kBufferA and kBufferB address the
// overlay buffers, for which the same line length of kScreenWidth is used.
void PaintPixel(Adapter& a, uint32_t base, unsigned x, unsigned y, Bgr c = {1, 2, 3}) {
  Bytes s = RectHeader({.address = base + (y * kScreenWidth + x) * 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
  AppendBytes(s, {c.b, c.g, c.r});
  Data(a, s);
}

// A colour table packet: the opcode and 768 equal bytes. A fill of 0 matches the table of a new
// adapter, which is what the case expecting no damage relies on.
Bytes ColourTable(uint8_t fill) {
  Bytes table(769, fill);
  table[0] = 0x0A;
  return table;
}

const Window kWindow{96, 64, 192, 128};  // tiles 3..5 by 2..3
// Lies off the 32-pixel grid: x 300..395 touches columns 9..12 and y 200..263 rows 6..8, which
// makes 4 by 3 tiles.
const Window kMoved{300, 200, 396, 264};

struct Point {
  unsigned x, y;
};

// One change and the damage it must cause. The setup runs before the clearing take, so its own
// damage is not judged.
struct DamageCase {
  const char* name;
  std::function<void(Adapter&)> setup;  // before the damage is cleared
  std::function<void(Adapter&)> action;
  // When set, the report must be exactly one rectangle of the whole screen, and the points and the
  // area limit are not looked at.
  bool full;
  std::vector<Point> covered;
  std::vector<Point> clear;
  // 0 demands an empty report, which is how a change that cannot be seen is expressed.
  uint64_t maxArea;  // when not full
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void Nothing(Adapter&) {}

// The area limits count whole 32-pixel tiles. The window is 3 by 2 tiles, so 96 * 64; moving it
// damages the old and the new place, 6 + 12 = 18 tiles. Writes to a hidden buffer, outside the
// window or of a value already set have the limit 0.
std::vector<DamageCase> Cases() {
  const std::vector<Point> outside = {{0, 0}, {639, 479}, {400, 400}};
  std::vector<Point> windowAndOutside = outside;
  // (100, 70) lies inside kWindow, so this list serves the cases in which even the window must
  // stay unreported.
  windowAndOutside.push_back({100, 70});
  return {
      {"FramePixel", Nothing, [](Adapter& a) { PaintPixel(a, 0, 300, 200); }, false, {{300, 200}}, outside, 32 * 32},
      {"ScaledRectangle", Nothing,
       [](Adapter& a) {
         // The 2x2 source brings 12 bytes, but damage follows the 64x64 target. From (10, 10) it
         // ends at (73, 73) and touches tiles 0..2 both ways, hence the limit of 96 * 96.
         Bytes s = RectHeader({.address = (10 * kScreenWidth + 10) * 3, .sw = 2, .sh = 2, .dw = 64, .dh = 64,
                               .hs = 0x0200, .vs = 0x0200, .byteCount = 12});
         s.resize(s.size() + 12, 0x44);
         Data(a, s);
       },
       false, {{10, 10}, {73, 73}}, {{200, 200}, {639, 479}}, 96 * 96},
      {"HiddenBufferWrite", Nothing, [](Adapter& a) { PaintPixel(a, kBufferB, 120, 80); }, false, {}, windowAndOutside, 0},
      {"ShownBufferInsideWindow", Nothing, [](Adapter& a) { PaintPixel(a, kBufferA, 120, 80); }, false, {{120, 80}},
       outside, 32 * 32},
      {"ShownBufferOutsideWindow", Nothing, [](Adapter& a) { PaintPixel(a, kBufferA, 300, 300); }, false, {},
       windowAndOutside, 0},
      {"BufferWriteWhileOff", [](Adapter& a) { WriteReg(a, 0xFB60, 0); },
       [](Adapter& a) { PaintPixel(a, kBufferA, 120, 80); }, false, {}, windowAndOutside, 0},
      {"WindowMoves", Nothing, [](Adapter& a) { Command(a, RegisterList(PlainOverlay(kMoved, kShowA))); }, false,
       {{96, 64}, {191, 127}, {300, 200}, {395, 263}}, outside, (3 * 2 + 4 * 3) * 32 * 32},
      {"SameRegisterListAgain", Nothing, [](Adapter& a) { Command(a, RegisterList(PlainOverlay(kWindow, kShowA))); },
       false, {}, windowAndOutside, 0},
      {"KeyColourChanges", Nothing, [](Adapter& a) { WriteReg(a, 0xFB74, 0x99); }, false, {{100, 70}}, outside, 96 * 64},
      {"SwitchedOff", Nothing, [](Adapter& a) { WriteReg(a, 0xFB60, 0); }, false, {{100, 70}}, outside, 96 * 64},
      {"ShownBufferSwitches", Nothing, [](Adapter& a) { WriteReg(a, 0xFB65, kShowB); }, false, {{191, 127}}, outside,
       96 * 64},
      {"LoadingTheOtherBufferAddress", Nothing,
       [](Adapter& a) { Command(a, {0x22, 0x02, 0xFB, 0x65, 0x12, 0xFB, 0x62, 0x40}); }, false, {}, windowAndOutside, 0},
      {"I2cRegisterWrite", Nothing, [](Adapter& a) { WriteReg(a, 0xFCE0, 0x40); }, false, {}, windowAndOutside, 0},
      {"WriteBeyondEveryBuffer", Nothing, [](Adapter& a) { PaintPixel(a, 3 * kBufferA, 5, 5); }, false, {},
       windowAndOutside, 0},
      {"DisplayStopped", Nothing, [](Adapter& a) { WriteReg(a, 0xFCB0, 0x20); }, true, {}, {}, 0},
      {"DisplayStartedAgain", [](Adapter& a) { WriteReg(a, 0xFCB0, 0x20); },
       [](Adapter& a) { WriteReg(a, 0xFCB0, 0x09); }, true, {}, {}, 0},
      {"SameDisplayValueAgain", Nothing, [](Adapter& a) { WriteReg(a, 0xFCB0, 0x09); }, false, {}, windowAndOutside, 0},
      {"ColourTableIn8BitMode", [](Adapter& a) { WriteReg(a, 0xFC32, 0x02); },
       [](Adapter& a) { Command(a, ColourTable(0x55)); }, true, {}, {}, 0},
      {"SameColourTableIn8BitMode", [](Adapter& a) { WriteReg(a, 0xFC32, 0x02); },
       [](Adapter& a) { Command(a, ColourTable(0x00)); }, false, {}, windowAndOutside, 0},
      {"ColourTableIn24BitMode", Nothing, [](Adapter& a) { Command(a, ColourTable(0x55)); }, false, {},
       windowAndOutside, 0},
      {"PowerDown", Nothing, [](Adapter& a) { a.PowerDown(); }, true, {}, {}, 0},
  };
}

class DamageKinds : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageKinds, ReportsWhatMayHaveChanged) {
  const DamageCase& c = GetParam();
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, kScreenWidth, kScreenHeight, false);
  Command(adapter, RegisterList(PlainOverlay(kWindow, kShowA)));
  c.setup(adapter);
  // Drops the damage of the mode set, the overlay and the setup, so that the next take holds the
  // action's alone.
  adapter.TakeDamage();
  c.action(adapter);
  const Rects damage = adapter.TakeDamage();
  if (c.full) {
    EXPECT_EQ(damage, (Rects{{0, 0, kScreenWidth, kScreenHeight}}));
  } else {
    for (const Point& p : c.covered) EXPECT_TRUE(Covers(damage, p.x, p.y)) << p.x << "," << p.y;
    for (const Point& p : c.clear) EXPECT_FALSE(Covers(damage, p.x, p.y)) << p.x << "," << p.y;
    // An upper limit, because a report is made of whole tiles: one painted pixel may cost 32 * 32.
    EXPECT_LE(Area(damage), c.maxArea);
  }
  EXPECT_TRUE(adapter.TakeDamage().empty()) << "taking clears";
}

INSTANTIATE_TEST_SUITE_P(Damage, DamageKinds, ::testing::ValuesIn(Cases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Damage, FirstQueryGetsTheWholePicture) {
  Adapter adapter;
  // Before any mode is set there is still a picture to report, of the no-signal size.
  EXPECT_EQ(adapter.TakeDamage(), (Rects{{0, 0, kNoSignalWidth, kNoSignalHeight}}));
  EXPECT_TRUE(adapter.TakeDamage().empty());
  ProgramMode(adapter, kRow1024x768at60, 1024, 768, false);
  EXPECT_EQ(adapter.TakeDamage(), (Rects{{0, 0, 1024, 768}}));
}

TEST(Damage, TilesMergeIntoRectangles) {
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, kScreenWidth, kScreenHeight, false);
  adapter.TakeDamage();
  Bytes block = RectHeader({.address = (40 * kScreenWidth + 40) * 3, .sw = 100, .sh = 100, .dw = 100, .dh = 100,
                            .byteCount = 30000});
  block.resize(block.size() + 30000, 0x31);
  Data(adapter, block);
  PaintPixel(adapter, 0, 639, 479);
  // The block spans 40..139 both ways, tiles 1..4, and its 16 tiles come back as one rectangle
  // from 32 to 160. The single pixel damages the last tile, column 19 and row 14, which starts at
  // (608, 448). The comparison also fixes the order of the two.
  EXPECT_EQ(adapter.TakeDamage(), (Rects{{32, 32, 128, 128}, {608, 448, 32, 32}}));
}

// The picture is 1376 wide over lines of 1366: the end of each picture
// line shows the start of the next frame line.
TEST(Damage, PictureWiderThanTheFrameLine) {
  Adapter adapter;
  ProgramMode(adapter, kRow1366x768at60, 1366, 768, false);
  adapter.TakeDamage();
  Bytes s = RectHeader({.address = 1366 * 3 * 100, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
  s.insert(s.end(), 3, 0x40);
  Data(adapter, s);
  const Rects damage = adapter.TakeDamage();
  EXPECT_TRUE(Covers(damage, 0, 100));
  EXPECT_TRUE(Covers(damage, 1366, 99));
  // Guards against passing by simply reporting the whole screen.
  EXPECT_FALSE(Covers(damage, 0, 200));
}

// Random picture changes: every pixel that differs between two scan-outs
// lies inside the damage reported between them.
TEST(Damage, EveryChangedPixelIsReported) {
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, kScreenWidth, kScreenHeight, false);
  // A fixed seed repeats the same steps on each run of a build, so a failing step number can be
  // reproduced.
  std::mt19937 random(20261216);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  // The first picture and the clearing take belong together: from here on, damage describes
  // differences from this image.
  Image before = adapter.ScanOut();
  adapter.TakeDamage();
  for (unsigned step = 0; step < 70; ++step) {
    switch (pick(7)) {
      case 0:
      case 1:
      // Three of the seven numbers lead here, so painting is the commonest step.
      case 6: {  // a stretched rectangle into the frame or a buffer
        const uint32_t base = std::array<uint32_t, 3>{0, kBufferA, kBufferB}[pick(3)];
        const unsigned sw = 1 + pick(20), sh = 1 + pick(20), dw = 1 + pick(60), dh = 1 + pick(60);
        const Surface s = Clip(std::array{Src::Bgr24, Src::Rgb565, Src::Bgrx32, Src::Yuv422}[pick(4)], sw, sh, step);
        // The target's corner is drawn from what its size leaves free, so it stays on the screen
        // and does not run over a line's end.
        SendSurface(adapter, s, base + (pick(kScreenHeight - dh) * kScreenWidth + pick(kScreenWidth - dw)) * 3, dw, dh);
        break;
      }
      case 2: {  // a new window, buffer and keys
        // The limits keep the window on the screen: right is at most 399 + 1 + 239 = 639 and
        // bottom 299 + 1 + 179 = 479.
        const unsigned left = pick(400), top = pick(300);
        OverlayRegisters regs = PlainOverlay({left, top, left + 1 + pick(240), top + 1 + pick(180)},
                                             pick(2) ? kShowA : kShowB);
        regs.destKeyOn = pick(4) == 0;
        regs.destKey = Bgr{0, 0, 0};  // the untouched desktop
        regs.sourceKeyOn = pick(4) == 0;
        regs.sourceKey = kSourceKeyBgr;
        Command(adapter, RegisterList(regs));
        break;
      }
      case 3: WriteReg(adapter, 0xFB60, std::array<uint8_t, 6>{0, 1, 1, 3, 5, 7}[pick(6)]); break;
      case 4: WriteReg(adapter, 0xFB65, pick(2) ? kShowA : kShowB); break;
      // Stops the display in about one of three draws. It then stays stopped through later steps
      // until this case draws 0x09, so the other changes are also tried with the display off.
      case 5: WriteReg(adapter, 0xFCB0, pick(3) == 0 ? 0x20 : 0x09); break;
    }
    const Image after = adapter.ScanOut();
    const Rects damage = adapter.TakeDamage();
    for (unsigned y = 0; y < after.height; ++y) {
      for (unsigned x = 0; x < after.width; ++x) {
        // The same index serves both images, which needs them to be equal in size; the loop does
        // not program another mode.
        const size_t i = (size_t{y} * after.width + x) * 3;
        // Unchanged pixels are skipped, damaged or not: reporting too much is allowed here.
        if (std::equal(after.rgb.begin() + i, after.rgb.begin() + i + 3, before.rgb.begin() + i)) continue;
        ASSERT_TRUE(Covers(damage, x, y)) << "step " << step << ": (" << x << "," << y << ") changed unreported";
      }
    }
    // The take has cleared the damage, so the baseline must move on with it; an older image would
    // show changes already reported.
    before = after;
  }
}

}  // namespace
}  // namespace emu::test
