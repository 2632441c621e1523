// The overlay on the emulated monitor, driven as the driver drives it: a
// frame into the buffer not shown, then one register list. The picture is
// compared with one worked out from the clip, desktop and window.
#include "tests/emulator/overlay_support.h"

namespace emu::test {
namespace {

// YUV pixels are compared within one step of the floating-point reference.
int ToleranceFor(Src f) { return f == Src::Yuv422 ? 1 : 0; }

class OverlayScreen : public ::testing::Test {
 protected:
  void SetUp() override { ProgramMode(adapter, kRow640x480at60, kScreenWidth, kScreenHeight, false); }

  void ShowDesktop(const Surface& desktop) { SendSurface(adapter, desktop, 0, desktop.width, desktop.height); }

  // A frame into `buffer`, then the registers; the other buffer holds a decoy.
  void PlayFrame(const Surface& clip, const Window& w, uint32_t buffer, OverlayRegisters regs) {
    const uint32_t other = buffer == kBufferA ? kBufferB : kBufferA;
    SendSurface(adapter, Clip(clip.format, clip.width, clip.height, 0, true), WindowAddress(other, w), w.Width(),
                w.Height());
    SendSurface(adapter, clip, WindowAddress(buffer, w), w.Width(), w.Height());
    regs.window = w;
    Command(adapter, RegisterList(regs));
  }

  Adapter adapter;
};

struct KeyCase {
  Src format;
  Desk desk;
  bool sourceKey, destKey, bufferB;
};

std::string CaseName(const KeyCase& c) {
  return std::string(NameOf(c.format)) + "_" + NameOf(c.desk) + (c.sourceKey ? "_SourceKey" : "") +
         (c.destKey ? "_DestKey" : "") + (c.bufferB ? "_BufferB" : "_BufferA");
}

// Every source format with and without each key, into buffer A and B; the
// desktop depth turns over so each depth meets each key setting.
std::vector<KeyCase> KeyCases() {
  std::vector<KeyCase> cases;
  const Src formats[] = {Src::Rgb565, Src::Bgr24, Src::Bgrx32, Src::Yuv422};
  const Desk desks[] = {Desk::Bgr24, Desk::Bgrx32, Desk::Rgb565};
  unsigned n = 0;
  for (const Src f : formats) {
    for (unsigned keys = 0; keys < 4; ++keys) {
      for (const bool b : {false, true}) {
        cases.push_back({f, desks[n++ % 3], (keys & 1) != 0, (keys & 2) != 0, b});
      }
    }
  }
  return cases;
}

class OverlayKeys : public OverlayScreen, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OverlayKeys, PictureMatchesTheClipInTheWindow) {
  const KeyCase& c = GetParam();
  const Surface desktop = DesktopSurface(c.desk);
  ShowDesktop(desktop);
  const Surface clip = Clip(c.format, 38, 22);
  const Window window{101, 57, 162, 94};  // 61 x 37: enlarged by odd factors
  OverlayRegisters regs;
  regs.destKeyOn = c.destKey;
  regs.destKey = DestKeyRegisters(c.desk);
  regs.sourceKeyOn = c.sourceKey;
  if (c.format == Src::Rgb565) regs.sourceKey = Widen565(kSourceKey565);
  if (c.format == Src::Bgr24 || c.format == Src::Bgrx32) regs.sourceKey = kSourceKeyBgr;
  regs.shownBuffer = c.bufferB ? kShowB : kShowA;
  PlayFrame(clip, window, c.bufferB ? kBufferB : kBufferA, regs);

  EXPECT_TRUE(PicturesMatch(adapter.ScanOut(), ExpectedPicture(desktop, clip, window, c.destKey, c.sourceKey),
                            ToleranceFor(c.format)));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Overlay, OverlayKeys, ::testing::ValuesIn(KeyCases()),
                         [](const auto& testInfo) { return CaseName(testInfo.param); });

struct GeometryCase {
  const char* name;
  Src format;
  unsigned sourceWidth, sourceHeight;
  Window window;
};

class OverlayGeometry : public OverlayScreen, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(OverlayGeometry, ClipIsStretchedIntoTheWindowByTheHeaderFactors) {
  const GeometryCase& c = GetParam();
  const Surface desktop = DesktopSurface(Desk::Bgr24);
  ShowDesktop(desktop);
  const Surface clip = Clip(c.format, c.sourceWidth, c.sourceHeight, 5);
  PlayFrame(clip, c.window, kBufferA, PlainOverlay(c.window, kShowA));
  EXPECT_TRUE(PicturesMatch(adapter.ScanOut(), ExpectedPicture(desktop, clip, c.window, false, false),
                            ToleranceFor(c.format)));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Overlay, OverlayGeometry,
    ::testing::Values(
        GeometryCase{"Yuv720x480InA400x300Window", Src::Yuv422, 720, 480, {120, 90, 520, 390}},
        GeometryCase{"Bgrx32ShrunkByTheAdapterTo45Percent", Src::Bgrx32, 200, 100, {3, 5, 93, 50}},
        GeometryCase{"Rgb565OneToOneInTheBottomRightCorner", Src::Rgb565, 37, 21, {603, 459, 640, 480}},
        GeometryCase{"Bgr24OddSizesBothWays", Src::Bgr24, 13, 9, {0, 0, 29, 4}},
        GeometryCase{"YuvOddWidthEndsInsideAPair", Src::Yuv422, 15, 6, {300, 200, 331, 219}},
        GeometryCase{"Bgr24OnePixelWindow", Src::Bgr24, 4, 4, {639, 0, 640, 1}},
        GeometryCase{"Bgrx32FullScreen", Src::Bgrx32, 320, 240, {0, 0, 640, 480}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace emu::test
