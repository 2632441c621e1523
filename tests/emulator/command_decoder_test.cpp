// Command-endpoint packets, one opcode at a time, with the byte images the
// host sends; and the malformed packets the adapter must count and ignore.
#include <algorithm>

#include "tests/emulator/emulator_test_support.h"

namespace emu::test {
namespace {

// Sends raw command packets to an emulated adapter and checks what they leave behind: registers,
// tables, configuration words, queued replies, event texts and fault counters. A packet goes in
// through Command, an answer comes out through Reply or BulkIn, and the rest is read with the
// adapter's inspection methods. The fixture gives every test a new adapter, so the expected counts
// are totals for that test. Bad packets run through one table-driven test with an adapter of its
// own; their transfers still succeed, so the fault shows only in counters and events.
class CommandPipe : public ::testing::Test {
 protected:
  uint64_t Errors() const { return adapter.GetCounters().protocolErrors; }
  // This method hides the enum of the same name inside the fixture, so the parameter has to say
  // emu::Fault. Fault::X still works in the tests because a name before :: is looked up among
  // types and namespaces only.
  uint64_t Fault(emu::Fault f) const { return adapter.GetCounters().faults[static_cast<size_t>(f)]; }
  Adapter adapter;
};

TEST_F(CommandPipe, RegisterWritePacketSetsTheRegister) {
  EXPECT_EQ(Command(adapter, {0x02, 0x00, 0x01, 0xFC, 0x6A, 0x0A}).status, BulkStatus::Ok);
  EXPECT_EQ(adapter.Register(0xFC6A), 0x0A);
  EXPECT_EQ(adapter.TakeEvents(), std::vector<std::string>{"write 0xFC6A = 0x0A"});
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(CommandPipe, RegisterReadQueuesOneByteReply) {
  WriteReg(adapter, 0xFC6C, 0x01);
  // The read packet gives the address low byte first (6C FC), while the write packet gives it high
  // byte first (FC 6A).
  Command(adapter, {0x05, 0x6C, 0xFC});
  EXPECT_EQ(Reply(adapter), Bytes{0x01});
  // Nothing more is queued: the next IN finds no data.
  uint8_t byte = 0;
  EXPECT_EQ(adapter.BulkIn(kReplyPipe, &byte, 1).status, BulkStatus::NoData);
}

TEST_F(CommandPipe, RegisterWindowEdgesAreReadableAndOutsideCounts) {
  WriteReg(adapter, 0xFB00, 0x11);
  WriteReg(adapter, 0xFCFF, 0x22);
  EXPECT_EQ(ReadReg(adapter, 0xFB00), 0x11);
  EXPECT_EQ(ReadReg(adapter, 0xFCFF), 0x22);
  EXPECT_EQ(Errors(), 0u);
  WriteReg(adapter, 0xFD00, 0x33);
  WriteReg(adapter, 0xFAFF, 0x44);
  EXPECT_EQ(ReadReg(adapter, 0xFD00), 0x00);
  // Two writes and one read fell outside 0xFB00..0xFCFF. The count is checked before Register()
  // looks at 0xFD00, so that call has no part in it.
  EXPECT_EQ(Fault(Fault::RegisterOutOfRange), 3u);
  EXPECT_EQ(adapter.Register(0xFD00), 0x00);
}

TEST_F(CommandPipe, RegisterBlockWritesPairsInOrderOnPageFC) {
  // The clock block of the 1024x768 60 Hz mode.
  Command(adapter, {0x04, 0x0C, 0x00, 0xF3, 0x0C, 0xF4, 0x0D, 0xF6, 0x01, 0xF7, 0x05, 0xF5, 0x00, 0x4B, 0x07});
  // Count 0x000C is 12 data bytes, six pairs of a low address byte and a value. The page 0xFC is
  // implied, so F3 0C sets 0xFCF3.
  EXPECT_EQ(adapter.Register(0xFCF3), 0x0C);
  EXPECT_EQ(adapter.Register(0xFCF4), 0x0D);
  EXPECT_EQ(adapter.Register(0xFCF6), 0x01);
  EXPECT_EQ(adapter.Register(0xFCF7), 0x05);
  EXPECT_EQ(adapter.Register(0xFC4B), 0x07);
  EXPECT_EQ(adapter.TakeEvents(),
            std::vector<std::string>{"register block: 0xFCF3 = 0x0C, 0xFCF4 = 0x0D, 0xFCF6 = 0x01, "
                                     "0xFCF7 = 0x05, 0xFCF5 = 0x00, 0xFC4B = 0x07"});
  // A register listed twice ends with its last value (the pulse of 0xFC28).
  Command(adapter, BlockPacket({{0x28, 0x01}, {0x28, 0x00}}));
  EXPECT_EQ(adapter.Register(0xFC28), 0x00);
}

TEST_F(CommandPipe, RegisterBlockCountIsSixteenBitLittleEndian) {
  // 130 pairs: 260 data bytes, count bytes 04 01.
  Bytes p{0x04, 0x04, 0x01};
  // 260 is 0x0104. A decoder that took only the first count byte would expect 4 data bytes here.
  for (int i = 0; i < 130; ++i) {
    p.push_back(0x80);
    p.push_back(static_cast<uint8_t>(i));
  }
  Command(adapter, p);
  // All pairs write 0xFC80, so the last value, 129, shows that the block was applied to its end.
  EXPECT_EQ(adapter.Register(0xFC80), 129);
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(CommandPipe, PinControlTableFilledThroughIndexAndData) {
  Bytes p{0x04, 0x28, 0x00};
  // An entry takes two pairs, index to 0x6A and then data to 0x6B, so ten entries make 40 bytes,
  // the count 0x28. The index must come first, as the data lands in the entry selected at that
  // moment.
  for (uint8_t i = 0; i < 10; ++i) p.insert(p.end(), {0x6A, i, 0x6B, 0x22});
  Command(adapter, p);
  Command(adapter, {0x02, 0x00, 0x01, 0xFC, 0x6A, 0x0A});
  Command(adapter, {0x02, 0x00, 0x01, 0xFC, 0x6B, 0x27});
  for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(adapter.PinControl(i), 0x22) << int(i);
  EXPECT_EQ(adapter.PinControl(10), 0x27);
  EXPECT_EQ(adapter.PinControl(11), 0x00);
  EXPECT_EQ(ReadReg(adapter, 0xFC6B), 0x27);  // data reads the indexed entry
}

TEST_F(CommandPipe, RegisterListCarriesFullAddresses) {
  // The overlay buffer addresses of a 1024x768 mode set.
  Command(adapter, {0x22, 0x08, 0xFB, 0x65, 0x01, 0xFB, 0x62, 0x00, 0xFB, 0x63, 0x00, 0xFB, 0x64, 0x09,
                    0xFB, 0x65, 0x02, 0xFB, 0x62, 0x00, 0xFB, 0x63, 0x00, 0xFB, 0x64, 0x12});
  // With 0xFB62 and 0xFB63 zero, 0xFB64 alone places the buffer: 9 * 262144 = 2359296, which is
  // 1024 * 768 * 3, one whole picture. 0x12 is 18 and gives twice that. The value in 0xFB65
  // chooses which buffer the following bytes belong to.
  EXPECT_EQ(adapter.OverlayBufferAddress(0), 2359296u);
  EXPECT_EQ(adapter.OverlayBufferAddress(1), 4718592u);
  // Both addresses pass through the same registers, so reading back gives the later value.
  EXPECT_EQ(adapter.Register(0xFB64), 0x12);
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(CommandPipe, ColourTableTakes768Bytes) {
  Bytes p{0x0A};
  // The values wrap at 256 (entry 37 is 259, stored as 3) and neighbours differ, so a table
  // shifted by one byte is noticed.
  for (int i = 0; i < 768; ++i) p.push_back(static_cast<uint8_t>(i * 7));
  Command(adapter, p);
  const auto table = adapter.ColourTable();
  EXPECT_TRUE(std::equal(table.begin(), table.end(), p.begin() + 1));
}

TEST_F(CommandPipe, EdidReadQueues512ByteReplyStartingWithTheEdid) {
  Command(adapter, {0x23, 0x00, 0x01, 0x00});
  const Bytes reply = Reply(adapter, 512);
  ASSERT_EQ(reply.size(), 512u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(adapter.TakeEvents(), std::vector<std::string>{"EDID read → 512 bytes"});
}

TEST_F(CommandPipe, ReplyReadInPiecesKeepsItsRest) {
  Command(adapter, {0x23, 0x00, 0x01, 0x00});
  EXPECT_EQ(Reply(adapter, 100).size(), 100u);
  // Asking for more than is left returns just the rest: 512 - 100 = 412.
  EXPECT_EQ(Reply(adapter, 1000).size(), 412u);
  EXPECT_EQ(adapter.PendingReplies(), 0u);
}

TEST_F(CommandPipe, ConfigWordsNeedTheAccessBit) {
  // Without bit 2 of 0xFC6F: write ignored, read answered with zeros.
  Command(adapter, {0x24, 0x09, 0x01, 0x00, 0x12, 0x34});
  EXPECT_EQ(adapter.ConfigWord(9), 0xFFFF);
  Command(adapter, {0x25, 0x00, 0xFF, 0x00});
  // The refused read still queues a full 512-byte answer. It has to be taken here, or it would
  // stand ahead of the answers read further down.
  EXPECT_EQ(Reply(adapter, 512), Bytes(512, 0));
  EXPECT_EQ(Fault(Fault::ConfigAccessDenied), 2u);

  WriteReg(adapter, 0xFC6F, 0x04);
  // Start index 9, a count of 2 words, then the words with their high byte first.
  Command(adapter, {0x24, 0x09, 0x02, 0x00, 0x12, 0x34, 0xAB, 0xCD});
  EXPECT_EQ(adapter.ConfigWord(9), 0x1234);
  EXPECT_EQ(adapter.ConfigWord(10), 0xABCD);
  Command(adapter, {0x25, 0x00, 0xFF, 0x00});
  const Bytes fromZero = Reply(adapter, 512);
  ASSERT_EQ(fromZero.size(), 512u);
  EXPECT_EQ(fromZero[18], 0x12);  // word 9, high byte first
  EXPECT_EQ(fromZero[19], 0x34);
  Command(adapter, {0x25, 0x01, 0xFF, 0x00});
  const Bytes fromOne = Reply(adapter, 512);
  EXPECT_EQ(fromOne[16], 0x12);  // word k at 2(k - 1)
  // Low byte of word 10: 2 * (10 - 1) + 1 = 19.
  EXPECT_EQ(fromOne[19], 0xCD);
}

TEST_F(CommandPipe, ConfigWriteIndicesWrapAt256) {
  WriteReg(adapter, 0xFC6F, 0x04);
  Command(adapter, {0x24, 0xFF, 0x02, 0x00, 0x00, 0x01, 0x00, 0x02});
  EXPECT_EQ(adapter.ConfigWord(255), 0x0001);
  EXPECT_EQ(adapter.ConfigWord(0), 0x0002);
}

TEST_F(CommandPipe, DataPipeTimeoutAndOpcode26) {
  Command(adapter, {0x90, 0x04, 0x04, 0x00, 0x7F, 0xFF, 0xFF, 0xFF});
  // The value travels high byte first, unlike the count of a register block.
  EXPECT_EQ(adapter.DataPipeTimeout(), 0x7FFFFFFFu);
  Command(adapter, {0x26, 0x00, 0x00, 0x00});
  EXPECT_EQ(Errors(), 0u);
  const auto events = adapter.TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "data pipe time-out = 0x7FFFFFFF");
}

// One malformed packet and the fault it must raise. The name becomes part of the test's name, so
// it must be unique and alphanumeric.
struct BadPacket {
  const char* name;
  Bytes bytes;
  emu::Fault fault;
};

class MalformedCommand : public ::testing::TestWithParam<BadPacket> {};

TEST_P(MalformedCommand, IsCountedReportedAndChangesNothing) {
  Adapter adapter;
  const BadPacket& bad = GetParam();
  EXPECT_EQ(Command(adapter, bad.bytes).status, BulkStatus::Ok);
  const auto counters = adapter.GetCounters();
  EXPECT_EQ(counters.protocolErrors, 1u);
  EXPECT_EQ(counters.faults[static_cast<size_t>(bad.fault)], 1u);
  const auto events = adapter.TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("protocol error: ", 0), 0u) << events[0];
  EXPECT_EQ(adapter.PendingReplies(), 0u);
  // Several cases carry 0x0A for 0xFC6A, BlockTruncated even as a complete first pair, so a
  // packet's length must be checked before any of it is applied.
  EXPECT_EQ(adapter.Register(0xFC6A), 0x00);
}

// Some cases hang on one detail. ColourTableShort is 768 bytes of 0x0A, the first of which is the
// opcode, leaving 767 table bytes, one too few. BlockOddCount announces 3 bytes and brings 3, so
// only the odd count is wrong, while BlockTruncated announces 4 and brings 3.
INSTANTIATE_TEST_SUITE_P(
    Packets, MalformedCommand,
    ::testing::Values(BadPacket{"UnknownOpcode", {0x77, 0x00}, Fault::UnknownOpcode},
                      BadPacket{"Empty", {}, Fault::EmptyPacket},
                      BadPacket{"WriteTruncated", {0x02, 0x00, 0x01, 0xFC, 0x6A}, Fault::BadLength},
                      BadPacket{"WriteTooLong", {0x02, 0x00, 0x01, 0xFC, 0x6A, 0x0A, 0x00}, Fault::BadLength},
                      BadPacket{"WriteBadCountByte", {0x02, 0x00, 0x02, 0xFC, 0x6A, 0x0A}, Fault::BadFixedField},
                      BadPacket{"BlockTruncated", {0x04, 0x04, 0x00, 0x6A, 0x0A, 0x6B}, Fault::BadLength},
                      BadPacket{"BlockHeaderOnly", {0x04, 0x02}, Fault::BadLength},
                      BadPacket{"BlockOddCount", {0x04, 0x03, 0x00, 0x6A, 0x0A, 0x6B}, Fault::OddBlockCount},
                      BadPacket{"ReadTruncated", {0x05, 0x6C}, Fault::BadLength},
                      BadPacket{"ColourTableShort", Bytes(768, 0x0A), Fault::BadLength},
                      BadPacket{"ListTruncated", {0x22, 0x02, 0xFC, 0x6A, 0x0A, 0xFC}, Fault::BadLength},
                      BadPacket{"ListOutsideWindow", {0x22, 0x01, 0xFD, 0x00, 0x01}, Fault::RegisterOutOfRange},
                      BadPacket{"EdidBadBytes", {0x23, 0x00, 0x02, 0x00}, Fault::BadFixedField},
                      BadPacket{"ConfigWriteTruncated", {0x24, 0x00, 0x02, 0x00, 0x12, 0x34}, Fault::BadLength},
                      BadPacket{"ConfigReadBadByte", {0x25, 0x00, 0xFE, 0x00}, Fault::BadFixedField},
                      BadPacket{"TimeoutTruncated", {0x90, 0x04, 0x04, 0x00, 0x7F}, Fault::BadLength},
                      BadPacket{"Opcode26Nonzero", {0x26, 0x01, 0x00, 0x00}, Fault::BadFixedField}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace emu::test
