// Self-locking I2C transactions: raw command read and write, companion probe.
#include "monitor/i2c_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "monitor/edid.h"
#include "tests/monitor/monitor_fixture.h"

namespace usbdisp::test {
namespace {

// Checks the transactions that take the device mutex themselves, so the tests call them without
// Locked. Each one programs the controller with the three init writes and then runs its bus
// sequence, which is compared operation by operation, including whether a stop ends it. The
// parameterized tests at the end run all of them and the EDID refresh through the same two
// refusals: a device that is not working and a mutex that stays busy.
constexpr std::uint8_t kDevice = 0xA2;
constexpr std::uint8_t kCompanion = 0xB6;

// The register writes that open a transaction, in order. Tests compare them separately because Ops
// shows bus operations and leaves these out.
const std::vector<RegisterWrite> kInitWrites = {{0xFCE0, 0x57}, {0xFCE1, 0x02}, {0xFCE2, 0x80}};

std::vector<std::uint8_t> Pattern(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // 13 is odd, so up to 256 values are all different and a lost or swapped byte shows.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return bytes;
}

std::vector<RegisterWrite> FirstWrites(const std::vector<RegisterWrite>& writes, std::size_t count) {
  // The count is capped at what was recorded, so a short trace gives a failed comparison instead
  // of a read past the end.
  return {writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(std::min(count, writes.size()))};
}

using I2cCommandsTest = ScriptedFixture;

struct CommandReadCase {
  const char* name;
  std::uint8_t countByte;
  // Differs from countByte when that is 0, which asks for 256 bytes.
  std::size_t expectedBytes;
};

class I2cCommandReadTest : public ScriptedFixture, public ::testing::WithParamInterface<CommandReadCase> {};

TEST_P(I2cCommandReadTest, ReceivesCountBytesRightAfterHeader) {
  const CommandReadCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = Pattern(c.expectedBytes);
  adapter_.SetReceiveBytes(bytes);
  const std::uint8_t header[4] = {kDevice, 0x07, 0x08, c.countByte};
  // Longer than the largest read, so that even after 256 bytes there is a filler byte left to
  // check.
  std::vector<std::uint8_t> out(300, 0xEE);
  EXPECT_TRUE(I2cCommandRead(Ext(), header, out.data()));

  EXPECT_EQ(FirstWrites(adapter_.Writes(), 3), kInitWrites);
  // The count byte is not just a parameter: it also goes out on the bus as the third byte after
  // the address.
  std::vector<BusOp> expected = {StartOp(kDevice), SendOp(0x07), SendOp(0x08), SendOp(c.countByte)};
  // Gives one plain receive fewer than the count, as the final byte needs the last-receive
  // command. For a count of 1 the loop adds nothing.
  for (std::size_t i = 0; i + 1 < c.expectedBytes; ++i) expected.push_back(ReceiveOp());
  expected.push_back(ReceiveLastOp());
  EXPECT_EQ(adapter_.Ops(), expected);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.expectedBytes)), bytes);
  EXPECT_EQ(out[c.expectedBytes], 0xEE) << "nothing written past the count";
  EXPECT_EQ(I2cCommandReadLength(header), c.expectedBytes);
}

INSTANTIATE_TEST_SUITE_P(Counts, I2cCommandReadTest,
                         ::testing::Values(CommandReadCase{"CountFive", 5, 5}, CommandReadCase{"CountOne", 1, 1},
                                           CommandReadCase{"CountZeroMeans256", 0, 256}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A request for address 0xB2 goes out to 0xF2, while the caller's header still says 0xB2.
TEST_F(I2cCommandsTest, CommandReadRedirectsB2ToF2) {
  const std::uint8_t header[4] = {0xB2, 0x01, 0x02, 1};
  std::uint8_t out = 0;
  EXPECT_TRUE(I2cCommandRead(Ext(), header, &out));
  ASSERT_FALSE(adapter_.Ops().empty());
  EXPECT_EQ(adapter_.Ops().front(), StartOp(0xF2));
}

// A buffered request hands in one buffer holding the header and receiving
// the bytes.
TEST_F(I2cCommandsTest, CommandReadWithHeaderInOutputBuffer) {
  const std::vector<std::uint8_t> bytes = Pattern(6);
  adapter_.SetReceiveBytes(bytes);
  // The received bytes overwrite the header, so the count must be taken before the first one is
  // stored. Here the fourth received byte is 40 and replaces the count of 6; a loop that looked at
  // the buffer again would run on towards 40.
  std::vector<std::uint8_t> buffer = {kDevice, 0x03, 0x04, 6, 0, 0};
  EXPECT_TRUE(I2cCommandRead(Ext(), buffer.data(), buffer.data()));
  EXPECT_EQ(buffer, bytes);
  // The fourth write is the first after init and must carry the address as it was in the header.
  EXPECT_EQ(FirstWrites(adapter_.Writes(), 4).back(), (RegisterWrite{0xFCE3, kDevice}));
}

TEST_F(I2cCommandsTest, CommandReadEndsWithoutStopAtRefusedHeaderByte) {
  // The first byte after the address is accepted and the second refused, so the count byte is
  // never sent.
  adapter_.RefuseDataAfter(1);
  const std::uint8_t header[4] = {kDevice, 0x01, 0x02, 4};
  std::uint8_t out[4] = {};
  EXPECT_FALSE(I2cCommandRead(Ext(), header, out));
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), SendOp(0x01), SendOp(0x02)}));
}

TEST_F(I2cCommandsTest, CommandReadFailsAtFailedReceive) {
  adapter_.SetReceiveBytes(Pattern(4));
  // The second of four data reads fails and ends the command, so the count stays at 2.
  // I2cReadBlock differs here: it stores a zero and goes on.
  adapter_.FailDataRead(2);
  const std::uint8_t header[4] = {kDevice, 0x01, 0x02, 4};
  std::uint8_t out[4] = {};
  EXPECT_FALSE(I2cCommandRead(Ext(), header, out));
  EXPECT_EQ(adapter_.DataReads(), 2);
}

// The shortest command is four bytes, the address and three more. A shorter one is turned down
// before even the init writes.
TEST_F(I2cCommandsTest, CommandWriteOfThreeBytesIsRefusedWithoutTraffic) {
  const std::uint8_t bytes[3] = {kDevice, 1, 2};
  EXPECT_FALSE(I2cCommandWrite(Ext(), bytes, 3));
  EXPECT_EQ(Bus().TransferCount(), 0u);
}

TEST_F(I2cCommandsTest, CommandWriteOfFourBytesSendsStopAndWaits21ms) {
  const std::uint8_t bytes[4] = {kDevice, 0x11, 0x22, 0x33};
  const std::int64_t before = plat::host::Now100ns();
  EXPECT_TRUE(I2cCommandWrite(Ext(), bytes, 4));
  const std::int64_t elapsed = plat::host::Now100ns() - before;
  EXPECT_EQ(FirstWrites(adapter_.Writes(), 3), kInitWrites);
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), SendOp(0x11), SendOp(0x22), SendOp(0x33), StopOp()}));
  // A lower bound only, as a sleep may last longer than asked. The clock counts units of 100 ns,
  // so 21 ms is 210,000 of them.
  EXPECT_GE(elapsed, 21 * plat::kHundredNsPerMillisecond);
}

TEST_F(I2cCommandsTest, CommandWriteSendsEveryFurtherByte) {
  const std::uint8_t bytes[6] = {kDevice, 1, 2, 3, 4, 5};
  EXPECT_TRUE(I2cCommandWrite(Ext(), bytes, 6));
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), SendOp(1), SendOp(2), SendOp(3), SendOp(4),
                                                SendOp(5), StopOp()}));
}

TEST_F(I2cCommandsTest, CommandWriteRefusedInDataStops) {
  // Bytes 1 to 4 are accepted and 5 is refused. That lies beyond the four header bytes, so the
  // command fails but still sends its stop.
  adapter_.RefuseDataAfter(4);
  const std::uint8_t bytes[6] = {kDevice, 1, 2, 3, 4, 5};
  EXPECT_FALSE(I2cCommandWrite(Ext(), bytes, 6));
  EXPECT_EQ(adapter_.Ops(),
            (std::vector<BusOp>{StartOp(kDevice), SendOp(1), SendOp(2), SendOp(3), SendOp(4), SendOp(5), StopOp()}));
}

// A refusal within the first four bytes ends the command at once and leaves the bus without a
// stop, unlike a refusal in the bytes that follow.
TEST_F(I2cCommandsTest, CommandWriteRefusedInHeaderEndsWithoutStop) {
  adapter_.RefuseAddress(kDevice, -1);
  const std::uint8_t bytes[5] = {kDevice, 1, 2, 3, 4};
  EXPECT_FALSE(I2cCommandWrite(Ext(), bytes, 5));
  EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice)}));
}

// The answer comes from the acknowledge of the address alone. Five register writes are the whole
// probe: three for init, then address and start command.
TEST_F(I2cCommandsTest, ProbeIsOneAddressPhaseWithoutStop) {
  struct Case {
    const char* name;
    bool present;
  };
  for (const Case& c : {Case{"Present", true}, Case{"Absent", false}}) {
    SCOPED_TRACE(c.name);
    adapter_.ClearHistory();
    adapter_.RefuseAddress(kCompanion, c.present ? 0 : -1);
    EXPECT_EQ(ProbeCompanionDevice(Ext()), c.present);
    EXPECT_EQ(adapter_.Writes(), (std::vector<RegisterWrite>{kInitWrites[0], kInitWrites[1], kInitWrites[2],
                                                             {0xFCE3, kCompanion}, {0xFCE4, 0x90}}));
  }
}

TEST_F(I2cCommandsTest, ProbeAnsweredOnTenthTry) {
  // Nine refusals use up nine probes. A probe does not retry by itself, so repeating it is up to
  // the caller, and ten calls make exactly ten starts.
  adapter_.RefuseAddress(kCompanion, 9);
  int tries = 0;
  bool answered = false;
  while (!answered && tries < 10) {
    answered = ProbeCompanionDevice(Ext());
    ++tries;
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(tries, 10);
  EXPECT_EQ(adapter_.Ops(), std::vector<BusOp>(10, StartOp(kCompanion)));
  // Back at its idle value of 1, so neither a refused nor an answered probe keeps its count.
  EXPECT_EQ(Ext()->OutstandingIo, 1);
}

// The self-locking transactions and the EDID refresh, as one table.
struct LockingCase {
  const char* name;
  // Runs one transaction with fixed, valid arguments, so a false result comes from the state or
  // the mutex and not from the input.
  std::function<bool(DeviceExtension*)> run;
};

std::vector<LockingCase> LockingCases() {
  return {
      {"CommandRead",
       [](DeviceExtension* e) {
         static const std::uint8_t header[4] = {kDevice, 1, 2, 3};
         // Three bytes, matching the count in the header's last byte.
         std::uint8_t out[3];
         return I2cCommandRead(e, header, out);
       }},
      {"CommandWrite",
       [](DeviceExtension* e) {
         static const std::uint8_t bytes[4] = {kDevice, 1, 2, 3};
         return I2cCommandWrite(e, bytes, 4);
       }},
      {"Probe", [](DeviceExtension* e) { return ProbeCompanionDevice(e); }},
      {"RefreshEdid", [](DeviceExtension* e) { return RefreshEdid(e); }},
  };
}

class LockingTest : public ScriptedFixture, public ::testing::WithParamInterface<LockingCase> {};

TEST_P(LockingTest, RefusedWithoutTrafficWhenNotWorking) {
  for (const DeviceStateValue state : {NotStarted, Stopped, PendingStop, PendingRemove, SurpriseRemoved, Removed}) {
    SCOPED_TRACE(state);
    device_->SetState(state);
    EXPECT_FALSE(GetParam().run(Ext()));
  }
  device_->SetState(Working);
  // Checked once after the loop, so it covers all six states together.
  EXPECT_EQ(Bus().TransferCount(), 0u);
  EXPECT_EQ(Ext()->OutstandingIo, 1);
}

TEST_P(LockingTest, GivesUpAfterTwoSecondsOfBusyMutex) {
  MutexHolder holder(&Ext()->DeviceMutex);
  // Without the mutex really held elsewhere, the call would go through and the wait would prove
  // nothing.
  ASSERT_TRUE(holder.Holding());
  const std::int64_t before = plat::host::Now100ns();
  EXPECT_FALSE(GetParam().run(Ext()));
  const std::int64_t waited = plat::host::Now100ns() - before;
  // The wait is bounded, unlike the endless one in the emulator fixture. After it the call must
  // fail without touching the bus and give back its count.
  EXPECT_GE(waited, 2 * plat::kHundredNsPerSecond);
  EXPECT_EQ(Bus().TransferCount(), 0u);
  EXPECT_EQ(Ext()->OutstandingIo, 1);
}

INSTANTIATE_TEST_SUITE_P(Transactions, LockingTest, ::testing::ValuesIn(LockingCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace usbdisp::test
