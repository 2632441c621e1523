// Every buffered code's output, through a system buffer whose bytes past the
// input are stale as the pool leaves them: each request runs twice with
// different stale bytes, and the Information bytes must not differ, so no
// byte reaches the caller that the driver did not write.
#include <gtest/gtest.h>

#include "client/client_tables.h"
#include "emulator/i2c_bus.h"
#include "public/byte_order.h"
#include "public/ioctl_codes.h"
#include "sim/io_requester.h"
#include "tests/control/bare_device.h"
#include "tests/support/machine_harness.h"

namespace usbdisp::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kFirstSeed = 0x00;
constexpr std::uint8_t kSecondSeed = 0xFF;

struct CodeRun {
  const char* name;
  std::uint32_t code;
  Bytes input;
  std::uint32_t outputLength;
  bool kernel;  // codes that answer kernel-mode requesters only
};

Bytes Zeros(std::size_t count) { return Bytes(count, 0); }

// A 1x1 24-bit rectangle at the frame's origin and its three pixel bytes.
Bytes OnePixelRectangle() {
  return {0x11, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0x00, 0x40, 0x00, 0x40, 0x00, 3, 0, 0, 0x10, 0x20, 0x30};
}

// first, count and entries as the configuration-word codes take them.
Bytes ConfigWords(std::uint16_t first, std::uint16_t count, std::uint16_t word) {
  Bytes request = Zeros(12);
  PutLe16(request.data() + 2, first);
  PutLe16(request.data() + 4, count);
  PutLe32(request.data() + 8, word);
  return request;
}

// Every buffered code, with an input it succeeds with, in code order; the
// detach comes last as it forgets the registered client. (The direct-I/O
// write returns nothing through the system buffer.)
std::vector<CodeRun> AllBufferedCodes() {
  constexpr std::uint8_t kI2cDevice = emu::kRegisterDeviceAddress;
  return {
      {"GetPrimaryTable", kIoctlGetPrimaryTable, {}, sizeof(ClientFunctionTable), true},
      {"SendOpcode26", kIoctlSendOpcode26, Le32Bytes({0}), 0, false},
      {"IsPrimaryRegistered", kIoctlIsPrimaryRegistered, {}, 4, false},
      {"SetActiveClient", kIoctlSetActiveClient, Le32Bytes({0}), 4, false},
      {"IsSecondaryRegistered", kIoctlIsSecondaryRegistered, {}, 4, false},
      {"GetSecondaryTable", kIoctlGetSecondaryTable, {}, sizeof(ClientFunctionTable), true},
      {"GetPrimaryClient", kIoctlGetPrimaryClient, {}, 8, true},
      {"WriteConfigWord9", kIoctlWriteConfigWord9, Le32Bytes({0x1234}), 0, false},
      {"ReadConfigWord", kIoctlReadConfigWord, Le32Bytes({9}), 4, false},
      {"WriteConfigWord", kIoctlWriteConfigWord, Le32Bytes({9u << 16 | 0x1234}), 0, false},
      {"SetClientOption", kIoctlSetClientOption, Le32Bytes({0}), 4, false},
      {"ReadRegister", kIoctlReadRegister, Le32Bytes({0xFB60}), 4, false},
      {"WriteRegister", kIoctlWriteRegister, Le32Bytes({0xFB60, 0}), 0, false},
      {"SetRotation", kIoctlSetRotation, Le32Bytes({0}), 4, false},
      {"GetEdid", kIoctlGetEdid, {}, 128, false},
      {"IsWorking", kIoctlIsWorking, {}, 4, false},
      {"Ignored28", kIoctlIgnored28, Zeros(28), 4, false},
      {"SetMode", kIoctlSetMode, Le32Bytes({22}), 4, false},
      {"GetReserved", kIoctlGetReserved, {}, 4, false},
      {"GetMonitorName", kIoctlGetMonitorName, {}, 16, false},
      {"SendCommand", kIoctlSendCommand, {0x02, 0x00, 0x01, 0xFB, 0x60, 0x00}, 0, false},
      {"SendData", kIoctlSendData, OnePixelRectangle(), 0, false},
      {"WriteData", kIoctlWriteData, OnePixelRectangle(), 24, false},
      {"SetModeByResolution", kIoctlSetModeByResolution, Le32Bytes({1024, 768, 60, 0}), 0, false},
      {"SendRectangleHeader", kIoctlSendRectangleHeader, Le32Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 4, false},
      {"GetChipGeneration", kIoctlGetChipGeneration, {}, 4, false},
      {"SetMirrorMode", kIoctlSetMirrorMode, Le32Bytes({1}), 4, false},
      {"GetMirrorMode", kIoctlGetMirrorMode, {}, 4, false},
      {"GetActiveClient", kIoctlGetActiveClient, {}, 4, false},
      {"GetRotation", kIoctlGetRotation, {}, 4, false},
      {"WriteConfigWords", kIoctlWriteConfigWords, ConfigWords(0, 1, 0x1234), 0, false},
      {"I2cWrite", kIoctlI2cWrite, Le32Bytes({kI2cDevice | 3u << 16, 1, 0x55}), 0, false},
      {"I2cRead", kIoctlI2cRead, Le32Bytes({kI2cDevice | 3u << 16, 20, 0}), 20, false},
      // Ten words from 250: the six up to word 255 are read, the rest zero.
      {"ReadConfigWords", kIoctlReadConfigWords, ConfigWords(250, 10, 0), 20, false},
      {"GetModeInfo", kIoctlGetModeInfo, {}, 16, false},
      {"I2cCommandRead", kIoctlI2cCommandRead, {emu::kCompanionAddress, 0x01, 0x02, 0x00}, 256, false},
      {"I2cCommandWrite", kIoctlI2cCommandWrite, {emu::kCompanionAddress, 0x01, 0x02, 0x03}, 0, false},
      {"SetMonitorLines", kIoctlSetMonitorLines, Le32Bytes({0}), 4, false},
      {"ProbeCompanion", kIoctlProbeCompanion, Le32Bytes({0}), 4, false},
      {"AllowSecondaryTable", kIoctlAllowSecondaryTable, Le32Bytes({1}), 4, false},
      {"GetAttached", kIoctlGetAttached, {}, 8, false},
      {"GetDeviceObject", kIoctlGetDeviceObject, {}, 8, true},
      {"Detach", kIoctlSetAttached, Zeros(8), 0, false},
  };
}

class StaleOutput : public ::testing::Test {
 protected:
  StaleOutput() : device_(adapter_), harness_(device_) {}

  // The code's outcome with the stale bytes of `seed` in the system buffer.
  ToolOutcome Run(const CodeRun& run, std::uint8_t seed) {
    harness_.Machine().Io().SetStaleSeed(seed);
    if (!run.kernel) return harness_.Control(run.code, run.input, run.outputLength);
    Bytes output(run.outputLength, 0xCC);
    const sim::RequestResult result = harness_.Machine().Io().KernelIoControl(run.code, run.input, output);
    EXPECT_TRUE(result.completed);
    return {result.status, result.information, output};
  }

  emu::Adapter adapter_;
  sim::EmulatorDevice device_;
  DisplayClient record_{};  // outlives the device, which holds it until removal
  MachineHarness harness_;
};

TEST_F(StaleOutput, NoCodeReturnsAByteItDidNotWrite) {
  ASSERT_TRUE(PrimaryTable.RegisterClient(harness_.Machine().FunctionDevice(), &record_));
  for (const CodeRun& run : AllBufferedCodes()) {
    SCOPED_TRACE(run.name);
    const ToolOutcome first = Run(run, kFirstSeed);
    const ToolOutcome second = Run(run, kSecondSeed);
    ASSERT_EQ(first.status, plat::kStatusSuccess);
    ASSERT_EQ(second.status, plat::kStatusSuccess);
    ASSERT_EQ(first.information, second.information);
    ASSERT_LE(first.information, run.outputLength);
    for (std::size_t i = 0; i < first.information; ++i) {
      EXPECT_EQ(first.output[i], second.output[i]) << "byte " << i << " of " << first.information;
    }
  }
}

// The answer is eight bytes: the parameter, the flag and three zeros.
TEST_F(StaleOutput, AttachedAnswerIsEightWrittenBytes) {
  const ToolOutcome answer = harness_.Control(kIoctlGetAttached, {}, 8);
  ASSERT_EQ(answer.status, plat::kStatusSuccess);
  ASSERT_EQ(answer.information, 8u);
  EXPECT_EQ(answer.output, Zeros(8));
}

}  // namespace
}  // namespace usbdisp::testing
