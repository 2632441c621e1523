// EDID reads, the stored block and name, the two-second window and the
// monitor lines, against a scripted adapter.
#include "monitor/edid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "monitor/monitor_lines.h"
#include "tests/monitor/edid_blocks.h"
#include "tests/monitor/monitor_fixture.h"

namespace usbdisp::test {
namespace {

constexpr std::uint8_t kCommandEp = 0x03;
// Bit 7 of a USB endpoint address marks the device-to-host direction, so 0x81 is endpoint 1 IN and
// 0x03 is endpoint 3 OUT.
constexpr std::uint8_t kReplyEp = 0x81;
constexpr std::uint16_t kGpioEnable = 0xFC6C;
constexpr std::uint16_t kGpioLevel = 0xFC6D;

// The text should end in a line feed, as the monitor name descriptor of a real block does when the
// name is short.
EdidBytes NamedBlock(const std::string& nameText) {
  EdidBytes block = HeaderOnlyBlock();
  PutDisplayDescriptor(&block, 1, 0xFC, nameText);
  return block;
}

// A 512-byte answer whose first 128 bytes are the block.
std::vector<std::uint8_t> Answer(const EdidBytes& block, std::uint8_t filler = 0x77) {
  std::vector<std::uint8_t> answer(512, filler);
  std::copy(block.begin(), block.end(), answer.begin());
  return answer;
}

// Copies the extension's plain array into a std::array so that whole blocks can be compared with
// ==.
EdidBytes StoredBlock(const DeviceExtension* e) {
  EdidBytes block{};
  std::copy(std::begin(e->EdidBlock), std::end(e->EdidBlock), block.begin());
  return block;
}

NameBytes StoredName(const DeviceExtension* e) {
  NameBytes name{};
  std::copy(std::begin(e->MonitorName), std::end(e->MonitorName), name.begin());
  return name;
}

class EdidTest : public ScriptedFixture {
 protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    // The start values make the line bits visible: 0x01 | 0x22 gives 0x23 for the enable register,
    // and 0xFF & ~0x22 gives 0xDD when the level is lowered.
    adapter_.SetRegister(kGpioEnable, 0x01);
    adapter_.SetRegister(kGpioLevel, 0xFF);
  }
  // QueryEdid is run inside Locked, while the tests call RefreshEdid directly. Keep to this helper
  // when adding queries.
  bool Query(EdidBytes* out) {
    return Locked([&] { return QueryEdid(Ext(), out->data()); });
  }
};

TEST_F(EdidTest, RefreshSendsCommandReadsAnswerAndKeepsBlockAndName) {
  const EdidBytes block = NamedBlock("Test Panel\n");
  adapter_.SetEdidReply(Answer(block));
  EXPECT_TRUE(RefreshEdid(Ext()));

  const std::vector<Packet> packets = BulkPackets(Bus());
  // Other bulk packets, such as the register traffic for the monitor lines, surround the command,
  // so it is searched for by content. The packet right after it must be the 512-byte read.
  const auto edidCommand = std::find(packets.begin(), packets.end(), Packet{kCommandEp, {0x23, 0x00, 0x01, 0x00}});
  ASSERT_NE(edidCommand, packets.end());
  ASSERT_NE(edidCommand + 1, packets.end());
  EXPECT_EQ((edidCommand + 1)->endpoint, kReplyEp);
  EXPECT_EQ((edidCommand + 1)->bytes.size(), 512u);
  EXPECT_EQ(StoredBlock(Ext()), block);
  EXPECT_EQ(StoredName(Ext()), NameOf("Test Panel"));
  // A tick of zero means that no valid copy is stored, so a successful read must leave another
  // value.
  EXPECT_NE(Ext()->EdidReadTick, 0u);
  // The count rests at 1 when no request is running; a different value would mean an unbalanced
  // acquire or release.
  EXPECT_EQ(Ext()->OutstandingIo, 1);
}

// Raised before the read (enable 0x01 | 0x22, level kept | 0x22), lowered after
// (level & ~0x22).
TEST_F(EdidTest, LinesRaisedAroundReadUnlessHeld) {
  // A failed read must still lower the lines, so its writes equal those of a good one. When the
  // lines are already held, the refresh must leave them alone and write nothing.
  struct Case {
    const char* name;
    bool held;
    bool answer;
    std::vector<RegisterWrite> expected;
  };
  const std::vector<RegisterWrite> aroundRead = {
      {kGpioEnable, 0x23}, {kGpioLevel, 0xFF}, {kGpioEnable, 0x23}, {kGpioLevel, 0xDD}};
  const Case cases[] = {
      {"NotHeld", false, true, aroundRead},
      {"NotHeldFailedRead", false, false, aroundRead},
      {"Held", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.ClearHistory();
    // The previous case ends with the level at 0xDD, so both registers go back to their start
    // values before each run.
    adapter_.SetRegister(kGpioEnable, 0x01);
    adapter_.SetRegister(kGpioLevel, 0xFF);
    // An empty reply makes the read fail, which is why the answer flag is also the expected return
    // value.
    adapter_.SetEdidReply(c.answer ? Answer(NamedBlock("X\n")) : std::vector<std::uint8_t>{});
    Ext()->MonitorLinesHeld = c.held;
    EXPECT_EQ(RefreshEdid(Ext()), c.answer);
    EXPECT_EQ(adapter_.Writes(), c.expected);
  }
}

TEST_F(EdidTest, RaiseAndLowerWriteTheMonitorLineBits) {
  RaiseMonitorLines(Ext());
  // Lowering writes the enable register again with 0x23: the lines stay enabled and just their
  // level bits are cleared.
  LowerMonitorLines(Ext());
  EXPECT_EQ(adapter_.Writes(), (std::vector<RegisterWrite>{
                                   {kGpioEnable, 0x23}, {kGpioLevel, 0xFF}, {kGpioEnable, 0x23}, {kGpioLevel, 0xDD}}));
}

// The refresh clears the block before it reads but replaces the name after a good read, so a
// failure leaves a zero block beside the old name.
TEST_F(EdidTest, FailedRefreshLeavesZeroBlockAndPreviousName) {
  adapter_.SetEdidReply(Answer(NamedBlock("Old Name\n")));
  ASSERT_TRUE(RefreshEdid(Ext()));
  adapter_.SetEdidReply({});
  EXPECT_FALSE(RefreshEdid(Ext()));
  EXPECT_EQ(StoredBlock(Ext()), EdidBytes{});
  EXPECT_EQ(StoredName(Ext()), NameOf("Old Name"));
  EXPECT_EQ(Ext()->OutstandingIo, 1);
}

TEST_F(EdidTest, AnswerWithoutHeaderIsKeptWithDefaultName) {
  // A full-length answer counts as a successful read whatever it contains; the missing header
  // affects the name alone. The 0x5A fill proves that the zeros in the output were really copied
  // there.
  adapter_.SetEdidReply(std::vector<std::uint8_t>(512, 0));
  EdidBytes out{};
  out.fill(0x5A);
  EXPECT_TRUE(Query(&out));
  EXPECT_EQ(out, EdidBytes{});
  EXPECT_EQ(StoredName(Ext()), NameOf("UnKnown Monitor"));
}

// The answer buffer is zeroed before each read: a short answer after a full
// one leaves zeros behind it, not the earlier answer's bytes.
TEST_F(EdidTest, ShortAnswerNeverShowsAnEarlierAnswer) {
  EdidBytes first{};
  first.fill(0xA5);
  adapter_.SetEdidReply(Answer(first, 0xA5));
  ASSERT_TRUE(RefreshEdid(Ext()));
  // A short answer is a failed read: the block is cleared, not half new.
  const std::vector<std::uint8_t> shortAnswer(64, 0x3C);
  adapter_.SetEdidReply(shortAnswer);
  EXPECT_FALSE(RefreshEdid(Ext()));
  EXPECT_EQ(StoredBlock(Ext()), EdidBytes{});
  // The tick is cleared along with the block, so the zeros can't be served as a recent copy.
  EXPECT_EQ(Ext()->EdidReadTick, 0u);
}

TEST_F(EdidTest, QueryServesYoungCopyWithoutTrafficThenRereadsAfterWindow) {
  // Platform time runs ten times as fast, so the waits of seconds below take a fraction of that.
  plat::host::SetClockScale(10.0);
  adapter_.SetEdidReply(Answer(NamedBlock("First\n")));
  ASSERT_TRUE(RefreshEdid(Ext()));
  const std::int64_t readTime = plat::host::Now100ns();
  adapter_.SetEdidReply(Answer(NamedBlock("Second\n")));

  // 1.5 s later: the stored copy, no USB traffic.
  ASSERT_TRUE(WaitForPlatformTime(readTime + 15 * plat::kHundredNsPerSecond / 10));
  // Clears the refresh's own transfers, so that a count of zero speaks for the query alone.
  Bus().ClearTransfers();
  EdidBytes out{};
  EXPECT_TRUE(Query(&out));
  EXPECT_EQ(Bus().TransferCount(), 0u);
  EXPECT_EQ(out, NamedBlock("First\n"));

  // 2.5 s after the read: the device is asked again.
  ASSERT_TRUE(WaitForPlatformTime(readTime + 25 * plat::kHundredNsPerSecond / 10));
  EXPECT_TRUE(Query(&out));
  // One command came from the refresh and one from this query; the query at 1.5 s added none.
  EXPECT_EQ(adapter_.EdidCommands(), 2);
  EXPECT_EQ(out, NamedBlock("Second\n"));
  EXPECT_EQ(StoredName(Ext()), NameOf("Second"));
}

// The age of the copy is looked at before the device state, so a stopped device can still answer
// from memory.
TEST_F(EdidTest, YoungCopyServedEvenWhenNotWorking) {
  adapter_.SetEdidReply(Answer(NamedBlock("Kept\n")));
  ASSERT_TRUE(RefreshEdid(Ext()));
  device_->SetState(Stopped);
  Bus().ClearTransfers();
  EdidBytes out{};
  EXPECT_TRUE(Query(&out));
  EXPECT_EQ(out, NamedBlock("Kept\n"));
  EXPECT_EQ(Bus().TransferCount(), 0u);
  device_->SetState(Working);
}

// With nothing stored the query would need the device, and the state check turns it away before
// any transfer. The I/O count must return to 1 on this path as well.
TEST_F(EdidTest, QueryWithoutYoungCopyFailsWhenNotWorking) {
  device_->SetState(Stopped);
  EdidBytes out{};
  EXPECT_FALSE(Query(&out));
  EXPECT_EQ(Bus().TransferCount(), 0u);
  EXPECT_EQ(Ext()->OutstandingIo, 1);
  device_->SetState(Working);
}

// Before any successful read the zero block is not a young copy, even in
// the first two seconds of the system's life.
TEST_F(EdidTest, QueryBeforeAnyReadGoesToDevice) {
  adapter_.SetEdidReply(Answer(NamedBlock("Fresh\n")));
  // Sets the no-copy mark explicitly, so the test does not depend on what the fixture did before.
  Ext()->EdidReadTick = 0;
  EdidBytes out{};
  EXPECT_TRUE(Query(&out));
  EXPECT_EQ(adapter_.EdidCommands(), 1);
  EXPECT_EQ(out, NamedBlock("Fresh\n"));
}

// A refresh that zeroed the block and then failed leaves nothing young.
TEST_F(EdidTest, QueryAfterFailedRefreshGoesToDevice) {
  adapter_.SetEdidReply(Answer(NamedBlock("Before\n")));
  ASSERT_TRUE(RefreshEdid(Ext()));
  adapter_.SetEdidReply({});
  ASSERT_FALSE(RefreshEdid(Ext()));
  adapter_.SetEdidReply(Answer(NamedBlock("After\n")));
  EdidBytes out{};
  EXPECT_TRUE(Query(&out));
  EXPECT_EQ(out, NamedBlock("After\n"));
}

// Unlike a refresh, a query does not clear the stored block first. On failure the block, name,
// tick and the caller's buffer all stay as they were.
TEST_F(EdidTest, FailedQueryKeepsStoredDataAndOutput) {
  adapter_.SetEdidReply(Answer(NamedBlock("Stored\n")));
  ASSERT_TRUE(RefreshEdid(Ext()));
  const std::uint64_t readTick = Ext()->EdidReadTick;
  // 21 / 10 gives 2.1 s, just past the window, so the query has to go to the device and meets the
  // empty reply.
  ASSERT_TRUE(WaitForPlatformTime(plat::host::Now100ns() + 21 * plat::kHundredNsPerSecond / 10));
  adapter_.SetEdidReply({});
  EdidBytes out{};
  out.fill(0x5A);
  EXPECT_FALSE(Query(&out));
  EdidBytes untouched{};
  untouched.fill(0x5A);
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(StoredBlock(Ext()), NamedBlock("Stored\n"));
  EXPECT_EQ(StoredName(Ext()), NameOf("Stored"));
  // Keeping the old tick means the stored copy stays out of date, so a failed query does not make
  // it look recent.
  EXPECT_EQ(Ext()->EdidReadTick, readTick);
  EXPECT_EQ(Ext()->OutstandingIo, 1);
}

}  // namespace
}  // namespace usbdisp::test
