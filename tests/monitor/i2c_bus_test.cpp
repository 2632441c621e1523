// The I2C bus primitives against a scripted controller.
#include "monitor/i2c_bus.h"

#include <gtest/gtest.h>

#include "monitor/i2c_registers.h"
#include "tests/monitor/monitor_fixture.h"

namespace usbdisp::test {
namespace {

// Checks the bus primitives at two levels. The first tests compare the exact bulk packets of init,
// address phase and receive; the later ones script busy, refused or failed reads and compare the
// result with the number of status and data reads and the bus operations seen. The script must be
// set before the call, and each primitive runs inside Locked.
constexpr std::uint8_t kCommandEp = 0x03;
constexpr std::uint8_t kReplyEp = 0x81;
constexpr std::uint8_t kDevice = 0xA2;

using I2cBusTest = ScriptedFixture;

// A register write packet carries the address high byte first and then the value, so FC E0 57 puts
// 0x57 into register 0xFCE0.
TEST_F(I2cBusTest, InitProgramsDividerAndEnableInOrder) {
  EXPECT_TRUE(Locked([&] { return I2cInit(Ext()); }));
  const std::vector<Packet> expected = {
      {kCommandEp, {0x02, 0x00, 0x01, 0xFC, 0xE0, 0x57}},
      {kCommandEp, {0x02, 0x00, 0x01, 0xFC, 0xE1, 0x02}},
      {kCommandEp, {0x02, 0x00, 0x01, 0xFC, 0xE2, 0x80}},
  };
  EXPECT_EQ(BulkPackets(Bus()), expected);
}

// The device address goes into 0xFCE3 before command 0x90 goes into 0xFCE4. Status is then read
// from 0xFCE4 too; a read request carries the address low byte first, as E4 FC. A status of 0 ends
// the phase after one read.
TEST_F(I2cBusTest, AddressPhaseIsDataCommandAndOneStatusRoundTrip) {
  EXPECT_TRUE(Locked([&] { return I2cStart(Ext(), kDevice); }));
  const std::vector<Packet> expected = {
      {kCommandEp, {0x02, 0x00, 0x01, 0xFC, 0xE3, kDevice}},
      {kCommandEp, {0x02, 0x00, 0x01, 0xFC, 0xE4, 0x90}},
      {kCommandEp, {0x05, 0xE4, 0xFC}},
      {kReplyEp, {0x00}},
  };
  EXPECT_EQ(BulkPackets(Bus()), expected);
}

// The data register may be fetched only after the status read has shown the transfer complete, so
// the 0xFCE3 read has to come last.
TEST_F(I2cBusTest, ReceiveReadsDataRegisterAfterStatus) {
  adapter_.SetReceiveBytes({0x3C});
  std::uint8_t byte = 0;
  EXPECT_TRUE(Locked([&] { return I2cReceive(Ext(), kI2cCmdReceiveNackStop, &byte); }));
  EXPECT_EQ(byte, 0x3C);
  const std::vector<Packet> expected = {
      {kCommandEp, {0x02, 0x00, 0x01, 0xFC, 0xE4, 0x68}},
      {kCommandEp, {0x05, 0xE4, 0xFC}},
      {kReplyEp, {0x00}},
      {kCommandEp, {0x05, 0xE3, 0xFC}},
      {kReplyEp, {0x3C}},
  };
  EXPECT_EQ(BulkPackets(Bus()), expected);
}

struct PollCase {
  const char* name;
  int busyReads;
  int noAcknowledgeReads;  // -1: the acknowledge never comes
  bool refused;
  bool expected;
  // Counts the first status read as well as the rereads.
  int expectedStatusReads;
};

class I2cPollTest : public ScriptedFixture, public ::testing::WithParamInterface<PollCase> {};

TEST_P(I2cPollTest, AcknowledgedTransmitPollsWithinLimits) {
  const PollCase& c = GetParam();
  adapter_.SetBusyReads(c.busyReads);
  adapter_.SetNoAcknowledgeReads(c.noAcknowledgeReads);
  if (c.refused) adapter_.RefuseAddress(kDevice, -1);
  EXPECT_EQ(Locked([&] { return I2cStart(Ext(), kDevice); }), c.expected);
  EXPECT_EQ(adapter_.StatusReads(), c.expectedStatusReads);
  // Polling repeats the status read only. However long it lasts, the start command is issued once.
  EXPECT_EQ(adapter_.Ops(), std::vector<BusOp>{StartOp(kDevice)});
}

// Busy and missing acknowledge have separate limits, 10 and 100 rereads. Ten busy answers plus the
// final one make 11 reads and succeed; an eleventh busy answer uses up the same 11 reads and
// fails. In the mixed case 4 busy, 2 unacknowledged and 1 good answer make 7.
INSTANTIATE_TEST_SUITE_P(
    Status, I2cPollTest,
    ::testing::Values(PollCase{"AcknowledgedAtOnce", 0, -1, false, true, 1},
                      PollCase{"BusyForTenRereads", 10, -1, false, true, 11},
                      PollCase{"BusyBeyondTenRereadsFails", 11, -1, false, false, 11},
                      PollCase{"NoAcknowledgeClearsOnThirdReread", 0, 3, true, true, 4},
                      PollCase{"NoAcknowledgeClearsOnLastReread", 0, 100, true, true, 101},
                      PollCase{"NoAcknowledgeForAllRereadsFails", 0, -1, true, false, 101},
                      PollCase{"BusyThenNoAcknowledgeClears", 4, 2, true, true, 7}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A status read that fails on the USB side ends the phase at once: nothing
// is decided from a byte that never arrived.
struct FailedReadCase {
  const char* name;
  int busyReads;
  bool refused;
  // Counted from 1. It is also the expected number of status reads, since polling must stop there.
  int failingRead;
};

class I2cFailedStatusTest : public ScriptedFixture, public ::testing::WithParamInterface<FailedReadCase> {};

TEST_P(I2cFailedStatusTest, StartFailsAtTheFailedRead) {
  const FailedReadCase& c = GetParam();
  adapter_.SetBusyReads(c.busyReads);
  if (c.refused) adapter_.RefuseAddress(kDevice, -1);
  adapter_.FailStatusRead(c.failingRead);
  EXPECT_FALSE(Locked([&] { return I2cStart(Ext(), kDevice); }));
  EXPECT_EQ(adapter_.StatusReads(), c.failingRead);
  // One failed status read fails the phase but does not mark the device as gone.
  EXPECT_FALSE(Ext()->DeviceGone);
}

INSTANTIATE_TEST_SUITE_P(Reads, I2cFailedStatusTest,
                         ::testing::Values(FailedReadCase{"FirstRead", 0, false, 1},
                                           FailedReadCase{"WhileBusy", 5, false, 3},
                                           FailedReadCase{"WhileWaitingForAcknowledge", 0, true, 5}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(I2cBusTest, ReceiveWithFailedStatusReadFetchesNothing) {
  adapter_.SetReceiveBytes({0x3C});
  adapter_.FailStatusRead(1);
  // A nonzero start value shows that a failed receive leaves the caller's byte untouched.
  std::uint8_t byte = 0x5A;
  EXPECT_FALSE(Locked([&] { return I2cReceive(Ext(), kI2cCmdReceiveAck, &byte); }));
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(adapter_.DataReads(), 0);
}

TEST_F(I2cBusTest, ReceiveWithFailedDataReadLeavesOutputAlone) {
  adapter_.SetReceiveBytes({0x3C});
  adapter_.FailDataRead(1);
  std::uint8_t byte = 0x5A;
  EXPECT_FALSE(Locked([&] { return I2cReceive(Ext(), kI2cCmdReceiveAck, &byte); }));
  EXPECT_EQ(byte, 0x5A);
  // The failed attempt is counted, so 1 means that the data read was tried and not repeated.
  EXPECT_EQ(adapter_.DataReads(), 1);
}

TEST_F(I2cBusTest, ReceiveStaysBusyTooLongFails) {
  // One more busy answer than the ten rereads allow, the same limit as in the address phase.
  adapter_.SetBusyReads(11);
  std::uint8_t byte = 0x5A;
  EXPECT_FALSE(Locked([&] { return I2cReceive(Ext(), kI2cCmdReceiveAck, &byte); }));
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(adapter_.StatusReads(), 11);
  EXPECT_EQ(adapter_.DataReads(), 0);
}

// Recovery is a start followed by a stop, and it reports success even if the start is refused,
// stays busy or cannot be checked. A true result therefore does not say that the device answered.
TEST_F(I2cBusTest, RecoverSendsStopWhateverTheStatus) {
  struct Case {
    const char* name;
    bool refused;
    int busyReads;
    bool failStatus;
  };
  const Case cases[] = {
      {"Acknowledged", false, 0, false},
      {"Refused", true, 0, false},
      {"StaysBusy", false, 20, false},
      {"StatusReadFails", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.ClearHistory();
    // Refusal and busy count are set in each pass, so a case does not depend on the one before it.
    // A count of 0 refuses nothing and -1 refuses without end.
    adapter_.RefuseAddress(kDevice, c.refused ? -1 : 0);
    adapter_.SetBusyReads(c.busyReads);
    if (c.failStatus) adapter_.FailStatusRead(1);
    EXPECT_TRUE(Locked([&] { return I2cRecover(Ext(), kDevice); }));
    EXPECT_EQ(adapter_.Ops(), (std::vector<BusOp>{StartOp(kDevice), StopOp()}));
  }
}

}  // namespace
}  // namespace usbdisp::test
