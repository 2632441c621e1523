// The dispatcher's common rules: state gating, length and buffer checks,
// unlisted codes, and the Information reported back.
#include <cstring>

#include "public/ioctl_codes.h"
#include "public/byte_order.h"
#include "tests/control/bare_device.h"

namespace usbdisp::testing {
namespace {

// Sends control codes to a device with no bus behind it and checks the status, the reported byte
// count and the reply buffer. Requests are refused in turn for the device's state, an unlisted
// code, a short or missing buffer, or values inside the input, and the tables give the status each
// refusal must carry. The later tests plant values in the device extension and compare the replies
// with them. OutstandingIo ties the tests together: a request must give back its reference whether
// it is answered or refused.
class DispatchRules : public BareDevice {};

struct StateCase {
  const char* name;
  DeviceStateValue state;
  // Expected reply to the working query: 1 while stopped, pending or not yet started, 0 once
  // removed or surprise removed.
  std::uint32_t answer;
};

constexpr StateCase kNotWorkingStates[] = {
    {"NotStarted", NotStarted, 1},         {"Stopped", Stopped, 1},
    {"PendingStop", PendingStop, 1},       {"PendingRemove", PendingRemove, 1},
    {"SurpriseRemoved", SurpriseRemoved, 0}, {"Removed", Removed, 0},
};

TEST_F(DispatchRules, OnlyTheWorkingQueryIsAnsweredOutsideWorkingAndTheCountStays) {
  for (const StateCase& each : kNotWorkingStates) {
    SCOPED_TRACE(each.name);
    SetState(each.state);
    // Taken after SetState, so the comparison below holds whatever count the new state leaves
    // behind.
    const std::int32_t before = Extension()->OutstandingIo;

    ControlOutcome answered = Send(kIoctlIsWorking, {}, 4);
    EXPECT_EQ(answered.status, plat::kStatusSuccess);
    EXPECT_EQ(answered.information, 4u);
    // The reply is a 32-bit little-endian value, which is why four output bytes are the minimum.
    EXPECT_EQ(GetLe32(answered.buffer.data()), each.answer);

    // The length rule still applies outside the working state: three bytes, or four with no
    // buffer, are refused as too small rather than for the state.
    EXPECT_EQ(Send(kIoctlIsWorking, {}, 3).status, plat::kStatusBufferTooSmall);
    EXPECT_EQ(Send(kIoctlIsWorking, {}, 4, /*withBuffer=*/false).status, plat::kStatusBufferTooSmall);

    for (std::uint32_t code : {kIoctlReadRegister, kIoctlGetEdid, kIoctlSendCommand, 0x00222000u}) {
      // Four input bytes and 128 output bytes meet the minimum lengths of the register read, the
      // EDID read and the raw command, and 0xFB00 is a valid register. The refusal can therefore
      // come from the state alone.
      ControlOutcome refused = Send(code, Le32Bytes({0xFB00}), 128);
      EXPECT_EQ(refused.status, plat::kStatusInvalidDeviceState);
      EXPECT_EQ(refused.information, 0u);
    }
    EXPECT_EQ(Extension()->OutstandingIo, before);
  }
}

TEST_F(DispatchRules, WorkingDeviceAnswersItIsWorkingAndReleasesItsReference) {
  ControlOutcome outcome = Send(kIoctlIsWorking, {}, 4);
  EXPECT_EQ(outcome.status, plat::kStatusSuccess);
  EXPECT_EQ(outcome.information, 4u);
  EXPECT_EQ(GetLe32(outcome.buffer.data()), 1u);
  // The count rests at 1 with no request in flight; a 2 here would mean the query kept its
  // reference.
  EXPECT_EQ(Extension()->OutstandingIo, 1);
}

// The last entry adds 1 to the upper 16 bits, where a Windows control code keeps its device type,
// so its function and method are still those of a listed code.
TEST_F(DispatchRules, UnlistedCodesAreInvalidParameters) {
  // Neighbours of listed codes, another method, another device type.
  const std::uint32_t unlisted[] = {ControlCode(0x856, kMethodBuffered), ControlCode(0x907, kMethodBuffered),
                                    ControlCode(0x865, kMethodInDirect), 0x00000000u, 0xFFFFFFFFu,
                                    kIoctlIsWorking + (1u << 16)};
  for (std::uint32_t code : unlisted) {
    SCOPED_TRACE(code);
    ControlOutcome outcome = Send(code, Le32Bytes({1, 2, 3, 4}), 16);
    EXPECT_EQ(outcome.status, plat::kStatusInvalidParameter);
    // No bytes are reported although 16 were offered, so the caller gets nothing back from an
    // unlisted code.
    EXPECT_EQ(outcome.information, 0u);
  }
  EXPECT_EQ(Extension()->OutstandingIo, 1);
}

struct LengthCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t input;   // bytes of input given
  std::uint32_t output;  // bytes of output given
  // False sends the request without a buffer whatever the lengths say. The EDID row offers the
  // full 128 bytes this way, so the missing buffer is the sole reason to fail.
  bool buffer;
};

// One byte short of the table's minimum, or the buffer missing.
constexpr LengthCase kShortRequests[] = {
    {"opcode 26 input", kIoctlSendOpcode26, 3, 0, true},
    {"config word 9 input", kIoctlWriteConfigWord9, 3, 0, true},
    {"read config word output", kIoctlReadConfigWord, 4, 3, true},
    {"read config word input", kIoctlReadConfigWord, 3, 4, true},
    {"write config word input", kIoctlWriteConfigWord, 3, 0, true},
    {"read register input", kIoctlReadRegister, 3, 4, true},
    {"write register input", kIoctlWriteRegister, 7, 0, true},
    {"edid output", kIoctlGetEdid, 0, 127, true},
    {"edid without buffer", kIoctlGetEdid, 0, 128, false},
    {"ignored 28 input", kIoctlIgnored28, 27, 0, true},
    {"set mode input", kIoctlSetMode, 3, 0, true},
    {"reserved output", kIoctlGetReserved, 0, 3, true},
    {"monitor name output", kIoctlGetMonitorName, 0, 15, true},
    {"send command empty", kIoctlSendCommand, 0, 0, true},
    {"send data empty", kIoctlSendData, 0, 0, true},
    {"write data empty", kIoctlWriteData, 0, 0, true},
    {"resolution input", kIoctlSetModeByResolution, 15, 0, true},
    {"direct write empty", kIoctlWriteDataDirect, 0, 0, false},
    {"rectangle header input", kIoctlSendRectangleHeader, 31, 0, true},
    {"chip generation output", kIoctlGetChipGeneration, 0, 3, true},
    {"write config words input", kIoctlWriteConfigWords, 11, 0, true},
    {"i2c write input", kIoctlI2cWrite, 11, 0, true},
    {"i2c read input", kIoctlI2cRead, 11, 256, true},
    {"read config words input", kIoctlReadConfigWords, 11, 512, true},
    {"mode info output", kIoctlGetModeInfo, 0, 15, true},
    {"i2c command read input", kIoctlI2cCommandRead, 3, 256, true},
    {"i2c command write empty", kIoctlI2cCommandWrite, 0, 0, true},
    {"monitor lines input", kIoctlSetMonitorLines, 3, 0, true},
    {"probe input", kIoctlProbeCompanion, 3, 0, true},
    {"register read without buffer", kIoctlReadRegister, 4, 0, false},
};

TEST_F(DispatchRules, ShortRequestsFailBeforeAnyWork) {
  for (const LengthCase& each : kShortRequests) {
    SCOPED_TRACE(each.name);
    // The filler is nonzero so that a handler reading contents before checking the length would
    // act on odd values instead of harmless zeros.
    ControlOutcome outcome = Send(each.code, std::vector<std::uint8_t>(each.input, 0xA5), each.output, each.buffer);
    EXPECT_EQ(outcome.status, plat::kStatusBufferTooSmall);
    EXPECT_EQ(outcome.information, 0u);
  }
  // Checked once after the whole table, since a single leaked reference would still show.
  EXPECT_EQ(Extension()->OutstandingIo, 1);
}

// Limits that depend on the request's contents; all fail before traffic.
struct ContentCase {
  const char* name;
  std::uint32_t code;
  std::vector<std::uint8_t> input;
  std::uint32_t output;
  // Differs by cause: a count or index out of range is not reported like a buffer too short for a
  // valid count.
  plat::NtStatus status;
};

TEST_F(DispatchRules, ContentLimitsFailBeforeAnyTraffic) {
  // Write records have an 8-byte header and 4 bytes per entry, so a count of 2 needs 16 bytes and
  // the 12 given fall short. Reading 10 configuration words needs 20 output bytes, so 19 fail. In
  // a raw read the last byte is the count and 0 means 256, so 255 output bytes are one too few.
  const ContentCase cases[] = {
      {"i2c write of 513 bytes", kIoctlI2cWrite, Le32Bytes({0, 513, 0}), 0, plat::kStatusBufferTooSmall},
      {"i2c write entries missing", kIoctlI2cWrite, Le32Bytes({0, 2, 0}), 0, plat::kStatusBufferTooSmall},
      {"i2c read of 257", kIoctlI2cRead, Le32Bytes({0, 257, 0}), 512, plat::kStatusInvalidParameter},
      {"i2c read of 0", kIoctlI2cRead, Le32Bytes({0, 0, 0}), 512, plat::kStatusUnsuccessful},
      {"i2c read output short", kIoctlI2cRead, Le32Bytes({0, 9, 0}), 8, plat::kStatusBufferTooSmall},
      {"config words count 257", kIoctlReadConfigWords, Le32Bytes({0, 257, 0}), 1024, plat::kStatusInvalidParameter},
      {"config words first 256", kIoctlReadConfigWords, Le32Bytes({256u << 16, 1, 0}), 2,
       plat::kStatusInvalidParameter},
      {"config words output short", kIoctlReadConfigWords, Le32Bytes({0, 10, 0}), 19, plat::kStatusBufferTooSmall},
      {"write config words entries missing", kIoctlWriteConfigWords, Le32Bytes({0, 2, 0}), 0,
       plat::kStatusBufferTooSmall},
      {"config word index 256", kIoctlReadConfigWord, Le32Bytes({256}), 4, plat::kStatusUnsuccessful},
      {"raw read of 256 into 255", kIoctlI2cCommandRead, {0xA0, 1, 2, 0}, 255, plat::kStatusBufferTooSmall},
      {"raw read of 5 into 4", kIoctlI2cCommandRead, {0xA0, 1, 2, 5}, 4, plat::kStatusBufferTooSmall},
      {"resolution 1280x1024 at 70", kIoctlSetModeByResolution, Le32Bytes({1280, 1024, 70, 0}), 0,
       plat::kStatusInvalidParameter},
  };
  for (const ContentCase& each : cases) {
    SCOPED_TRACE(each.name);
    ControlOutcome outcome = Send(each.code, each.input, each.output);
    EXPECT_EQ(outcome.status, each.status);
    EXPECT_EQ(outcome.information, 0u);
  }
}

TEST_F(DispatchRules, FixedAnswersComeFromTheDeviceRecord) {
  std::memset(Extension()->EdidBlock, 0x5A, kEdidBlockSize);
  // A different last byte exposes a copy that stops one byte early.
  Extension()->EdidBlock[127] = 0x77;
  Extension()->EdidReadTick = 1;  // as a successful read leaves it
  // The zero padding, with the literal's own terminator, makes the source as long as the field
  // being copied.
  std::memcpy(Extension()->MonitorName, "XYZ\0\0\0\0\0\0\0\0\0\0\0\0", kMonitorNameSize);
  Extension()->ChipGeneration = 2;

  ControlOutcome edid = Send(kIoctlGetEdid, {}, 128);
  EXPECT_EQ(edid.information, 128u);
  EXPECT_TRUE(std::equal(edid.buffer.begin(), edid.buffer.end(), Extension()->EdidBlock));

  ControlOutcome name = Send(kIoctlGetMonitorName, {}, 16);
  EXPECT_EQ(name.information, 16u);
  EXPECT_TRUE(std::equal(name.buffer.begin(), name.buffer.end(), Extension()->MonitorName));

  ControlOutcome generation = Send(kIoctlGetChipGeneration, {}, 4);
  EXPECT_EQ(generation.information, 4u);
  // The reply is not the stored number: a record holding 2 is reported as 3.
  EXPECT_EQ(GetLe32(generation.buffer.data()), 3u);

  // Input and output share one buffer, so the 0xFF bytes would come back if the handler did not
  // write its zero.
  ControlOutcome reserved = Send(kIoctlGetReserved, Le32Bytes({0xFFFFFFFF}), 4);
  EXPECT_EQ(reserved.information, 4u);
  EXPECT_EQ(GetLe32(reserved.buffer.data()), 0u);

  // The 0xEE fill does the same job here: all sixteen bytes must be overwritten to match.
  ControlOutcome modeInfo = Send(kIoctlGetModeInfo, std::vector<std::uint8_t>(16, 0xEE), 16);
  EXPECT_EQ(modeInfo.information, 16u);
  EXPECT_EQ(modeInfo.buffer, Le32Bytes({0, 0, 0, 32}));

  const std::vector<std::uint8_t> ignored(28, 0x3C);
  ControlOutcome nothing = Send(kIoctlIgnored28, ignored, 4);
  EXPECT_EQ(nothing.status, plat::kStatusSuccess);
  EXPECT_EQ(nothing.information, 4u);
  // Four bytes are reported, yet the buffer still holds the caller's 28 bytes unchanged.
  EXPECT_EQ(nothing.buffer, ignored);
  EXPECT_EQ(Extension()->OutstandingIo, 1);
}

// Information never exceeds the output buffer, so the system never copies
// past it; failures report none, even where a code names a count.
TEST_F(DispatchRules, InformationIsCutToTheOutputBuffer) {
  // 28 bytes is the shortest input this code accepts, so the output length is the one thing that
  // varies.
  const std::vector<std::uint8_t> input(28, 0);
  // The code reports 4 and the smaller of that and the output length wins: 2 gives 2, 0 gives 0,
  // and 64 gives 4.
  EXPECT_EQ(Send(kIoctlIgnored28, input, 2).information, 2u);
  EXPECT_EQ(Send(kIoctlIgnored28, input, 0).information, 0u);
  EXPECT_EQ(Send(kIoctlIgnored28, input, 64).information, 4u);
}

}  // namespace
}  // namespace usbdisp::testing
