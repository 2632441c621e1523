// Every adapter-access code through the dispatcher on the simulated machine
// with the adapter emulator on the bus; packets are asserted byte for byte.
#include <algorithm>
#include <numeric>

#include "public/ioctl_codes.h"
#include "tests/support/machine_harness.h"
#include "tests/control/bare_device.h"
#include "public/byte_order.h"
#include "tests/support/protocol_error_oracle.h"

namespace usbdisp::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Packets = std::vector<Bytes>;

// Bracketed expects this bit to be switched on in this register for the length of a configuration
// access and the register's former value to be written back afterwards.
constexpr std::uint16_t kSyncControl = 0xFC6F;
constexpr std::uint8_t kConfigBit = 0x04;

// The two register packets order the address differently: a read sends the low byte first, a write
// the high byte first. For 0xFC6F the read is 05 6F FC, while a write of 0x05 is 02 00 01 FC 6F
// 05.
Bytes RegisterReadPacket(std::uint16_t address) {
  return {0x05, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
}
Bytes RegisterWritePacket(std::uint16_t address, std::uint8_t value) {
  return {0x02, 0x00, 0x01, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), value};
}

class EmulatorControl : public ::testing::Test {
 protected:
  EmulatorControl() : device_(adapter_), harness_(device_) {}

  // The packets that bracket one configuration access.
  Packets Bracketed(const Packets& inner) {
    // The value comes from the emulator at the moment of the call. Tests call this both before and
    // after the request, which gives the same packets only because the access leaves the register
    // as it found it.
    const std::uint8_t saved = adapter_.Register(kSyncControl);
    // With a saved value of 0x01 the expected order is a read of the register, a write of 0x05,
    // the inner packets, then a write of 0x01. The other bits must survive, so the bit is added to
    // the saved value instead of being written alone.
    Packets packets = {RegisterReadPacket(kSyncControl),
                       RegisterWritePacket(kSyncControl, static_cast<std::uint8_t>(saved | kConfigBit))};
    packets.insert(packets.end(), inner.begin(), inner.end());
    // Restores the saved value as a whole rather than clearing the bit, so a bit that was already
    // set beforehand stays set.
    packets.push_back(RegisterWritePacket(kSyncControl, saved));
    return packets;
  }

  // Declaration order matters here: members are constructed from top to bottom, and each of the
  // next two is built from the one before it. Destruction runs in reverse, so the harness goes
  // first and the adapter last.
  emu::Adapter adapter_;
  sim::EmulatorDevice device_;
  MachineHarness harness_;
};

// An address outside the window is not an error to the requester: the status is success either
// way, and the returned byte count of 1 or 0 tells the two apart.
TEST_F(EmulatorControl, RegisterReadsInsideTheWindowOnly) {
  struct Case {
    const char* name;
    std::uint32_t address;
    bool read;
  };
  // The cases sit on both sides of each edge of the window 0xFB00 to 0xFCFF, so an off-by-one in
  // either comparison fails a case.
  const Case cases[] = {{"below", 0xFAFF, false}, {"first", 0xFB00, true}, {"last", 0xFCFF, true},
                        {"above", 0xFD00, false}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // The transfer log accumulates, so it is emptied before each case; otherwise packets of an
    // earlier case would break the exact comparisons below.
    harness_.ClearTransfers();
    ToolOutcome outcome = harness_.Control(kIoctlReadRegister, Le32Bytes({each.address}), 4);
    EXPECT_EQ(outcome.status, plat::kStatusSuccess);
    if (each.read) {
      const auto address = static_cast<std::uint16_t>(each.address);
      // An assertion that stops the test, because the next line indexes the output. One byte comes
      // back although the request offers room for four.
      ASSERT_EQ(outcome.information, 1u);
      EXPECT_EQ(outcome.output[0], adapter_.Register(address));
      EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), Packets{RegisterReadPacket(address)});
    } else {
      EXPECT_EQ(outcome.information, 0u);
      EXPECT_TRUE(harness_.Machine().Bus().Transfers().empty());
    }
  }
}

TEST_F(EmulatorControl, RegisterWriteGoesOutAndLands) {
  ToolOutcome outcome = harness_.Control(kIoctlWriteRegister, Le32Bytes({0xFB60, 0x01}), 0);
  EXPECT_EQ(outcome.status, plat::kStatusSuccess);
  EXPECT_EQ(outcome.information, 0u);
  EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), Packets{RegisterWritePacket(0xFB60, 0x01)});
  EXPECT_EQ(adapter_.Register(0xFB60), 0x01);

  // The first write is still in the log and has to go before the check that nothing is sent.
  // 0xFD00 is the first address past the window: the write is dropped without traffic, yet reports
  // success.
  harness_.ClearTransfers();
  EXPECT_EQ(harness_.Control(kIoctlWriteRegister, Le32Bytes({0xFD00, 0x01}), 0).status, plat::kStatusSuccess);
  EXPECT_TRUE(harness_.Machine().Bus().Transfers().empty());
}

TEST_F(EmulatorControl, ConfigWordWriteAndReadBackAtTheEdges) {
  // 0 and 255 are the ends of the index range, and 254 and 255 lie on either side of the point
  // where the read has to start one word later.
  for (std::uint32_t index : {0u, 9u, 254u, 255u}) {
    SCOPED_TRACE(index);
    const auto value = static_cast<std::uint16_t>(0xB000 + index);
    harness_.ClearTransfers();
    // A single-word write carries the index, a count of 1 and the value with its high byte first.
    // Index 9 has the value 0xB009, so the inner packet is 24 09 01 00 B0 09.
    const Packets expectedWrite = Bracketed({{0x24, static_cast<std::uint8_t>(index), 0x01, 0x00,
                                              static_cast<std::uint8_t>(value >> 8),
                                              static_cast<std::uint8_t>(value)}});
    // The request packs the index into the upper half and the value into the lower half: index 9
    // gives 0x0009B009.
    EXPECT_EQ(harness_.Control(kIoctlWriteConfigWord, Le32Bytes({index << 16 | value}), 0).status,
              plat::kStatusSuccess);
    EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), expectedWrite);
    EXPECT_EQ(adapter_.ConfigWord(static_cast<std::uint8_t>(index)), value);

    harness_.ClearTransfers();
    // A read fetches 255 words even when one is wanted. Starting at word 0 it covers 0 to 254, so
    // word 255 is reachable only by starting at word 1.
    const std::uint8_t firstWord = index == 255 ? 1 : 0;
    const Packets expectedRead = Bracketed({{0x25, firstWord, 0xFF, 0x00}});
    ToolOutcome read = harness_.Control(kIoctlReadConfigWord, Le32Bytes({index}), 4);
    EXPECT_EQ(read.status, plat::kStatusSuccess);
    EXPECT_EQ(read.information, 4u);
    // The word comes back widened to 32 bits; comparing all four bytes also proves that the upper
    // half is zero.
    EXPECT_EQ(GetLe32(read.output.data()), value);
    EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), expectedRead);
  }
  harness_.ClearTransfers();
  // 256 is the first index that does not exist. Unlike a register address outside the window, it
  // fails the request, again before any packet is sent.
  EXPECT_EQ(harness_.Control(kIoctlReadConfigWord, Le32Bytes({256}), 4).status, plat::kStatusUnsuccessful);
  EXPECT_TRUE(harness_.Machine().Bus().Transfers().empty());
}

TEST_F(EmulatorControl, ConfigWord9TakesTheLow16Bits) {
  // The upper half, 0x0007, would select word 7 in the general word write. Here it is ignored:
  // 0x1234 goes to word 9 and is sent as 12 34.
  EXPECT_EQ(harness_.Control(kIoctlWriteConfigWord9, Le32Bytes({0x00071234}), 0).status, plat::kStatusSuccess);
  EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), Bracketed({{0x24, 0x09, 0x01, 0x00, 0x12, 0x34}}));
  EXPECT_EQ(adapter_.ConfigWord(9), 0x1234);
}

// Builds the request shared by the multi-word write and read: the first index at byte 2, the count
// at byte 4 and 32-bit entries from byte 8. The count is passed separately from the words because
// a read asks for words without supplying entries.
Bytes ConfigWordsRequest(std::uint16_t first, std::uint16_t count, const std::vector<std::uint16_t>& words) {
  // The record is at least 12 bytes even without entries.
  Bytes request(std::max<std::size_t>(12, 8 + 4 * words.size()), 0);
  PutLe16(request.data() + 2, first);
  PutLe16(request.data() + 4, count);
  // The upper half of each entry is filled with 0xABCD so that a driver using more than the low 16
  // bits would send visibly wrong words.
  for (std::size_t i = 0; i < words.size(); ++i) PutLe32(request.data() + 8 + 4 * i, 0xABCD0000u | words[i]);
  return request;
}

TEST_F(EmulatorControl, AllWordsGoInTwoPacketsAndComeBackInTwoReads) {
  std::vector<std::uint16_t> words(256);
  // Steps of 3 make all 256 values distinct, from 0x1100 to 0x13FD, so a swapped or shifted word
  // cannot go unnoticed.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0x1100 + i * 3);
  ASSERT_EQ(harness_.Control(kIoctlWriteConfigWords, ConfigWordsRequest(0, 256, words), 0).status,
            plat::kStatusSuccess);
  // The first packet carries words 0 to 254, and word 255 follows in a packet of its own. Both are
  // expected inside a single bracket, not one bracket each.
  Bytes full = {0x24, 0x00, 0xFF, 0x00};
  for (std::size_t i = 0; i < 255; ++i) {
    full.push_back(static_cast<std::uint8_t>(words[i] >> 8));
    full.push_back(static_cast<std::uint8_t>(words[i]));
  }
  const Bytes last = {0x24, 0xFF, 0x01, 0x00, static_cast<std::uint8_t>(words[255] >> 8),
                      static_cast<std::uint8_t>(words[255])};
  // Checks the expected packet itself: 4 header bytes plus 255 words of 2 bytes make 514.
  ASSERT_EQ(full.size(), 514u);
  EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), Bracketed({full, last}));
  EXPECT_EQ(adapter_.ConfigWords(), words);

  harness_.ClearTransfers();
  ToolOutcome read = harness_.Control(kIoctlReadConfigWords, ConfigWordsRequest(0, 256, {}), 512);
  EXPECT_EQ(read.status, plat::kStatusSuccess);
  ASSERT_EQ(read.information, 512u);
  // The output is packed as 16-bit little-endian words, unlike the 4-byte entries of the write
  // request, so 256 words take 512 bytes.
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(GetLe16(read.output.data() + 2 * i), words[i]) << i;
  // The two reads overlap: the first covers words 0 to 254 and the second 1 to 255, of which only
  // word 255 is new.
  EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), Bracketed({{0x25, 0x00, 0xFF, 0x00}, {0x25, 0x01, 0xFF, 0x00}}));
}

TEST_F(EmulatorControl, ReadPastWord255IsCutAndZeroFilled) {
  std::vector<std::uint16_t> words(10);
  std::iota(words.begin(), words.end(), std::uint16_t{0x7770});
  ASSERT_EQ(harness_.Control(kIoctlWriteConfigWords, ConfigWordsRequest(250, 10, words), 0).status,
            plat::kStatusSuccess);
  // Ten words from 250 wrap past 255 in the adapter; only 250..255 are read back.
  ToolOutcome read = harness_.Control(kIoctlReadConfigWords, ConfigWordsRequest(250, 10, {}), 20);
  EXPECT_EQ(read.status, plat::kStatusSuccess);
  // The byte count covers all ten requested words, including those beyond the end, so a requester
  // cannot tell from it that the read was cut.
  ASSERT_EQ(read.information, 20u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(GetLe16(read.output.data() + 2 * i), adapter_.ConfigWord(250 + i));
  // Words 250 to 255 fill the first 12 bytes; the remaining four words are 8 zero bytes.
  EXPECT_EQ(Bytes(read.output.begin() + 12, read.output.end()), Bytes(8, 0));
}

TEST_F(EmulatorControl, ModesBySizeAndRefresh) {
  struct Case {
    const char* name;
    std::uint32_t width, height, refresh;
    plat::NtStatus status;
  };
  // The cases differ only in the refresh rate, so the rejection of the second must come from the
  // rate and not from the size.
  const Case cases[] = {{"1280x1024 at 60", 1280, 1024, 60, plat::kStatusSuccess},
                        {"1280x1024 at 70", 1280, 1024, 70, plat::kStatusInvalidParameter}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    harness_.ClearTransfers();
    ToolOutcome outcome =
        harness_.Control(kIoctlSetModeByResolution, Le32Bytes({each.width, each.height, each.refresh, 0}), 0);
    EXPECT_EQ(outcome.status, each.status);
    EXPECT_EQ(outcome.information, 0u);
    if (each.status == plat::kStatusSuccess) {
      EXPECT_EQ(harness_.Extension()->ModeWidth, 1280u);
      EXPECT_EQ(harness_.Extension()->ModeHeight, 1024u);
      // The mode is decoded from the emulated adapter as well, so the test shows that the hardware
      // was programmed and not merely that the driver recorded the size. The rate is allowed 1 Hz
      // of deviation.
      const auto mode = adapter_.DecodeVideoMode();
      ASSERT_TRUE(mode.has_value());
      EXPECT_EQ(mode->hActive, 1280u);
      EXPECT_EQ(mode->vActive, 1024u);
      EXPECT_NEAR(mode->frameRateHz, 60.0, 1.0);
    } else {
      EXPECT_TRUE(harness_.Machine().Bus().Transfers().empty());
    }
  }
}

TEST_F(EmulatorControl, SetModeByNumberAndTheRectangleHeader) {
  ToolOutcome mode = harness_.Control(kIoctlSetMode, Le32Bytes({22}), 4);
  EXPECT_EQ(mode.status, plat::kStatusSuccess);
  EXPECT_EQ(mode.information, 4u);
  // The header below depends on this width, so the test stops here if the mode is not in place.
  ASSERT_EQ(harness_.Extension()->ModeWidth, 1024u);

  harness_.ClearTransfers();
  ToolOutcome header =
      harness_.Control(kIoctlSendRectangleHeader, Le32Bytes({10, 2, 16, 4, 16, 4, 16 * 4 * 3, 0x00}), 4);
  EXPECT_EQ(header.status, plat::kStatusSuccess);
  EXPECT_EQ(header.information, 4u);
  // The offset 1E 18 00 is 0x181E, low byte first: (2 * 1024 + 10) * 3 = 6174 for column 10 of row
  // 2 at three bytes a pixel. The sizes 16 and 4 are sent high byte first, while the length 16 * 4
  // * 3 = 192 (C0 00 00) is again low byte first.
  EXPECT_EQ(harness_.OutTransfers(kDataEndpoint),
            (Packets{{0x11, 0x1E, 0x18, 0x00, 0x00, 0x10, 0x00, 0x04, 0x00, 0x10, 0x00, 0x04, 0x00, 0x00, 0x40,
                      0x00, 0x40, 0x00, 0xC0, 0x00, 0x00}}));
  EXPECT_TRUE(harness_.OutTransfers(kCommandEndpoint).empty());
}

TEST_F(EmulatorControl, RawSendsCarryTheCallersBytes) {
  // This has the layout of RegisterWritePacket for 0xFB61, so the raw send can also be checked by
  // its effect on the register.
  const Bytes command = {0x02, 0x00, 0x01, 0xFB, 0x61, 0x07};
  EXPECT_EQ(harness_.Control(kIoctlSendCommand, command, 0).status, plat::kStatusSuccess);
  // The input is all ones so that any part of it copied into the packet would show; the packet
  // stays 26 00 00 00.
  EXPECT_EQ(harness_.Control(kIoctlSendOpcode26, Le32Bytes({0xFFFFFFFF}), 0).status, plat::kStatusSuccess);
  EXPECT_EQ(harness_.OutTransfers(kCommandEndpoint), (Packets{command, {0x26, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(adapter_.Register(0xFB61), 0x07);

  // A header and its pixels, sent three ways on the DataPipe.
  harness_.ClearTransfers();
  // Describes 2 by 1 pixels and 6 bytes of data at offset 0. It is sent again before the second
  // pixel transfer because it announces just those 6 bytes.
  const Bytes header = {0x11, 0, 0, 0, 0, 2, 0, 1, 0, 2, 0, 1, 0, 0, 0x40, 0, 0x40, 0x00, 6, 0, 0};
  const Bytes pixels = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(harness_.Control(kIoctlSendData, header, 0).status, plat::kStatusSuccess);
  ToolOutcome written = harness_.Control(kIoctlWriteData, pixels, static_cast<std::uint32_t>(pixels.size()));
  EXPECT_EQ(written.status, plat::kStatusSuccess);
  EXPECT_EQ(written.information, pixels.size());
  EXPECT_EQ(harness_.Control(kIoctlSendData, header, 0).status, plat::kStatusSuccess);
  // The direct code takes its pixels from the output buffer and has no input, whereas the buffered
  // write above passes them as input. Both report the number of bytes sent.
  ToolOutcome direct = harness_.ControlWithOutput(kIoctlWriteDataDirect, {}, pixels);
  EXPECT_EQ(direct.status, plat::kStatusSuccess);
  EXPECT_EQ(direct.information, pixels.size());
  EXPECT_EQ(harness_.OutTransfers(kDataEndpoint), (Packets{header, pixels, header, pixels}));
  EXPECT_EQ(adapter_.FrameMemory(0, 6), pixels);
}

TEST_F(EmulatorControl, I2cBlockWriteThenReadBack) {
  constexpr std::uint8_t kDevice = emu::kRegisterDeviceAddress;
  // The first value holds the device address in its low half and the start offset, 3, above it;
  // the second is the number of bytes. One 32-bit entry per byte follows.
  Bytes request = Le32Bytes({kDevice | 3u << 16, 20});
  Bytes expected;
  for (std::uint32_t i = 0; i < 20; ++i) {
    // Only the low byte of an entry is data; the ones above it must not reach the device.
    const Bytes entry = Le32Bytes({0xFFFFFF00u | (0x40 + i)});
    request.insert(request.end(), entry.begin(), entry.end());
    expected.push_back(static_cast<std::uint8_t>(0x40 + i));
  }
  EXPECT_EQ(harness_.Control(kIoctlI2cWrite, request, 0).status, plat::kStatusSuccess);
  const auto memory = adapter_.I2cDeviceMemory(kDevice);
  // Offset 3 plus 20 bytes ends at 23, which the slice below needs.
  ASSERT_GE(memory.size(), 23u);
  EXPECT_EQ(Bytes(memory.begin() + 3, memory.begin() + 23), expected);

  ToolOutcome read = harness_.Control(kIoctlI2cRead, Le32Bytes({kDevice | 3u << 16, 20, 0}), 20);
  EXPECT_EQ(read.status, plat::kStatusSuccess);
  ASSERT_EQ(read.information, 20u);
  EXPECT_EQ(read.output, expected);

  harness_.ClearTransfers();
  // A count of zero succeeds without touching the bus, even though the request still holds an
  // entry.
  EXPECT_EQ(harness_.Control(kIoctlI2cWrite, Le32Bytes({kDevice, 0, 0}), 0).status, plat::kStatusSuccess);
  EXPECT_TRUE(harness_.Machine().Bus().Transfers().empty());
}

// The caller's list may be mapped already or describe non-paged memory; the
// data is sent from its system address without mapping it a second time.
TEST_F(EmulatorControl, WriteDataDirectSendsFromEveryKindOfMemory) {
  const testing::BadBytesOnPurpose rawBytes;  // the data is raw bytes, not a rectangle
  struct Case {
    const char* name;
    sim::BufferMemory memory;
    plat::RequestorMode mode;
  };
  const Case cases[] = {
      {"user pageable", sim::BufferMemory::Pageable, plat::RequestorMode::User},
      {"kernel already mapped", sim::BufferMemory::AlreadyMapped, plat::RequestorMode::Kernel},
      {"kernel non-paged", sim::BufferMemory::NonPaged, plat::RequestorMode::Kernel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness_.ClearTransfers();
    Bytes pixels = {7, 8, 9, 10, 11, 12};
    // The request is built by hand and given to the simulated I/O system directly, since requestor
    // mode and kind of memory have to be set for each case.
    sim::IoRequester::ControlRequest request;
    request.code = kIoctlWriteDataDirect;
    request.output = pixels;
    request.mode = c.mode;
    request.memory = c.memory;
    const sim::RequestResult result = harness_.Machine().Io().IoControl(request);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.status, plat::kStatusSuccess);
    EXPECT_EQ(result.information, pixels.size());
    EXPECT_EQ(harness_.OutTransfers(kDataEndpoint), Packets{pixels});
  }
}

TEST_F(EmulatorControl, I2cWriteToAnAddressNobodyAnswersFails) {
  constexpr std::uint8_t kNobody = 0x42;
  // A single byte at offset 0 and a block of two bytes at offset 3 are tried separately, so that a
  // missing acknowledgement is reported for both shapes of write.
  const Bytes single = Le32Bytes({kNobody, 1, 0x5A});
  const Bytes block = Le32Bytes({kNobody | 3u << 16, 2, 0x5A, 0x5B});
  EXPECT_EQ(harness_.Control(kIoctlI2cWrite, single, 0).status, plat::kStatusUnsuccessful);
  EXPECT_EQ(harness_.Control(kIoctlI2cWrite, block, 0).status, plat::kStatusUnsuccessful);
  EXPECT_EQ(harness_.Control(kIoctlI2cRead, Le32Bytes({kNobody, 1, 0}), 1).status, plat::kStatusUnsuccessful);
}

TEST_F(EmulatorControl, RawI2cReadOfCountZeroReturns256Bytes) {
  // The fourth byte is the count, and 0 stands for 256, which one byte could not express
  // otherwise. The second request shows that a nonzero count, 5, is taken literally.
  ToolOutcome read = harness_.Control(kIoctlI2cCommandRead, {emu::kCompanionAddress, 0x01, 0x02, 0x00}, 256);
  EXPECT_EQ(read.status, plat::kStatusSuccess);
  EXPECT_EQ(read.information, 256u);
  ToolOutcome five = harness_.Control(kIoctlI2cCommandRead, {emu::kCompanionAddress, 0x01, 0x02, 0x05}, 5);
  EXPECT_EQ(five.status, plat::kStatusSuccess);
  EXPECT_EQ(five.information, 5u);
}

TEST_F(EmulatorControl, RawI2cWriteNeedsFourBytes) {
  // Three bytes are one short of the smallest accepted request; the same request with a fourth
  // byte goes through.
  EXPECT_EQ(harness_.Control(kIoctlI2cCommandWrite, {emu::kCompanionAddress, 1, 2}, 0).status,
            plat::kStatusUnsuccessful);
  EXPECT_EQ(harness_.Control(kIoctlI2cCommandWrite, {emu::kCompanionAddress, 1, 2, 3}, 0).status,
            plat::kStatusSuccess);
}

TEST_F(EmulatorControl, MonitorLinesFollowTheValue) {
  constexpr std::uint16_t kGpioEnable = 0xFC6C;
  constexpr std::uint16_t kGpioLevel = 0xFC6D;
  constexpr std::uint8_t kLines = 0x22;
  // 0x100 has a zero low byte, so this passes only if the whole value is tested for being nonzero
  // and not just its lowest byte.
  EXPECT_EQ(harness_.Control(kIoctlSetMonitorLines, Le32Bytes({0x100}), 4).information, 4u);
  EXPECT_TRUE(harness_.Extension()->MonitorLinesHeld);
  EXPECT_EQ(adapter_.Register(kGpioEnable) & kLines, kLines);
  EXPECT_EQ(adapter_.Register(kGpioLevel) & kLines, kLines);

  EXPECT_EQ(harness_.Control(kIoctlSetMonitorLines, Le32Bytes({0}), 4).status, plat::kStatusSuccess);
  EXPECT_FALSE(harness_.Extension()->MonitorLinesHeld);
  // Releasing the lines is seen in their level bits; the mask keeps the other bits of the register
  // out of the check.
  EXPECT_EQ(adapter_.Register(kGpioLevel) & kLines, 0);
}

TEST_F(EmulatorControl, CompanionProbeAndStoredMonitorData) {
  ToolOutcome probe = harness_.Control(kIoctlProbeCompanion, Le32Bytes({0x12345678}), 4);
  EXPECT_EQ(probe.status, plat::kStatusSuccess);
  EXPECT_EQ(probe.information, 4u);
  // The probe hands the input value back unchanged, so the output says nothing about what was
  // found.
  EXPECT_EQ(probe.output, Le32Bytes({0x12345678}));

  ToolOutcome edid = harness_.Control(kIoctlGetEdid, {}, 128);
  EXPECT_EQ(edid.information, 128u);
  // These eight bytes are the fixed header that begins an EDID block.
  EXPECT_EQ(Bytes(edid.output.begin(), edid.output.begin() + 8), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  ToolOutcome name = harness_.Control(kIoctlGetMonitorName, {}, 16);
  EXPECT_EQ(name.information, 16u);
  EXPECT_EQ(Bytes(name.output.begin(), name.output.end()),
            Bytes(harness_.Extension()->MonitorName, harness_.Extension()->MonitorName + 16));
  // Rules out that the comparison above passed merely because both names were empty.
  EXPECT_NE(name.output[0], 0);
}

TEST(ControlAccess, OnlyTheSystemAndAdministratorsOpenTheAdapter) {
  emu::Adapter adapter;
  sim::EmulatorDevice device(adapter);
  MachineHarness harness(device);
  struct Case {
    const char* name;
    plat::host::Caller caller;
    plat::NtStatus status;
  };
  const Case cases[] = {{"user", plat::host::Caller::User, plat::kStatusAccessDenied},
                        {"administrator", plat::host::Caller::Administrator, plat::kStatusSuccess},
                        {"system", plat::host::Caller::System, plat::kStatusSuccess}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Reset for each case, so that a file is closed only if this open produced one and never a
    // second time.
    plat::FileObject* file = nullptr;
    EXPECT_EQ(harness.Machine().Io().Open(u"", each.caller, &file), each.status);
    if (file != nullptr) harness.Machine().Io().Close(file);
  }
}

}  // namespace
}  // namespace usbdisp::testing
