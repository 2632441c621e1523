// Power loss and reset: what the adapter forgets and what it keeps.
#include "emulator/frame_memory.h"
#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

// Leaves a trace in every part of the adapter's state.
void Dirty(Adapter& a) {
  ProgramMode(a, kRow640x480at60, 640, 480, false);
  WriteReg(a, 0xFC6A, 0x03);
  WriteReg(a, 0xFC6B, 0x22);
  Bytes table(769, 0x5A);
  table[0] = 0x0A;
  Command(a, table);
  WriteReg(a, 0xFC6F, 0x04);
  Command(a, {0x24, 0x09, 0x01, 0x00, 0x12, 0x34});
  Command(a, {0x90, 0x04, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00});
  WriteReg(a, 0xFCE2, 0x80);  // I2C: write 0x77 to register 5 of the register device
  for (const uint8_t step : {0xA2, 0x05, 0x77}) {
    WriteReg(a, 0xFCE3, step);
    WriteReg(a, 0xFCE4, step == 0xA2 ? 0x90 : 0x10);
  }
  WriteReg(a, 0xFCE4, 0x40);
  Bytes rect = RectHeader({.address = 0, .sw = 2, .sh = 1, .dw = 2, .dh = 1, .byteCount = 6});
  rect.insert(rect.end(), {1, 2, 3, 4, 5, 6});
  Data(a, rect);
  Data(a, RectHeader({.address = 30, .sw = 2, .sh = 1, .dw = 2, .dh = 1, .byteCount = 6}));  // pixels never come
  Command(a, {0x23, 0x00, 0x01, 0x00});  // reply left unread
}

TEST(Power, PowerDownForgetsVolatileState) {
  Adapter adapter;
  Dirty(adapter);
  ASSERT_TRUE(adapter.DecodeVideoMode().has_value());
  ASSERT_FALSE(adapter.StreamBetweenRectangles());
  adapter.PowerDown();

  EXPECT_EQ(adapter.Register(0xFCB0), 0x20);  // power-on: display stopped
  EXPECT_EQ(adapter.Register(0xFC6F), 0x00);
  EXPECT_FALSE(adapter.DecodeVideoMode().has_value());
  EXPECT_EQ(adapter.PinControl(3), 0x00);
  EXPECT_EQ(adapter.ColourTable()[0], 0x00);
  EXPECT_EQ(adapter.OverlayBufferAddress(0), 0u);
  EXPECT_EQ(adapter.DataPipeTimeout(), 0u);
  EXPECT_EQ(adapter.FrameMemory(0, 6), Bytes(6, 0));
  EXPECT_EQ(adapter.PendingReplies(), 0u);
  EXPECT_TRUE(adapter.StreamBetweenRectangles());
  // Non-volatile memories keep their contents.
  EXPECT_EQ(adapter.ConfigWord(9), 0x1234);
  EXPECT_EQ(adapter.I2cDeviceMemory(0xA2)[5], 0x77);
  // A new stream starts cleanly with a header.
  Bytes rect = RectHeader({.address = 0, .sw = 1, .sh = 1, .dw = 1, .dh = 1, .byteCount = 3});
  rect.insert(rect.end(), {7, 8, 9});
  Data(adapter, rect);
  EXPECT_EQ(adapter.FrameMemory(0, 3), (Bytes{7, 8, 9}));
  EXPECT_EQ(adapter.GetCounters().protocolErrors, 0u);
}

TEST(Power, ResetIsAFactoryFreshAdapter) {
  Adapter adapter;
  Dirty(adapter);
  adapter.Reset();
  EXPECT_EQ(adapter.ConfigWord(9), 0xFFFF);
  EXPECT_EQ(adapter.I2cDeviceMemory(0xA2)[5], 0x00);
  EXPECT_EQ(adapter.GetCounters().packets, 0u);
  EXPECT_TRUE(adapter.TakeEvents().empty());
  EXPECT_EQ(adapter.FrameMemory(0, 6), Bytes(6, 0));
}

// A clear zeroes only what was written since the last one: writes far apart,
// at both ends, and again after a clear, must all be gone.
TEST(Power, AClearForgetsEveryWriteSinceTheLast) {
  FrameMemory memory;
  const Bytes pixel{1, 2, 3};
  const uint64_t last = memory.Size() - pixel.size();
  for (const uint64_t address : {uint64_t{4096}, last, uint64_t{0}}) memory.Write(address, pixel.data(), pixel.size());
  memory.Clear();
  for (const uint64_t address : {uint64_t{0}, uint64_t{4096}, last}) EXPECT_EQ(memory.Read(address, 3), Bytes(3, 0));
  memory.Write(8000, pixel.data(), pixel.size());
  memory.Clear();
  EXPECT_EQ(memory.Read(8000, 3), Bytes(3, 0));
}

// A read into a caller's buffer copies what a copying read returns and
// stops at the end of memory, leaving the rest of the buffer as it was.
TEST(Power, AReadIntoABufferIsTheCopyCutAtTheEnd) {
  FrameMemory memory;
  const Bytes pixels{1, 2, 3, 4, 5, 6};
  const uint64_t last = memory.Size() - pixels.size();
  memory.Write(last, pixels.data(), pixels.size());
  Bytes whole(6, 0xEE);
  EXPECT_EQ(memory.ReadInto(last, whole.data(), whole.size()), 6u);
  EXPECT_EQ(whole, memory.Read(last, 6));
  Bytes past(6, 0xEE);
  EXPECT_EQ(memory.ReadInto(last + 3, past.data(), past.size()), 3u);
  EXPECT_EQ(past, (Bytes{4, 5, 6, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(memory.ReadInto(memory.Size(), past.data(), past.size()), 0u);
}

}  // namespace
}  // namespace emu::test
