// How the adapter reads the overlay registers: the shown-buffer nibble, the
// control bits, switching off, double buffering, one-buffer modes and
// 8-bit modes.
#include "tests/emulator/overlay_support.h"

namespace emu::test {
namespace {

const Window kWindow{20, 10, 30, 16};  // 10 x 6, sent 1:1

// Image bytes are R, G, B in rows without padding, so p[2] is blue; the result is turned into Bgr
// order to compare directly with the colours sent. Coordinates are not range-checked and must lie
// inside the image.
Bgr PictureAt(const Image& image, unsigned x, unsigned y) {
  const uint8_t* p = image.rgb.data() + (size_t{y} * image.width + x) * 3;
  return {p[2], p[1], p[0]};
}

// A one-colour frame of the window's size into a buffer.
void SendFlatFrame(Adapter& a, uint32_t buffer, Bgr colour) {
  Surface s{Src::Bgr24, kWindow.Width(), kWindow.Height(), {}};
  for (unsigned y = 0; y < s.height; ++y) {
    Bytes line;
    for (unsigned x = 0; x < s.width; ++x) AppendBytes(line, {colour.b, colour.g, colour.r});
    s.lines.push_back(line);
  }
  // Equal source and destination sizes make both scale factors 0x4000, which is 1.0. For buffer A
  // the first pixel goes to 921600 + (640 * 10 + 20) * 3 = 940860.
  SendSurface(a, s, WindowAddress(buffer, kWindow), s.width, s.height);
}

// Desktop, buffer A and buffer B each get a colour of their own, so one pixel tells which of the
// three was scanned out.
constexpr Bgr kDesktop{1, 2, 3};
constexpr Bgr kInA{0x10, 0x20, 0xA0};
constexpr Bgr kInB{0x30, 0xB0, 0x40};

class OverlayRegisterReading : public ::testing::Test {
 protected:
  // The mode comes first, then a full desktop at address 0, which ends at 640 * 480 * 3 = 921600,
  // exactly where buffer A starts. Both buffers are filled before a test sends its own overlay
  // registers, so a test can switch between finished pictures.
  void SetUp() override {
    ProgramMode(adapter, kRow640x480at60, kScreenWidth, kScreenHeight, false);
    Surface desktop{Src::Bgr24, kScreenWidth, kScreenHeight, {}};
    desktop.lines.assign(kScreenHeight, Bytes{});
    for (Bytes& line : desktop.lines) {
      for (unsigned x = 0; x < kScreenWidth; ++x) AppendBytes(line, {kDesktop.b, kDesktop.g, kDesktop.r});
    }
    SendSurface(adapter, desktop, 0, kScreenWidth, kScreenHeight);
    SendFlatFrame(adapter, kBufferA, kInA);
    SendFlatFrame(adapter, kBufferB, kInB);
  }
  // Pixel (25,13) is column 5, row 3 of the window. Each call scans out afresh, so it reflects the
  // registers and frame memory of that moment.
  Bgr Centre() const { return PictureAt(adapter.ScanOut(), 25, 13); }
  Adapter adapter;
};

// `value` goes into register 0xFB65 and `showsB` says which buffer must then appear.
struct ShownCase {
  const char* name;
  uint8_t value;
  bool showsB;
};

class ShownBuffer : public OverlayRegisterReading, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownBuffer, HighNibbleTwoShowsBElseA) {
  // The list also carries the window and control value 1, so the overlay is on in each case and
  // 0xFB65 is what varies. For example 0x21 shows B, while 0x02, with its 2 in the low nibble,
  // shows A.
  Command(adapter, RegisterList(PlainOverlay(kWindow, GetParam().value)));
  EXPECT_EQ(Centre(), GetParam().showsB ? kInB : kInA);
}

INSTANTIATE_TEST_SUITE_P(Overlay, ShownBuffer,
                         ::testing::Values(ShownCase{"ShowA", 0x10, false}, ShownCase{"ShowB", 0x20, true},
                                           ShownCase{"ModeSetValue", 0x11, false},
                                           ShownCase{"ShowBWhileLoadingA", 0x21, true},
                                           ShownCase{"PowerOnZero", 0x00, false},
                                           ShownCase{"LoadBOnly", 0x02, false},
                                           ShownCase{"UndefinedThree", 0x30, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The three flags belong to pixels (21,11), (22,11) and (23,12), in that order. False means the
// desktop pixel is expected there instead of video.
struct ControlCase {
  const char* name;
  uint8_t control;
  bool videoOnKeyedDesktop, videoOnOtherDesktop, keyColourShown;
};

class ControlValue : public OverlayRegisterReading, public ::testing::WithParamInterface<ControlCase> {};

// Desktop pixel (21,11) has the destination key, (22,11) not; video pixel
// (23,12) has the source key colour.
TEST_P(ControlValue, BitsSwitchOverlayAndKeys) {
  const ControlCase& c = GetParam();
  // One keyed pixel is written over the finished desktop, at byte (11 * 640 + 21) * 3 = 21183. Its
  // neighbours keep kDesktop, which is not the key.
  Data(adapter, [] {
    Bytes s = RectHeader({.address = (11 * kScreenWidth + 21) * 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
    AppendBytes(s, {kDestKeyBgr.b, kDestKeyBgr.g, kDestKeyBgr.r});
    return s;
  }());
  // The buffer has the same layout as the screen, so video for screen pixel (23,12) lies at that
  // pixel's offset from kBufferA.
  Data(adapter, [] {
    Bytes s = RectHeader({.address = kBufferA + (12 * kScreenWidth + 23) * 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
    AppendBytes(s, {kSourceKeyBgr.b, kSourceKeyBgr.g, kSourceKeyBgr.r});
    return s;
  }());
  OverlayRegisters regs = PlainOverlay(kWindow, kShowA);
  regs.destKeyOn = regs.sourceKeyOn = true;
  regs.destKey = kDestKeyBgr;
  regs.sourceKey = kSourceKeyBgr;
  Command(adapter, RegisterList(regs));  // keys loaded, control 7
  // This changes the control register alone; the key colours loaded by the list stay, so a value
  // without a key bit shows that the loaded key is ignored.
  WriteReg(adapter, 0xFB60, c.control);
  const Image image = adapter.ScanOut();
  EXPECT_EQ(PictureAt(image, 21, 11), c.videoOnKeyedDesktop ? kInA : kDestKeyBgr);
  EXPECT_EQ(PictureAt(image, 22, 11), c.videoOnOtherDesktop ? kInA : kDesktop);
  // The desktop at (23,12) lacks the destination key. Value 3 therefore hides the video here
  // because of the desktop, and value 5 because of the video's own colour.
  EXPECT_EQ(PictureAt(image, 23, 12), c.keyColourShown ? kSourceKeyBgr : kDesktop);
}

INSTANTIATE_TEST_SUITE_P(Overlay, ControlValue,
                         ::testing::Values(ControlCase{"Off", 0, false, false, false},
                                           ControlCase{"On", 1, true, true, true},
                                           ControlCase{"DestinationKey", 3, true, false, false},
                                           ControlCase{"SourceKey", 5, true, true, false},
                                           ControlCase{"BothKeys", 7, true, false, false},
                                           ControlCase{"KeysWithoutOnBit", 6, false, false, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(OverlayRegisterReading, EnableZeroSwitchesOffAndKeepsTheRest) {
  Command(adapter, RegisterList(PlainOverlay(kWindow, kShowB)));
  // Without this check, a picture that never showed the overlay would also pass the switched-off
  // test below.
  ASSERT_EQ(Centre(), kInB);
  WriteReg(adapter, 0xFB60, 0x00);
  EXPECT_EQ(Centre(), kDesktop);
  EXPECT_EQ(adapter.Register(0xFB65), kShowB);
  WriteReg(adapter, 0xFB60, 0x01);  // window and buffer were kept
  EXPECT_EQ(Centre(), kInB);
}

// A, B, A: each frame goes into the buffer not shown, so the picture keeps
// the previous frame until the register list switches, even mid-transfer.
TEST_F(OverlayRegisterReading, AlternationNeverShowsAFrameBeingWritten) {
  const Bgr frames[] = {{9, 9, 0x90}, {8, 0x80, 8}, {0x70, 7, 7}};
  for (unsigned i = 0; i < 3; ++i) {
    // Frame 0 goes to A, frame 1 to B and frame 2 back to A, so frame 2 overwrites a buffer that
    // was shown earlier.
    const bool toB = i % 2 == 1;
    const Bgr before = Centre();
    Surface s{Src::Bgr24, kWindow.Width(), kWindow.Height(), {}};
    for (unsigned y = 0; y < s.height; ++y) {
      Bytes line;
      for (unsigned x = 0; x < s.width; ++x) AppendBytes(line, {frames[i].b, frames[i].g, frames[i].r});
      s.lines.push_back(line);
    }
    const Bytes pixels = s.Packed();
    // The header travels alone and announces 10 * 6 * 3 = 180 bytes, which lets the pixels follow
    // in two transfers of 90 bytes, three lines each.
    Data(adapter, RectHeader({.address = WindowAddress(toB ? kBufferB : kBufferA, kWindow), .sw = 10, .sh = 6, .dw = 10,
                              .dh = 6, .byteCount = static_cast<uint32_t>(pixels.size())}));
    Data(adapter, Bytes(pixels.begin(), pixels.begin() + 90));
    // Before frame 0 no register list has been sent, so there is no earlier video frame to keep.
    if (i > 0) {
      EXPECT_EQ(Centre(), before) << "frame " << i << " half written";
    }
    Data(adapter, Bytes(pixels.begin() + 90, pixels.end()));
    if (i > 0) {
      EXPECT_EQ(Centre(), before) << "frame " << i << " written, not switched";
    }
    Command(adapter, RegisterList(PlainOverlay(kWindow, toB ? kShowB : kShowA)));
    EXPECT_EQ(Centre(), frames[i]) << "frame " << i;
  }
}

// 1600 x 1200 leaves room for one buffer: the register list carries no
// 0xFB65 and the mode set's 0x11 keeps buffer A shown.
TEST(OverlayOneBuffer, ModeSetValueKeepsBufferAShown) {
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, 1600, 1200, false);
  // Each picture takes 5,760,000 bytes. Desktop and buffer A end at 11,520,000; a second buffer
  // would end at 17,280,000, beyond the 16,777,216 bytes of frame memory.
  const uint32_t bufferA = 1600 * 1200 * 3;
  ASSERT_EQ(adapter.OverlayBufferAddress(0), bufferA);
  // The address is worked out with a width of 1600, because WindowAddress assumes 640. One source
  // pixel is doubled each way: 0x2000 is a factor of 0.5.
  Bytes stream = RectHeader({.address = bufferA + (5 * 1600 + 5) * 3, .sw = 1, .sh = 1, .dw = 2, .dh = 2,
                             .hs = 0x2000, .vs = 0x2000, .byteCount = 3});
  AppendBytes(stream, {0x11, 0x22, 0x33});
  Data(adapter, stream);
  Command(adapter, RegisterList(PlainOverlay({5, 5, 7, 7})));
  const Image image = adapter.ScanOut();
  EXPECT_EQ(PictureAt(image, 6, 6), (Bgr{0x11, 0x22, 0x33}));
  // The right edge 7 is exclusive, so this is the first column outside the window and shows the
  // unwritten, black desktop.
  EXPECT_EQ(PictureAt(image, 7, 6), (Bgr{0, 0, 0}));
}

// In an 8-bit mode the frame holds colour-table indices, but a 24-bit
// video frame (code 0) in an overlay buffer stays colour.
TEST(OverlayEightBit, VideoFrameIsColourWhileTheDesktopIsIndexed) {
  Adapter adapter;
  ProgramMode(adapter, kRow640x480at60, kScreenWidth, kScreenHeight, true);
  // One leading byte is followed by three runs of 256 entries, 769 in all. The two other runs stay
  // zero, so index 4 becomes pure red 0xC0.
  Bytes table(769, 0);
  table[0] = 0x0A;
  table[1 + 4] = 0xC0;  // index 4: red run
  Command(adapter, table);
  // Two pixels in two bytes, one index each. Both desktop pixels hold index 4, so without the
  // overlay (1,0) would be red as well.
  Bytes desktop = RectHeader({.address = 0, .sw = 2, .sh = 1, .dw = 2, .dh = 1, .byteCount = 2});
  AppendBytes(desktop, {4, 4});
  Data(adapter, desktop);
  Bytes video = RectHeader({.address = kBufferA + 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
  AppendBytes(video, {0x05, 0x06, 0x07});
  Data(adapter, video);
  Command(adapter, RegisterList(PlainOverlay({1, 0, 2, 1}, kShowA)));
  const Image image = adapter.ScanOut();
  EXPECT_EQ(PictureAt(image, 0, 0), (Bgr{0, 0, 0xC0}));
  EXPECT_EQ(PictureAt(image, 1, 0), (Bgr{0x05, 0x06, 0x07}));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

}  // namespace
}  // namespace emu::test
