// Failures that must reach the caller as failures: short replies, a latched
// gone adapter, a mode set whose packets did not arrive, an EDID never read,
// and a sleep that arrives while a request waits for its reply.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "monitor/edid.h"
#include "public/ioctl_codes.h"
#include "sim/bus_faults.h"
#include "started_adapter.h"
#include "tests/support/endpoints.h"
#include "transport/command_protocol.h"
#include "transport/reply_block.h"
#include "tests/support/protocol_error_oracle.h"

namespace usbdisp {
namespace {

using usbdisp::testing::kReplyEndpoint;
using usbdisp::testing::kCommandEndpoint;
constexpr std::uint16_t kSomeRegister = 0xFB00;
constexpr std::uint32_t kMode1024x768At60 = 22;
// The emulated interface lists its pipes as 0x81, 0x02, 0x03.
constexpr char16_t kDataPipeName[] = u"\\PIPE01";

std::vector<std::uint8_t> Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

class TruthfulStatusTest : public testing::StartedAdapter {
 public:
  sim::RequestResult Control(std::uint32_t code, const std::vector<std::uint8_t>& input, std::size_t outputSize,
                             std::vector<std::uint8_t>* output = nullptr) {
    std::vector<std::uint8_t> out(outputSize);
    const sim::RequestResult result = machine_->Io().KernelIoControl(code, input, out);
    if (output != nullptr) *output = out;
    return result;
  }

 protected:
  std::uint32_t IsWorkingAnswer() {
    std::vector<std::uint8_t> out;
    const sim::RequestResult result = Control(kIoctlIsWorking, {}, 4, &out);
    EXPECT_EQ(result.status, plat::kStatusSuccess);
    return static_cast<std::uint32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }
};

// The emulated adapter with its replies shaped on request: held back until
// the test releases them, or the 512-byte answers cut short (the adapter
// still takes the whole answer off its queue).
class ShapedReplyDevice : public sim::EmulatorDevice {
 public:
  using sim::EmulatorDevice::EmulatorDevice;
  std::atomic<bool> hold{false};
  std::atomic<std::size_t> cutBlocksTo{0};  // 0: whole
  sim::TransferOutcome BulkIn(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity) override {
    if (hold && endpoint == kReplyEndpoint) return {sim::TransferOutcome::NoData, 0};
    sim::TransferOutcome outcome = sim::EmulatorDevice::BulkIn(endpoint, buffer, capacity);
    const std::size_t cut = cutBlocksTo;
    if (cut != 0 && capacity == kReplyBlockSize && outcome.length > cut) outcome.length = cut;
    return outcome;
  }
};

// The power gate waits up to 10 s of platform time; at this scale that is a
// second of real time, room for the test to see the gate closed.
constexpr double kPowerClockScale = 10.0;

class ShapedReplyTest : public TruthfulStatusTest {
 protected:
  sim::UsbDeviceModel& Model() override { return shaped_; }
  double ClockScale() const override { return kPowerClockScale; }

  bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  sim::RequestResult ReadChipRegister() {
    std::vector<std::uint8_t> out(4);
    return machine_->Io().KernelIoControl(kIoctlReadRegister, Le32(kSomeRegister), out);
  }

  ShapedReplyDevice shaped_{adapter_};
};

using SleepWithRequestInFlightTest = ShapedReplyTest;
using ShortReplyTest = ShapedReplyTest;

struct ShortReplyCase {
  const char* name;
  std::uint32_t delivered;  // bytes the reply still brings
  bool cutBlocks;            // cut the 512-byte answers, else the next reply by a bus fault
  std::function<bool(ShapedReplyTest&, DeviceExtension*)> read;
};

// A reply cut to nothing leaves the adapter's answer queued, so the one-byte
// register cases come last.
TEST_F(ShortReplyTest, AReplyShorterThanAskedForFailsEveryReader) {
  const ShortReplyCase cases[] = {
      {"EDID, 128 of 512 bytes", 128, true, [](ShapedReplyTest&, DeviceExtension* e) { return RefreshEdid(e); }},
      {"EDID query, 511 of 512 bytes", 511, true,
       [](ShapedReplyTest&, DeviceExtension* e) {
         std::array<std::uint8_t, kEdidBlockSize> block{};
         e->EdidReadTick = 0;  // no young block to serve instead of a read
         return QueryEdid(e, block.data());
       }},
      {"configuration word by control code", 100, true,
       [](ShapedReplyTest& t, DeviceExtension*) {
         return t.Control(kIoctlReadConfigWord, Le32(3), 4).status == plat::kStatusSuccess;
       }},
      {"register read, nothing", 0, false,
       [](ShapedReplyTest&, DeviceExtension* e) {
         std::uint8_t value = 0;
         return ReadRegister(e, kSomeRegister, &value);
       }},
      {"register by control code", 0, false,
       [](ShapedReplyTest& t, DeviceExtension*) {
         return t.Control(kIoctlReadRegister, Le32(kSomeRegister), 4).status == plat::kStatusSuccess;
       }},
  };
  for (const ShortReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.read(*this, extension_)) << "the whole reply must succeed";
    if (c.cutBlocks) {
      shaped_.cutBlocksTo = c.delivered;
    } else {
      machine_->Bus().ArmFault({sim::FaultKind::ShortTransfer, kReplyEndpoint, 1, 0, false, c.delivered});
    }
    EXPECT_FALSE(c.read(*this, extension_));
    shaped_.cutBlocksTo = 0;
    machine_->Bus().ClearFaults();
    EXPECT_FALSE(extension_->DeviceGone) << "a short reply is a failure, not a lost adapter";
  }
}

TEST_F(TruthfulStatusTest, AGoneAdapterSaysSoAndCannotBeStartedAgain) {
  EXPECT_EQ(IsWorkingAnswer(), 1u);
  machine_->Bus().ArmFault({sim::FaultKind::DeviceNotConnected, kCommandEndpoint});
  EXPECT_FALSE(WriteRegisterChecked(extension_, kSomeRegister, 1));
  ASSERT_TRUE(extension_->DeviceGone);

  EXPECT_EQ(IsWorkingAnswer(), 0u);
  EXPECT_EQ(Control(kIoctlGetChipGeneration, {}, 4).status, plat::kStatusInvalidDeviceState);
  ASSERT_TRUE(machine_->Stop().completed);
  const sim::RequestResult started = machine_->Start();
  ASSERT_TRUE(started.completed);
  EXPECT_EQ(started.status, plat::kStatusNoSuchDevice);
}

TEST_F(TruthfulStatusTest, SetModeReportsAFailedModeSet) {
  EXPECT_EQ(Control(kIoctlSetMode, Le32(kMode1024x768At60), 0).status, plat::kStatusSuccess);
  EXPECT_NE(Control(kIoctlSetMode, Le32(9999), 0).status, plat::kStatusSuccess);

  machine_->Bus().ArmFault({sim::FaultKind::Stall, kCommandEndpoint, 3});
  EXPECT_EQ(Control(kIoctlSetMode, Le32(kMode1024x768At60), 0).status, plat::kStatusUnsuccessful);
  machine_->Bus().ClearFaults();
  machine_->Bus().ArmFault({sim::FaultKind::Stall, kCommandEndpoint, 5});
  const std::vector<std::uint8_t> resolution = {0, 4, 0, 0, 0, 3, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Control(kIoctlSetModeByResolution, resolution, 0).status, plat::kStatusUnsuccessful);
  machine_->Bus().ClearFaults();
  EXPECT_EQ(Control(kIoctlSetModeByResolution, resolution, 0).status, plat::kStatusSuccess);
  EXPECT_FALSE(extension_->DeviceGone);
}

TEST_F(TruthfulStatusTest, GetEdidFailsUntilARealReadSucceeded) {
  // Commands that never arrive leave no answer queued in the adapter.
  machine_->Bus().ArmFault({sim::FaultKind::Stall, kCommandEndpoint, 1, 0, true});
  EXPECT_FALSE(RefreshEdid(extension_));
  machine_->Bus().ClearFaults();
  std::vector<std::uint8_t> block;
  EXPECT_EQ(Control(kIoctlGetEdid, {}, kEdidBlockSize, &block).status, plat::kStatusUnsuccessful);

  ASSERT_TRUE(RefreshEdid(extension_));
  const sim::RequestResult served = Control(kIoctlGetEdid, {}, kEdidBlockSize, &block);
  EXPECT_EQ(served.status, plat::kStatusSuccess);
  EXPECT_EQ(served.information, kEdidBlockSize);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 8),
            (std::vector<std::uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
}

TEST_F(SleepWithRequestInFlightTest, SleepWaitsForTheReplyAndTheAdapterWorksAfterWake) {
  shaped_.hold = true;
  sim::RequestResult read;
  std::thread reader([&] { read = ReadChipRegister(); });
  ASSERT_TRUE(machine_->Bus().WaitForHeldRequests(1, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  sim::RequestResult slept;
  std::thread sleeper([&] { slept = machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3); });
  // The power-down holds at the gate while the read waits for its reply.
  const bool gateClosed = WaitUntil([&] { return __atomic_load_n(&extension_->PowerGateClosed, __ATOMIC_ACQUIRE); });
  shaped_.hold = false;
  machine_->Bus().Kick();
  reader.join();
  sleeper.join();
  EXPECT_TRUE(gateClosed);
  EXPECT_TRUE(slept.completed);
  EXPECT_EQ(read.status, plat::kStatusSuccess);
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemWorking).completed);
  EXPECT_FALSE(extension_->DeviceGone);
  EXPECT_EQ(ReadChipRegister().status, plat::kStatusSuccess);
}

TEST_F(SleepWithRequestInFlightTest, ARequestWhileAsleepWaitsForWakeOrFailsClearly) {
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3).completed);
  // Nobody wakes the machine: the request gives up after the gate's limit.
  EXPECT_EQ(ReadChipRegister().status, plat::kStatusDevicePowerFailure);

  sim::RequestResult read;
  std::thread reader([&] { read = ReadChipRegister(); });
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemWorking).completed);
  reader.join();
  EXPECT_EQ(read.status, plat::kStatusSuccess);
  EXPECT_FALSE(extension_->DeviceGone);
}

// A pipe write is held like a control request: while the adapter sleeps it
// waits for the wake, or fails with the gate's status, and never reaches the
// bus of a device out of D0.
TEST_F(SleepWithRequestInFlightTest, APipeWriteWhileAsleepWaitsForWakeOrFailsClearly) {
  const testing::BadBytesOnPurpose rawBytes;  // the write carries raw bytes
  plat::FileObject* pipe = nullptr;
  ASSERT_EQ(machine_->Io().Open(kDataPipeName, plat::host::Caller::Administrator, &pipe), plat::kStatusSuccess);
  const std::vector<std::uint8_t> bytes(4096, 0x5A);
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemSleeping3).completed);
  const sim::RequestResult refused = machine_->Io().Write(pipe, bytes);
  EXPECT_TRUE(refused.completed);
  EXPECT_EQ(refused.status, plat::kStatusDevicePowerFailure);

  sim::RequestResult written;
  std::thread writer([&] { written = machine_->Io().Write(pipe, bytes); });
  ASSERT_TRUE(machine_->Power().SetSystemPower(plat::kPowerSystemWorking).completed);
  writer.join();
  EXPECT_EQ(written.status, plat::kStatusSuccess);
  EXPECT_EQ(written.information, bytes.size());
  EXPECT_EQ(machine_->Bus().SubmittedWhilePoweredDown(), 0u);
  EXPECT_FALSE(extension_->DeviceGone);
  EXPECT_EQ(machine_->Io().Close(pipe), plat::kStatusSuccess);
}

// Removes the device in the test itself.
class RemovedWithHandleTest : public testing::StartedAdapter {
 protected:
  void TearDown() override { machine_->UnloadDriver(); }
};

// An open handle keeps the device object in memory after removal: requests
// on it fail cleanly and its close frees the object, with no verifier report.
TEST_F(RemovedWithHandleTest, AHandleOpenAcrossRemovalFailsCleanlyUntilClosed) {
  plat::FileObject* file = nullptr;
  ASSERT_EQ(machine_->Io().Open(u"", plat::host::Caller::Administrator, &file), plat::kStatusSuccess);
  std::vector<std::uint8_t> out(4);
  EXPECT_EQ(machine_->Io().DeviceIoControl(file, kIoctlGetChipGeneration, {}, out).status, plat::kStatusSuccess);
  ASSERT_TRUE(machine_->Remove().completed);
  const sim::RequestResult after = machine_->Io().DeviceIoControl(file, kIoctlGetChipGeneration, {}, out);
  EXPECT_TRUE(after.completed);
  EXPECT_FALSE(plat::NtSuccess(after.status));
  EXPECT_EQ(machine_->Io().Close(file), plat::kStatusSuccess);
}

}  // namespace
}  // namespace usbdisp
