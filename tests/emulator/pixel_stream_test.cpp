// The data endpoint: pixel-rectangle headers and their pixel bytes, in every
// format, scaled, split over transfers, and malformed.
#include <numeric>

#include "emulator/pixel_formats.h"
#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

// The first argument is taken by value, so the caller's bytes stay unchanged and a temporary can
// be extended in place.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Neighbouring bytes differ, so a shifted or swapped pixel shows up. Values wrap to 0 after 255;
// the short ramps used here stay nonzero and so stand out from unwritten memory, which reads as 0.
Bytes Ramp(size_t n, uint8_t start = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), start);
  return b;
}

// Frame width register pair: the pitch is three times it.
void SetFrameWidth(Adapter& a, uint16_t width) {
  // The low byte goes to 0x36 and the high byte to 0x37: a width of 1366 is 0x0556, sent as 0x56
  // and 0x05, and gives a pitch of 4098 bytes.
  Command(a, BlockPacket({{0x36, static_cast<uint8_t>(width)}, {0x37, static_cast<uint8_t>(width >> 8)}}));
}

class DataPipe : public ::testing::Test {
 protected:
  // The parameter type is written emu::Fault because this method hides the plain name inside the
  // class. Tests can still write Fault(Fault::X), since a name before :: is looked up as a type or
  // namespace.
  uint64_t Fault(emu::Fault f) const { return adapter.GetCounters().faults[static_cast<size_t>(f)]; }
  Adapter adapter;
};

TEST_F(DataPipe, HeaderOf32By1At0LandsAtAddressZero) {
  // Spelled out by hand, so the wire layout is checked without relying on RectHeader. Numbers go
  // low byte first: 0x20 0x00 is 32 pixels, 0x00 0x40 is the factor 0x4000 or 1.0, and 0x60 0x00
  // 0x00 is 96 bytes.
  const Bytes header{0x11, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x00,
                     0x01, 0x00, 0x00, 0x40, 0x00, 0x40, 0x00, 0x60, 0x00, 0x00};
  const Bytes pixels = Ramp(96);
  Data(adapter, header);
  Data(adapter, pixels);
  EXPECT_EQ(adapter.FrameMemory(0, 96), pixels);
  // The byte just after the 32 * 3 stored ones must still be zero.
  EXPECT_EQ(adapter.FrameMemory(96, 1), Bytes{0});
  EXPECT_EQ(adapter.TakeEvents(), std::vector<std::string>{"pixel rectangle 32×1 at (0,0), 24-bit, 96 bytes"});
  const auto c = adapter.GetCounters();
  EXPECT_EQ(c.pixelBytes, 96u);
  EXPECT_EQ(c.rectangles, 1u);
  EXPECT_EQ(c.protocolErrors, 0u);
}

TEST_F(DataPipe, RectangleAt181EWithPitch3072) {
  SetFrameWidth(adapter, 1024);
  // Drops the events of the register writes, so that the list compared at the end holds the
  // rectangle alone.
  adapter.TakeEvents();
  const Bytes pixels = Ramp(2 * 2 * 3);
  Data(adapter, Concat(RectHeader({.address = 0x00181E, .sw = 2, .sh = 2, .dw = 2, .dh = 2, .byteCount = 12}), pixels));
  EXPECT_EQ(adapter.FrameMemory(6174, 6), Bytes(pixels.begin(), pixels.begin() + 6));
  EXPECT_EQ(adapter.FrameMemory(6174 + 3072, 6), Bytes(pixels.begin() + 6, pixels.end()));
  EXPECT_EQ(adapter.TakeEvents(), std::vector<std::string>{"pixel rectangle 2×2 at (10,2), 24-bit, 12 bytes"});
}

TEST_F(DataPipe, PitchFallsBackToTheProgrammedActiveWidth) {
  // The frame width registers are left unwritten here; the 640 active pixels of the timing have to
  // supply the pitch, which puts the second line at byte 1920.
  Command(adapter, ClockBlock(kRow640x480at60));
  Command(adapter, TimingBlock(kRow640x480at60));
  Data(adapter, Concat(RectHeader({.address = 0, .sw = 1, .sh = 2, .dw = 1, .dh = 2, .byteCount = 6}), Ramp(6)));
  EXPECT_EQ(adapter.FrameMemory(640 * 3, 3), (Bytes{4, 5, 6}));
}

// A 2x2 rectangle at (1,1) of a 4-pixel-wide frame in each format.
struct FormatCase {
  // `pixels` is what the transfer carries for four pixels, and `stored` is always 12 bytes, since
  // each format ends up as three bytes per pixel.
  const char* name;
  uint8_t format;
  bool eightBitFrame;
  Bytes pixels;
  Bytes stored;  // B,G,R of the four pixels in line order
};

class PixelFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormat, LandsAsBlueGreenRed) {
  const FormatCase& c = GetParam();
  Adapter adapter;
  SetFrameWidth(adapter, 4);
  // Bgr24 and Indexed8 share format code 0x00, so this register is what makes the adapter read one
  // byte per pixel instead of three.
  if (c.eightBitFrame) WriteReg(adapter, 0xFC32, 0x02);
  const uint32_t address = (1 * 4 + 1) * 3;
  Data(adapter, Concat(RectHeader({.address = address, .sw = 2, .sh = 2, .dw = 2, .dh = 2, .format = c.format,
                                   .byteCount = static_cast<uint32_t>(c.pixels.size())}),
                       c.pixels));
  // With a pitch of 12 the rectangle starts at byte 15, so its lines take bytes 15 to 20 and 27 to
  // 32.
  EXPECT_EQ(adapter.FrameMemory(address, 6), Bytes(c.stored.begin(), c.stored.begin() + 6));
  EXPECT_EQ(adapter.FrameMemory(address + 12, 6), Bytes(c.stored.begin() + 6, c.stored.end()));
  EXPECT_EQ(adapter.FrameMemory(0, address), Bytes(address, 0));  // nothing before it
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

// A 5-6-5 component moves to the top of its byte and the low bits stay zero, so white 0xFFFF is
// stored as F8 FC F8, not FF FF FF. An 8-bit index is stored three times, once in each byte of its
// pixel.
INSTANTIATE_TEST_SUITE_P(
    Formats, PixelFormat,
    ::testing::Values(
        FormatCase{"Bgr24", 0x00, false, Ramp(12), Ramp(12)},
        FormatCase{"Rgb565", 0x04, false, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF},
                   {0x00, 0x00, 0xF8, 0x00, 0xFC, 0x00, 0xF8, 0x00, 0x00, 0xF8, 0xFC, 0xF8}},
        FormatCase{"Bgrx32", 0x0E, false, {1, 2, 3, 0xAA, 4, 5, 6, 0xBB, 7, 8, 9, 0xCC, 10, 11, 12, 0xDD},
                   Ramp(12)},
        FormatCase{"Indexed8", 0x00, true, {0x05, 0x80, 0xFE, 0x01},
                   {5, 5, 5, 0x80, 0x80, 0x80, 0xFE, 0xFE, 0xFE, 1, 1, 1}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Unscaled lines take a path without a column table (pixels as whole words,
// indexed ones sixteen at a time); it stores what the column table of the
// same line stores, for every width and with the line ending inside the
// last pixels.
TEST(ConvertLine, UnscaledPathMatchesTheColumnTable) {
  for (PixelKind kind : {PixelKind::Bgr24, PixelKind::Indexed8, PixelKind::Rgb565, PixelKind::Bgrx32,
                         PixelKind::Yuv422}) {
    // Counts from 0 to 40 cover the empty line, whole groups of sixteen (16 and 32) and the
    // remainders between and after them.
    for (size_t count = 0; count <= 40; ++count) {
      const size_t full = count * BytesPerPixel(kind);
      // The second length drops the last five bytes, or leaves the line empty when it has five or
      // fewer. Four Bgrx32 pixels then have 11 bytes instead of 16, so the third pixel is cut
      // short and the fourth has no data.
      for (size_t lineBytes : {full, full > 5 ? full - 5 : 0}) {
        Bytes line(lineBytes);
        for (size_t i = 0; i < lineBytes; ++i) line[i] = static_cast<uint8_t>(i * 37 + 11);
        // The table maps each pixel to itself, so it describes the same unscaled line as the
        // nullptr passed below.
        std::vector<uint32_t> columns(count);
        std::iota(columns.begin(), columns.end(), 0u);
        // Both outputs start with the same filler, so a pixel left alone by one path but written
        // by the other makes them differ.
        Bytes viaTable(3 * count, 0xEE);
        Bytes unscaled(3 * count, 0xEE);
        ConvertLine(kind, line.data(), lineBytes, columns.data(), count, viaTable.data());
        ConvertLine(kind, line.data(), lineBytes, nullptr, count, unscaled.data());
        EXPECT_EQ(unscaled, viaTable) << PixelKindName(kind) << ", " << count << " pixels, " << lineBytes
                                      << " bytes";
      }
    }
  }
}

// A stretched line is converted once and then sampled: the same bytes as
// converting each sampled pixel, and nothing stored past the line's end.
TEST(ConvertLine, SamplingAConvertedLineMatchesConvertingEachSample) {
  for (PixelKind kind : {PixelKind::Bgr24, PixelKind::Indexed8, PixelKind::Rgb565, PixelKind::Bgrx32,
                         PixelKind::Yuv422}) {
    for (size_t sourceWidth : {1u, 2u, 3u, 7u, 17u, 33u}) {
      for (size_t destWidth : {1u, 2u, 5u, 40u, 133u}) {
        const size_t lineBytes = sourceWidth * BytesPerPixel(kind);
        Bytes line(lineBytes);
        for (size_t i = 0; i < lineBytes; ++i) line[i] = static_cast<uint8_t>(i * 53 + 29);
        std::vector<uint32_t> columns(destWidth);
        // The multiplier makes the columns jump about instead of rising steadily: for a source
        // width of 7 they run 0, 2, 4, 6, 1. The remainder keeps each one inside the source line.
        for (size_t j = 0; j < destWidth; ++j) columns[j] = static_cast<uint32_t>((j * 7919) % sourceWidth);
        Bytes expected(3 * destWidth);
        ConvertLine(kind, line.data(), lineBytes, columns.data(), destWidth, expected.data());
        Bytes converted(3 * sourceWidth + 1);
        ConvertLine(kind, line.data(), lineBytes, nullptr, sourceWidth, converted.data());
        // The extra last byte is a guard: it must still be 0xEE after sampling, and is then
        // removed so that the sizes match for the comparison.
        Bytes sampled(3 * destWidth + 1, 0xEE);
        SampleStoredPixels(converted.data(), columns.data(), destWidth, sampled.data());
        EXPECT_EQ(sampled.back(), 0xEE) << "stored past the line";
        sampled.pop_back();
        EXPECT_EQ(sampled, expected) << PixelKindName(kind) << ", " << sourceWidth << " to " << destWidth;
      }
    }
  }
}

TEST_F(DataPipe, PackedYuvSharesChromaWithinAPair) {
  SetFrameWidth(adapter, 4);
  // Pair 1: two white pixels; pair 2: Y 16 and Y 81 with the chroma of red.
  const Bytes yuv{235, 128, 235, 128, 16, 90, 81, 240};
  // The byte order is Y, U, Y, V, so the second pair has U 90 and V 240 for both of its pixels.
  Data(adapter, Concat(RectHeader({.address = 0, .sw = 4, .sh = 1, .dw = 4, .dh = 1, .format = 0x8A, .byteCount = 8}), yuv));
  const Bytes stored = adapter.FrameMemory(0, 12);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), Bytes(6, 0xFF));
  EXPECT_LE(stored[9], 2);   // blue of the red pixel
  EXPECT_LE(stored[10], 2);  // green
  EXPECT_GE(stored[11], 253);
  EXPECT_EQ(stored[6], 0);  // the dark pixel of the pair: no blue either
  // Y 16 with neutral chroma would be black. Here V 240 alone adds about 1.596 * 112 = 179 of red,
  // which shows that the first pixel of the pair uses the shared chroma too.
  EXPECT_GT(stored[8], 100);
}

TEST_F(DataPipe, ScaledRectangleFillsItsDestination) {
  SetFrameWidth(adapter, 16);
  // A 4x2 source of 5-6-5 pixels enlarged four times each way (scale 0.25 = 0x1000).
  const uint16_t source[8] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008};
  Bytes pixels;
  for (const uint16_t p : source) pixels.insert(pixels.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)});
  Data(adapter, Concat(RectHeader({.address = 0, .sw = 4, .sh = 2, .dw = 16, .dh = 8, .hs = 0x1000, .vs = 0x1000,
                                   .format = 0x04, .byteCount = 16}),
                       pixels));
  const Bytes frame = adapter.FrameMemory(0, 16 * 8 * 3);
  for (unsigned y = 0; y < 8; ++y) {
    for (unsigned x = 0; x < 16; ++x) {
      // Each source pixel covers a 4 by 4 block. Pixel (5,6) takes source[1 * 4 + 1], which is 6,
      // and its blue byte is 6 << 3 = 48. The source values are below 32, so they lie entirely in
      // the blue bits.
      const uint16_t expected = source[(y / 4) * 4 + x / 4];
      EXPECT_EQ(frame[(y * 16 + x) * 3], (expected & 0x1F) << 3) << x << "," << y;
    }
  }
  EXPECT_EQ(adapter.FrameMemory(16 * 8 * 3, 3), Bytes(3, 0));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

TEST_F(DataPipe, FrameClearOf1366x768EnlargesABlackImage) {
  SetFrameWidth(adapter, 1366);
  // Paint the last pixel of the frame, then clear as a mode set does: 683x192 at 16 bits, scales 0.5 and 0.25.
  Data(adapter, Concat(RectHeader({.address = (767 * 1366 + 1365) * 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3}),
                       {9, 9, 9}));
  // The sizes fit the factors exactly: 683 * 2 = 1366 and 192 * 4 = 768, while 683 * 192 * 2 gives
  // the 262272 bytes. The pixel painted before is needed because fresh memory is already zero and
  // would pass the check without any clear.
  Data(adapter, RectHeader({.address = 0, .sw = 683, .sh = 192, .dw = 1366, .dh = 768, .hs = 0x2000, .vs = 0x1000,
                            .format = 0x04, .byteCount = 262272}));
  Data(adapter, Bytes(262272, 0));
  EXPECT_EQ(adapter.FrameMemory((767 * 1366 + 1365) * 3, 3), Bytes(3, 0));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

// Lines wider than the pitch overlap: each later line overwrites the end of
// the one before, as when they are written one after another.
TEST_F(DataPipe, LinesWiderThanThePitchLandInOrder) {
  SetFrameWidth(adapter, 2);  // pitch 6 bytes; the rectangles' lines are 12
  const Bytes rgb565{0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00,   // blue line
                     0xE0, 0x07, 0xE0, 0x07, 0xE0, 0x07, 0xE0, 0x07};  // green line
  const Bytes blue{0xF8, 0, 0}, green{0, 0xFC, 0};
  const auto pixels = [&](std::initializer_list<Bytes> list) {
    Bytes out;
    for (const Bytes& p : list) out = Concat(out, p);
    return out;
  };
  // Unscaled, then the same two lines each shown twice (a vertical stretch).
  Data(adapter, Concat(RectHeader({.address = 0, .sw = 4, .sh = 2, .dw = 4, .dh = 2, .format = 0x04, .byteCount = 16}),
                       rgb565));
  // The first line fills bytes 0 to 11 and the second 6 to 17, so two blue pixels survive in front
  // of four green ones.
  EXPECT_EQ(adapter.FrameMemory(0, 18), pixels({blue, blue, green, green, green, green}));
  Data(adapter, Concat(RectHeader({.address = 0, .sw = 4, .sh = 2, .dw = 4, .dh = 4, .vs = 0x2000, .format = 0x04,
                                   .byteCount = 16}),
                       rgb565));
  // Four lines now start at bytes 0, 6, 12 and 18. The two blue ones reach byte 17, but the green
  // ones take over from byte 12, leaving four blue and six green pixels.
  EXPECT_EQ(adapter.FrameMemory(0, 30), pixels({blue, blue, blue, blue, green, green, green, green, green, green}));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

TEST_F(DataPipe, ShrinkSamplesEveryOtherColumn) {
  SetFrameWidth(adapter, 4);
  // 0x8000 is a factor of 2.0: destination columns 0 and 1 sample source columns 0 and 2, whose
  // bytes are 1 to 3 and 7 to 9.
  Data(adapter, Concat(RectHeader({.address = 0, .sw = 4, .sh = 1, .dw = 2, .dh = 1, .hs = 0x8000, .byteCount = 12}), Ramp(12)));
  EXPECT_EQ(adapter.FrameMemory(0, 6), (Bytes{1, 2, 3, 7, 8, 9}));
}

// Two rectangles, one unscaled 24-bit and one scaled 5-6-5, as one stream.
Bytes TwoRectangleStream() {
  Bytes stream = Concat(RectHeader({.address = 3, .sw = 3, .sh = 2, .dw = 3, .dh = 2, .byteCount = 18}), Ramp(18, 40));
  stream = Concat(stream, RectHeader({.address = 8 * 3 * 3, .sw = 2, .sh = 2, .dw = 4, .dh = 4, .hs = 0x2000,
                                      .vs = 0x2000, .format = 0x04, .byteCount = 8}));
  return Concat(stream, {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0xFF, 0xFF});
}

TEST(DataPipeSplit, EverySplitPointGivesTheSameFrameAsOneTransfer) {
  const Bytes stream = TwoRectangleStream();
  constexpr size_t kRegion = 8 * 8 * 3;
  Adapter whole;
  SetFrameWidth(whole, 8);
  Data(whole, stream);
  const Bytes expected = whole.FrameMemory(0, kRegion);
  ASSERT_EQ(whole.GetCounters().protocolErrors, 0u);
  // An all-zero frame would make the comparisons below pass without a single pixel decoded.
  ASSERT_NE(expected, Bytes(kRegion, 0));

  Adapter split;
  // Both parts are never empty, and the cut falls at each position in turn: inside either header,
  // inside the pixels and between the two rectangles.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    split.PowerDown();
    // The width is written again after each power-down, so that each round decodes with the same
    // pitch as the uncut stream.
    SetFrameWidth(split, 8);
    split.BulkOut(kDataPipe, stream.data(), cut);
    split.BulkOut(kDataPipe, stream.data() + cut, stream.size() - cut);
    ASSERT_EQ(split.FrameMemory(0, kRegion), expected) << "cut at " << cut;
  }
  split.PowerDown();
  SetFrameWidth(split, 8);
  // One byte per transfer puts a boundary at all positions at once, so the decoder has to carry
  // its state across many transfers, not just two.
  for (const uint8_t byte : stream) split.BulkOut(kDataPipe, &byte, 1);
  EXPECT_EQ(split.FrameMemory(0, kRegion), expected);
  EXPECT_TRUE(split.StreamBetweenRectangles());
  EXPECT_EQ(split.GetCounters().protocolErrors, 0u);
}

TEST_F(DataPipe, WritesPastTheEndOfFrameMemoryAreClipped) {
  const uint32_t nearEnd = 0xFFFFF0;
  Data(adapter, Concat(RectHeader({.address = nearEnd, .sw = 8, .sh = 1, .dw = 8, .dh = 1, .byteCount = 24}), Bytes(24, 0xAB)));
  // Memory ends at 0x1000000, 16 bytes after this address, so 8 of the 24 bytes are lost. The read
  // is cut in the same way: 100 bytes are asked for and 16 come back.
  EXPECT_EQ(adapter.FrameMemory(nearEnd, 100), Bytes(16, 0xAB));
  EXPECT_EQ(Fault(Fault::FrameMemoryOverrun), 1u);
  // A tall rectangle whose lines run off the end through the pitch.
  SetFrameWidth(adapter, 4096);
  Data(adapter, RectHeader({.address = 0xF00000, .sw = 4, .sh = 200, .dw = 4, .dh = 200, .hs = 0x4000, .vs = 0x4000,
                            .format = 0x04, .byteCount = 1600}));
  Data(adapter, Bytes(1600, 0xFF));
  EXPECT_EQ(Fault(Fault::FrameMemoryOverrun), 2u);
  // Clipped pixels are still counted off the stream; otherwise the next header would be taken for
  // pixel data.
  EXPECT_TRUE(adapter.StreamBetweenRectangles());
}

TEST_F(DataPipe, UnknownFormatIsSkippedAndTheNextRectangleDecodes) {
  // The size of a pixel is unknown for this code, so the byte count of 5 is what leads to the next
  // header.
  Bytes stream = Concat(RectHeader({.address = 0, .sw = 2, .sh = 1, .dw = 2, .dh = 1, .format = 0x96, .byteCount = 5}),
                        Bytes(5, 0xEE));
  stream = Concat(stream, Concat(RectHeader({.address = 0, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3}), {7, 8, 9}));
  Data(adapter, stream);
  EXPECT_EQ(adapter.FrameMemory(0, 4), (Bytes{7, 8, 9, 0}));
  EXPECT_EQ(Fault(Fault::UnknownPixelFormat), 1u);
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 1u);
}

TEST_F(DataPipe, ByteCountDecidesWhereTheNextHeaderStarts) {
  // Two bytes more than the pixels need: they are counted off, not decoded as a header.
  Bytes stream = Concat(RectHeader({.address = 0, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 5}), {1, 2, 3, 0x11, 0x11});
  // The two surplus bytes are 0x11, the header opcode, so a decoder that went on right after the
  // needed pixels would start a false header and misplace this rectangle.
  stream = Concat(stream, Concat(RectHeader({.address = 3, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3}), {4, 5, 6}));
  Data(adapter, stream);
  EXPECT_EQ(adapter.FrameMemory(0, 7), (Bytes{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(Fault(Fault::ByteCountMismatch), 1u);
  EXPECT_EQ(adapter.GetCounters().rectangles, 2u);
}

TEST_F(DataPipe, StrayByteDropsTheRestOfItsTransferOnly) {
  // 0x55 is not an opcode. The 0x11 behind it must be dropped as well, or it would begin a header
  // that swallows the start of the next transfer. The three bytes count as one fault.
  Data(adapter, {0x55, 0x11, 0x00});
  EXPECT_EQ(Fault(Fault::BadPixelOpcode), 1u);
  EXPECT_TRUE(adapter.StreamBetweenRectangles());
  Data(adapter, Concat(RectHeader({.address = 0, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3}), {1, 2, 3}));
  EXPECT_EQ(adapter.FrameMemory(0, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 1u);
}

TEST_F(DataPipe, HeaderWithoutPixelsIsComplete) {
  // With a byte count of zero there is nothing to wait for, so the stream must be ready for
  // another header at once.
  Data(adapter, RectHeader({.address = 0, .sw = 0, .sh = 0, .dw = 0, .dh = 0, .byteCount = 0}));
  EXPECT_TRUE(adapter.StreamBetweenRectangles());
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

}  // namespace
}  // namespace emu::test
