// Register transactions under the caller's lock: single writes, block
// writes in bursts, block reads.
#include "monitor/i2c_transfers.h"

#include <gtest/gtest.h>

#include <numeric>

#include "monitor/i2c_registers.h"
#include "tests/monitor/monitor_fixture.h"

namespace usbdisp::test {
namespace {

// Checks register writes, block writes and block reads by the exact order of starts, sends,
// receives and stops they put on the bus. The caller owns the mutex, so the calls run inside
// Locked. Expected sequences for writes are put together from single writes and bursts by two
// helpers. The remaining tests script refusals and failed reads to pin down what is retried, what
// ends a transfer, and what the caller gets to know about it.
constexpr std::uint8_t kDevice = 0xA2;
// The same device with bit 0 set, which marks a read in an I2C address byte.
constexpr std::uint8_t kDeviceRead = 0xA3;

std::vector<std::uint8_t> Pattern(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(0xC0 + i * 7);
  return bytes;
}

// The value and the stop go out as one operation here, whereas a burst ends with a stop of its
// own.
void AppendSingleWrite(std::vector<BusOp>* ops, std::uint8_t reg, std::uint8_t value) {
  ops->insert(ops->end(), {StartOp(kDevice), SendOp(reg), SendStopOp(value)});
}

// The register is sent once; the bytes after it rely on the device moving its own pointer along.
void AppendBurst(std::vector<BusOp>* ops, std::uint8_t reg, const std::uint8_t* bytes, std::size_t length) {
  ops->push_back(StartOp(kDevice));
  ops->push_back(SendOp(reg));
  for (std::size_t i = 0; i < length; ++i) ops->push_back(SendOp(bytes[i]));
  ops->push_back(StopOp());
}

struct Burst {
  std::uint8_t reg;
  std::size_t length;
};

struct BlockShapeCase {
  const char* name;
  std::uint8_t first;
  std::uint16_t count;
  // Their number is the first register modulo 8, but no more than the count.
  std::vector<std::uint8_t> singles;  // registers written one at a time
  std::vector<Burst> bursts;
};

class I2cBlockShapeTest : public ScriptedFixture, public ::testing::WithParamInterface<BlockShapeCase> {};

// Rebuilds the expected traffic from the case and compares it as a whole, so an extra, missing or
// reordered operation fails the test.
TEST_P(I2cBlockShapeTest, SinglesThenBurstsOfEightThenTail) {
  const BlockShapeCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = Pattern(c.count);
  EXPECT_TRUE(Locked([&] { return I2cWriteBlock(Ext(), kDevice, c.first, c.count, bytes.data()); }));

  std::vector<BusOp> expected;
  std::size_t next = 0;
  for (const std::uint8_t reg : c.singles) AppendSingleWrite(&expected, reg, bytes[next++]);
  for (const Burst& burst : c.bursts) {
    AppendBurst(&expected, burst.reg, bytes.data() + next, burst.length);
    next += burst.length;
  }
  // Guards the table itself: if lengths and count disagree, the comparison below would say nothing
  // useful.
  ASSERT_EQ(next, bytes.size()) << "the case must cover every byte";
  EXPECT_EQ(adapter_.Ops(), expected);
}

// From 3 with 20 bytes: 3 modulo 8 gives three single writes to 3, 4 and 5, then bursts of 8 at 6
// and 14 and the last byte at 22. From 252 there are four singles up to 255; the register number
// then wraps and the other six bytes go to 0. From 7 with a count of 2, the count cuts the seven
// singles to two.
INSTANTIATE_TEST_SUITE_P(
    Shapes, I2cBlockShapeTest,
    ::testing::Values(BlockShapeCase{"From3Count20", 3, 20, {3, 4, 5}, {{6, 8}, {14, 8}, {22, 1}}},
                      BlockShapeCase{"From0Count16NoHead", 0, 16, {}, {{0, 8}, {8, 8}}},
                      BlockShapeCase{"From8Count3TailOnly", 8, 3, {}, {{8, 3}}},
                      BlockShapeCase{"From7Count2HeadLongerThanCount", 7, 2, {7, 8}, {}},
                      BlockShapeCase{"From252WrapsPastLastRegister", 252, 10, {252, 253, 254, 255}, {{0, 6}}},
                      BlockShapeCase{"CountZeroSendsNothing", 5, 0, {}, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

using I2cTransfersTest = ScriptedFixture;

TEST_F(I2cTransfersTest, BlockWriteEndsAtBurstRefusedAfterRetryKeepingEarlierBytes) {
  const std::vector<std::uint8_t> bytes = Pattern(14);
  // The two single writes (registers 2 and 3) get their address phases; the
  // first burst's start, recovery and retry are all refused, and the second
  // burst is never tried.
  adapter_.RefuseAddress(kDevice, -1, 2);
  EXPECT_FALSE(Locked([&] { return I2cWriteBlock(Ext(), kDevice, 2, 14, bytes.data()); }));
  std::vector<BusOp> expected;
  AppendSingleWrite(&expected, 2, bytes[0]);
  AppendSingleWrite(&expected, 3, bytes[1]);
  // The refused start, the recovery's start and stop, then the refused retry, which a burst closes
  // with a stop. The 14 bytes would split into 2 singles, 8 and 4, and the last four are never
  // sent.
  expected.insert(expected.end(), {StartOp(kDevice), StartOp(kDevice), StopOp(), StartOp(kDevice), StopOp()});
  EXPECT_EQ(adapter_.Ops(), expected);
}

TEST_F(I2cTransfersTest, BlockWriteBurstSucceedsOnRetry) {
  const std::vector<std::uint8_t> bytes = Pattern(8);
  // The one refusal is spent on the first start, so the recovery's start is already acknowledged
  // and the retry sends the whole burst from its first byte.
  adapter_.RefuseAddress(kDevice, 1);
  EXPECT_TRUE(Locked([&] { return I2cWriteBlock(Ext(), kDevice, 0, 8, bytes.data()); }));
  std::vector<BusOp> expected = {StartOp(kDevice), StartOp(kDevice), StopOp()};
  AppendBurst(&expected, 0, bytes.data(), bytes.size());
  EXPECT_EQ(adapter_.Ops(), expected);
}

// A refused address gets one recovery and one retry. If the retry is refused too, the write fails
// without a final stop, unlike a burst.
TEST_F(I2cTransfersTest, SingleWriteFailsOnlyWhenNoDeviceAnswers) {
  struct Case {
    const char* name;
    int refusals;
    bool written;
    std::vector<BusOp> expected;
  };
  const Case cases[] = {
      {"Acknowledged", 0, true, {StartOp(kDevice), SendOp(0x10), SendStopOp(0x99)}},
      {"RefusedOnce", 1, true,
       {StartOp(kDevice), StartOp(kDevice), StopOp(), StartOp(kDevice), SendOp(0x10), SendStopOp(0x99)}},
      {"NeverAnswers", -1, false, {StartOp(kDevice), StartOp(kDevice), StopOp(), StartOp(kDevice)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one adapter and compare its full operation list, so the list has to be
    // emptied first.
    adapter_.ClearHistory();
    adapter_.RefuseAddress(kDevice, c.refusals);
    EXPECT_EQ(Locked([&] { return I2cWriteRegister(Ext(), kDevice, 0x10, 0x99); }), c.written);
    EXPECT_EQ(adapter_.Ops(), c.expected);
  }
}

// The address phase alone decides the result. A true return means that the device answered, not
// that it took the register or the value.
TEST_F(I2cTransfersTest, SingleWriteIgnoresRefusedDataBytes) {
  adapter_.RefuseDataAfter(0);
  EXPECT_TRUE(Locked([&] { return I2cWriteRegister(Ext(), kDevice, 0x10, 0x99); }));
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), SendOp(0x10), SendStopOp(0x99)}));
}

TEST_F(I2cTransfersTest, BlockReadOfOneByteSendsOneLastReceive) {
  adapter_.SetReceiveBytes({0x42});
  std::uint8_t byte = 0;
  EXPECT_TRUE(Locked([&] { return I2cReadBlock(Ext(), kDevice, 0x20, 1, &byte); }));
  EXPECT_EQ(byte, 0x42);
  // The read turns round with a second start and no stop in between. A single byte goes straight
  // to the last receive.
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), SendOp(0x20), StartOp(kDeviceRead), ReceiveLastOp()}));
}

TEST_F(I2cTransfersTest, BlockReadReceivesInOrderEndingWithLast) {
  const std::vector<std::uint8_t> bytes = Pattern(5);
  adapter_.SetReceiveBytes(bytes);
  std::vector<std::uint8_t> out(5, 0);
  EXPECT_TRUE(Locked([&] { return I2cReadBlock(Ext(), kDevice, 0x30, 5, out.data()); }));
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), SendOp(0x30), StartOp(kDeviceRead), ReceiveOp(),
                                                ReceiveOp(), ReceiveOp(), ReceiveOp(), ReceiveLastOp()}));
}

// Recovery and retry cover the first address phase only. A refused repeated start ends the read at
// once and leaves the bus without a stop.
TEST_F(I2cTransfersTest, BlockReadFailsWithoutStopWhenRepeatedStartRefused) {
  adapter_.RefuseAddress(kDeviceRead, -1);
  std::uint8_t out[4] = {};
  EXPECT_FALSE(Locked([&] { return I2cReadBlock(Ext(), kDevice, 0x30, 4, out); }));
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), SendOp(0x30), StartOp(kDeviceRead)}));
}

// With the first address refused, the read gives up after the same single recovery and retry as a
// write, before the register is sent.
TEST_F(I2cTransfersTest, BlockReadFailsWhenAddressRefusedAfterRetry) {
  adapter_.RefuseAddress(kDevice, -1);
  std::uint8_t out[4] = {};
  EXPECT_FALSE(Locked([&] { return I2cReadBlock(Ext(), kDevice, 0x30, 4, out); }));
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), StartOp(kDevice), StopOp(), StartOp(kDevice)}));
}

// A receive whose data read fails leaves a zero, not what the buffer held.
TEST_F(I2cTransfersTest, BlockReadByteWithFailedDataReadReadsZero) {
  adapter_.SetReceiveBytes({0x11, 0x22, 0x33});
  adapter_.FailDataRead(2);
  std::uint8_t out[3] = {0xEE, 0xEE, 0xEE};
  // The read still returns true, so the caller cannot tell this zero from a real one. The third
  // byte keeps its place because the second had already been received on the bus.
  EXPECT_TRUE(Locked([&] { return I2cReadBlock(Ext(), kDevice, 0x30, 3, out); }));
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x33);
}

TEST_F(I2cTransfersTest, BlockReadRefusesCountsOutsideOneTo256WithoutTraffic) {
  // One byte more than the limit, so the buffer would be large enough even if the oversized count
  // were accepted.
  std::vector<std::uint8_t> out(kI2cMaxReadCount + 1, 0);
  for (const std::uint32_t count : {0u, kI2cMaxReadCount + 1}) {
    SCOPED_TRACE(count);
    EXPECT_FALSE(Locked([&] { return I2cReadBlock(Ext(), kDevice, 0, count, out.data()); }));
  }
  EXPECT_EQ(Bus().TransferCount(), 0u);
}

}  // namespace
}  // namespace usbdisp::test
