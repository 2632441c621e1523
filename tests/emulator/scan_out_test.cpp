// The picture on the monitor: frame, colour table, overlay, stopped display,
// and the PNG written from it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "emulator/png_writer.h"
#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

// Paints one stored pixel (B,G,R) at (x,y) of a frame width wide.
void Paint(Adapter& a, unsigned width, unsigned x, unsigned y, Bytes bgr, uint32_t base = 0) {
  // Three bytes per pixel: (5,7) in a 640-wide frame lies at (7 * 640 + 5) * 3 = 13455, plus the
  // base. byteCount covers exactly the one pixel, so the next call can start with a new header.
  Bytes stream = RectHeader({.address = base + (y * width + x) * 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
  stream.insert(stream.end(), bgr.begin(), bgr.end());
  Data(a, stream);
}

// Indexes by the picture's own width, which can differ from the frame's pitch. x and y must lie
// inside the picture, as nothing checks them here.
Bytes PixelOf(const Image& image, unsigned x, unsigned y) {
  const size_t offset = (size_t{y} * image.width + x) * 3;
  return Bytes(image.rgb.begin() + static_cast<ptrdiff_t>(offset), image.rgb.begin() + static_cast<ptrdiff_t>(offset + 3));
}

// Also true for a picture without any bytes, so it says nothing about the size.
bool AllBlack(const Image& image) {
  return std::all_of(image.rgb.begin(), image.rgb.end(), [](uint8_t b) { return b == 0; });
}

class ScanOut640 : public ::testing::Test {
 protected:
  void SetUp() override { ProgramMode(adapter, kRow640x480at60, 640, 480, false); }
  Adapter adapter;
};

TEST_F(ScanOut640, ShowsTheFrameInRedGreenBlueOrder) {
  Paint(adapter, 640, 5, 7, {0x10, 0x20, 0x30});
  const Image image = adapter.ScanOut();
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  EXPECT_EQ(PixelOf(image, 5, 7), (Bytes{0x30, 0x20, 0x10}));
  EXPECT_EQ(PixelOf(image, 6, 7), Bytes(3, 0));
}

TEST_F(ScanOut640, BlackWhileTheDisplayControllerIsStopped) {
  // A white pixel is stored first, so a black picture can only come from the stopped display.
  Paint(adapter, 640, 0, 0, {0xFF, 0xFF, 0xFF});
  WriteReg(adapter, 0xFCB0, 0x20);
  const Image image = adapter.ScanOut();
  EXPECT_EQ(image.width, 640u);
  EXPECT_TRUE(AllBlack(image));
  // Restarting brings the pixel back without painting again: stopping hides the frame but does not
  // erase it.
  WriteReg(adapter, 0xFCB0, 0x09);
  EXPECT_FALSE(AllBlack(adapter.ScanOut()));
}

TEST_F(ScanOut640, BlackWhileThePixelClockIsOff) {
  Paint(adapter, 640, 0, 0, {0xFF, 0xFF, 0xFF});
  WriteReg(adapter, 0xFC4B, 0x08);  // the power-down value
  EXPECT_TRUE(AllBlack(adapter.ScanOut()));
}

TEST_F(ScanOut640, EightBitFrameGoesThroughTheColourTable) {
  WriteReg(adapter, 0xFC32, 0x02);
  // The packet is the opcode and three runs of 256 entries, 1 + 3 * 256 = 769 bytes. Entry 7
  // differs in each run, so a mixed-up run order would show.
  Bytes table{0x0A};
  table.resize(769, 0);
  table[1 + 7] = 0x11;        // red run
  table[1 + 256 + 7] = 0x22;  // green run
  table[1 + 512 + 7] = 0x33;  // blue run
  Command(adapter, table);
  // One byte is stored at address 3 and expected at x 1: an eight-bit pixel still takes a
  // three-byte step in the frame.
  Bytes stream = RectHeader({.address = 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 1});
  stream.push_back(7);
  Data(adapter, stream);
  EXPECT_EQ(PixelOf(adapter.ScanOut(), 1, 0), (Bytes{0x11, 0x22, 0x33}));
}

// Overlay window (10,10)..(19,19) inclusive, shown from buffer A or B.
void ShowOverlay(Adapter& a, uint8_t control, uint8_t bufferSelect) {
  // The second byte counts the register writes that follow, 11 groups of address high, address low
  // and value; it must change with the list. Each window edge takes two registers. The control
  // register comes last, so window and buffer are set before the overlay is switched on.
  Command(a, {0x22, 0x0B, 0xFB, 0x66, 10, 0xFB, 0x67, 0, 0xFB, 0x68, 10, 0xFB, 0x69, 0, 0xFB, 0x6A, 19, 0xFB, 0x6B, 0,
              0xFB, 0x6C, 19, 0xFB, 0x6D, 0, 0xFB, 0x65, bufferSelect, 0xFB, 0x6E, 1, 0xFB, 0x60, control});
}

TEST_F(ScanOut640, OverlayShowsTheSelectedBuffer) {
  // The buffers follow the frame: 640 * 480 * 3 = 921600 for A and twice that, 1843200, for B.
  const uint32_t bufferA = 640 * 480 * 3;
  const uint32_t bufferB = 2 * bufferA;
  ASSERT_EQ(adapter.OverlayBufferAddress(0), bufferA);
  ASSERT_EQ(adapter.OverlayBufferAddress(1), bufferB);
  // The same position gets a different colour in the frame and in each buffer, so the colour shown
  // tells which memory was read.
  Paint(adapter, 640, 12, 12, {1, 1, 1});
  Paint(adapter, 640, 12, 12, {0, 0, 0xAA}, bufferA);
  Paint(adapter, 640, 12, 12, {0, 0xBB, 0}, bufferB);
  Paint(adapter, 640, 25, 12, {0, 0, 0xCC}, bufferA);  // outside the window
  ShowOverlay(adapter, 0x01, 0x10);
  Image image = adapter.ScanOut();
  EXPECT_EQ(PixelOf(image, 12, 12), (Bytes{0xAA, 0, 0}));
  EXPECT_EQ(PixelOf(image, 25, 12), Bytes(3, 0));
  ShowOverlay(adapter, 0x01, 0x20);
  EXPECT_EQ(PixelOf(adapter.ScanOut(), 12, 12), (Bytes{0, 0xBB, 0}));
  WriteReg(adapter, 0xFB60, 0x00);
  EXPECT_EQ(PixelOf(adapter.ScanOut(), 12, 12), (Bytes{1, 1, 1}));
}

TEST_F(ScanOut640, OverlayColourKeys) {
  const uint32_t bufferA = 640 * 480 * 3;
  // Desktop: (11,11) has the destination key colour, (12,11) not.
  Paint(adapter, 640, 11, 11, {0x01, 0x02, 0x03});
  Paint(adapter, 640, 12, 11, {0x09, 0x09, 0x09});
  Paint(adapter, 640, 11, 11, {0x40, 0x50, 0x60}, bufferA);
  Paint(adapter, 640, 12, 11, {0x40, 0x50, 0x60}, bufferA);
  // Source key colour at (13,11) of the video.
  Paint(adapter, 640, 13, 11, {0x07, 0x08, 0x09}, bufferA);
  // Six register writes: the destination key in 0xFB70 to 0xFB72 and the source key in 0xFB74 to
  // 0xFB76, both in the stored B,G,R order.
  Command(adapter, {0x22, 0x06, 0xFB, 0x70, 0x01, 0xFB, 0x71, 0x02, 0xFB, 0x72, 0x03,
                    0xFB, 0x74, 0x07, 0xFB, 0x75, 0x08, 0xFB, 0x76, 0x09});
  // Video replaces the desktop only where the desktop has the key colour, so (12,11) keeps its
  // 0x09 grey.
  ShowOverlay(adapter, 0x03, 0x10);  // destination key
  Image image = adapter.ScanOut();
  EXPECT_EQ(PixelOf(image, 11, 11), (Bytes{0x60, 0x50, 0x40}));
  EXPECT_EQ(PixelOf(image, 12, 11), (Bytes{0x09, 0x09, 0x09}));
  // Now the video's own colour decides, so (12,11) shows video although its desktop pixel is
  // unchanged.
  ShowOverlay(adapter, 0x05, 0x10);  // source key
  image = adapter.ScanOut();
  EXPECT_EQ(PixelOf(image, 12, 11), (Bytes{0x60, 0x50, 0x40}));
  EXPECT_EQ(PixelOf(image, 13, 11), Bytes(3, 0));  // key colour not shown: desktop (black) shows
}

TEST(ScanOut, NoModeGivesABlackPicture) {
  Adapter adapter;
  const Image image = adapter.ScanOut();
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  EXPECT_TRUE(AllBlack(image));
}

TEST(ScanOut, Row1366ShowsTheProgrammed1376ActivePixels) {
  Adapter adapter;
  ProgramMode(adapter, kRow1366x768at60, 1366, 768, false);
  // The first pixel of line 1 appears at x 1366 of line 0: the frame's pitch is 1366 pixels.
  Paint(adapter, 1366, 0, 1, {0, 0, 0x77});
  const Image image = adapter.ScanOut();
  EXPECT_EQ(image.width, 1376u);
  EXPECT_EQ(PixelOf(image, 1366, 0), (Bytes{0x77, 0, 0}));
  EXPECT_EQ(PixelOf(image, 0, 1), (Bytes{0x77, 0, 0}));
}

TEST_F(ScanOut640, PngIsWrittenAndReadsBackAsTheSamePicture) {
  // A diagonal whose blue value changes with each step, up to 6 * 39 = 234, so flipped rows,
  // shifted columns or swapped channels would not compare equal.
  for (unsigned i = 0; i < 40; ++i) Paint(adapter, 640, i, i, {static_cast<uint8_t>(6 * i), 0x80, 0xFF});
  const std::string path = TempPath("scanout.png");
  ASSERT_TRUE(adapter.WritePng(path));
  const auto read = ReadPngFile(path);
  ASSERT_TRUE(read.has_value());
  const Image image = adapter.ScanOut();
  EXPECT_EQ(read->width, image.width);
  EXPECT_EQ(read->height, image.height);
  EXPECT_EQ(read->rgb, image.rgb);
  std::remove(path.c_str());
}

TEST(ScanOut, PngCheckAcceptsTheFile) {
  // The shell returns non-zero when the tool is not found, and the test is then skipped rather
  // than failed.
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck not installed";
  Adapter adapter;
  const std::string path = TempPath("nosignal.png");
  ASSERT_TRUE(adapter.WritePng(path));
  EXPECT_EQ(std::system(("pngcheck " + path + " >/dev/null").c_str()), 0);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace emu::test
