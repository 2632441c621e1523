// The write path on the emulated adapter: a pipe handle's bytes go out in
// stages of at most MaxTransferSize on one request, and every early end,
// failed stage and failed allocation completes the request truthfully and
// frees what the write took.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "platform/host/host.h"
#include "sim/bus_faults.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "tests/support/protocol_error_oracle.h"

namespace usbdisp::testing {
namespace {

constexpr double kClockScale = 100.0;
constexpr std::int64_t kRequestTimeout100ns = 100'000'000;  // 10 s of platform time
// The index and the name below must keep meaning the same pipe: DataEndpoint looks its endpoint up
// by index, while SetUp opens the handle by name.
constexpr std::uint32_t kDataPipeIndex = 2;
constexpr char16_t kDataPipeName[] = u"\\PIPE02";

class WritePathTest : public ::testing::Test {
 protected:
  // The writes carry raw bytes that are no command or rectangle.
  usbdisp::testing::BadBytesOnPurpose rawBytes_;
  void SetUp() override {
    plat::host::ResetHost();
    // Messages are only collected here, under the lock; TearDown judges them after the driver is
    // unloaded.
    plat::host::SetVerifierHandler([this](const std::string& message) {
      std::lock_guard guard(faultLock_);
      faults_.push_back(message);
    });
    sim::MachineOptions options;
    options.driverEntry = DriverEntry;
    options.clockScale = kClockScale;
    options.bus.recordDataBytes = 16;
    machine_ = std::make_unique<sim::Machine>(device_, options);
    ASSERT_EQ(machine_->Boot(), plat::kStatusSuccess);
    extension_ = ExtensionOf(machine_->FunctionDevice());
    ASSERT_EQ(machine_->Io().Open(kDataPipeName, plat::host::Caller::Administrator, &pipe_), plat::kStatusSuccess);
    // Drops what the boot and the open put on the bus, so that Stages() lists only the test's own
    // writes.
    machine_->Bus().ClearTransfers();
  }

  void TearDown() override {
    // GoogleTest runs TearDown even when an ASSERT in SetUp has failed, so the pipe may never have
    // been opened.
    if (pipe_ != nullptr) {
      EXPECT_EQ(machine_->Io().Close(pipe_), plat::kStatusSuccess);
    }
    EXPECT_TRUE(machine_->Remove().completed);
    machine_->UnloadDriver();
    // Read after the close, the removal and the unload, so that messages raised by those steps
    // count too. front() is evaluated only when the expectation fails, that is, when the list has
    // an entry.
    std::lock_guard guard(faultLock_);
    EXPECT_TRUE(faults_.empty()) << faults_.front();
    // The handler captures this, and faults_ and faultLock_ are destroyed before machine_, so it
    // has to go before the fixture does.
    plat::host::SetVerifierHandler({});
  }

  std::uint8_t DataEndpoint() const { return extension_->InterfaceInfo->Pipes[kDataPipeIndex].EndpointAddress; }

  // Requested lengths of the bulk OUT transfers on the data endpoint.
  std::vector<std::uint32_t> Stages() const {
    std::vector<std::uint32_t> stages;
    for (const sim::TransferRecord& record : machine_->Bus().Transfers()) {
      if (record.type == sim::TransferType::Bulk && record.direction == sim::TransferDirection::Out) {
        // The length asked for, not the length moved: a stage that stalls is listed like one that
        // succeeds.
        stages.push_back(record.requested);
      }
    }
    return stages;
  }

  struct Outcome {
    plat::NtStatus status;
    std::uintptr_t information;
  };

  // A write request built here rather than by the requester, so that an
  // injected allocation fault hits the driver and not the caller's own MDL.
  Outcome Write(plat::FileObject* file, std::uint32_t length, const std::function<void()>& arm = {}) {
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    plat::Mdl* mdl = nullptr;
    // A write of length 0 is sent with a null MDL.
    if (length != 0) {
      mdl = plat::AllocateMdl(bytes.data(), length);
      EXPECT_TRUE(plat::ProbeAndLockPages(mdl));
    }
    plat::host::RequestSpec request;
    request.majorFunction = plat::kIrpMjWrite;
    request.requestorMode = plat::RequestorMode::User;
    request.fileObject = file;
    request.writeLength = length;
    request.mdl = mdl;
    plat::Irp* irp = plat::host::BuildRequest(machine_->TopOfStack(), request);
    plat::SetIrpStatus(irp, plat::kStatusSuccess);
    // Armed last, when the MDL and the request already exist: FailNthAllocation then counts from
    // the send onwards, and a fault on the MDL tag misses the AllocateMdl above.
    if (arm) arm();
    const plat::NtStatus status = plat::host::SendAndWait(machine_->TopOfStack(), irp, kRequestTimeout100ns);
    // Copied out before FreeIrp, after which the request must not be read.
    const Outcome outcome{status, plat::IrpInformation(irp)};
    // Cleared before anything else is allocated, so that a fault still armed cannot fail the next
    // Write's own MDL.
    plat::host::ClearAllocationFaults();
    plat::FreeIrp(irp);
    // The MDL describes the memory of bytes, so its pages are unlocked and it is freed while the
    // vector still lives.
    if (mdl != nullptr) {
      plat::UnlockPages(mdl);
      plat::FreeMdl(mdl);
    }
    return outcome;
  }

  // Declaration order matters: device_ is built on adapter_ and machine_ on device_, and
  // destruction in reverse order takes the machine down first.
  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::unique_ptr<sim::Machine> machine_;
  DeviceExtension* extension_ = nullptr;
  plat::FileObject* pipe_ = nullptr;
  std::mutex faultLock_;
  std::vector<std::string> faults_;
};

TEST_F(WritePathTest, StagesAndEarlyEnds) {
  // The stage lists below are written for a MaxTransferSize of 0x100000; with another limit they
  // would all have to be worked out again.
  ASSERT_EQ(extension_->MaxTransferSize, kMaxTransferSizeHighSpeed);
  struct Case {
    const char* name;
    bool onDevice;  // the handle opened without a pipe name
    std::uint32_t length;
    plat::NtStatus status;
    std::uintptr_t information;
    std::vector<std::uint32_t> stages;
  };
  // 0x280000 bytes are two full stages of 0x100000 and a rest of 0x80000. A length that is exactly
  // the limit gives one stage with no empty one after it, and a length of 0 succeeds without
  // touching the bus.
  const Case cases[] = {
      {"one stage", false, 0x1000, plat::kStatusSuccess, 0x1000, {0x1000}},
      {"exactly MaxTransferSize", false, 0x100000, plat::kStatusSuccess, 0x100000, {0x100000}},
      {"three stages", false, 0x280000, plat::kStatusSuccess, 0x280000, {0x100000, 0x100000, 0x80000}},
      {"nothing to write", false, 0, plat::kStatusSuccess, 0, {}},
      {"handle without a pipe", true, 16, plat::kStatusInvalidHandle, 0, {}},
  };
  plat::FileObject* device = nullptr;
  ASSERT_EQ(machine_->Io().Open(u"", plat::host::Caller::Administrator, &device), plat::kStatusSuccess);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_->Bus().ClearTransfers();
    const Outcome outcome = Write(c.onDevice ? device : pipe_, c.length);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.information, c.information);
    EXPECT_EQ(Stages(), c.stages);
  }
  EXPECT_EQ(machine_->Io().Close(device), plat::kStatusSuccess);
  // 1 is the count at rest: a write that kept its reference on any of the paths above would leave
  // it higher.
  EXPECT_EQ(extension_->OutstandingIo, 1);
}

TEST_F(WritePathTest, AStalledSecondStageEndsTheWriteWithItsStatus) {
  sim::FaultRule stall;
  stall.kind = sim::FaultKind::Stall;
  stall.endpoint = DataEndpoint();
  // Counted on the data endpoint, so the first stage passes and the second stalls. The remaining
  // 0x80000 bytes must then never be requested, which is why two stages are expected and not
  // three.
  stall.nthTransfer = 2;
  machine_->Bus().ArmFault(stall);
  const Outcome outcome = Write(pipe_, 0x280000);
  EXPECT_EQ(outcome.status, sim::StatusOfFault(sim::FaultKind::Stall).status);
  EXPECT_EQ(Stages(), (std::vector<std::uint32_t>{0x100000, 0x100000}));
  EXPECT_EQ(extension_->OutstandingIo, 1);
}

TEST_F(WritePathTest, FailedAllocationsEndTheWriteWithNothingSent) {
  struct Case {
    const char* name;
    std::function<void()> arm;
  };
  // Two cases pick their victim by its place in the driver's allocation order, the context first
  // and the URB second, so a new allocation ahead of either shifts the numbers. The stage MDL is
  // picked by its pool tag instead.
  const Case cases[] = {
      {"context", [] { plat::host::FailNthAllocation(1); }},
      {"stage MDL", [] { plat::host::FailAllocationsWithTag(plat::PoolTag("Mdl ")); }},
      {"URB", [] { plat::host::FailNthAllocation(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_->Bus().ClearTransfers();
    const Outcome outcome = Write(pipe_, 0x1000, c.arm);
    EXPECT_EQ(outcome.status, plat::kStatusInsufficientResources);
    EXPECT_EQ(outcome.information, 0u);
    EXPECT_TRUE(Stages().empty());
    EXPECT_EQ(extension_->OutstandingIo, 1);
  }
}

// A handle opened before a stop names the same pipe after the next start;
// while stopped its writes fail cleanly.
TEST_F(WritePathTest, PipeHandleOutlivesAStopAndAStart) {
  ASSERT_TRUE(machine_->Stop().completed);
  EXPECT_EQ(Write(pipe_, 64).status, plat::kStatusInvalidDeviceState);
  // The list was last cleared in SetUp, so this covers the stop as well as the refused write.
  EXPECT_TRUE(Stages().empty());
  ASSERT_EQ(machine_->Start().status, plat::kStatusSuccess);
  // The start may use the bus itself; only the write that follows is to be counted.
  machine_->Bus().ClearTransfers();
  const Outcome outcome = Write(pipe_, 64);
  EXPECT_EQ(outcome.status, plat::kStatusSuccess);
  EXPECT_EQ(outcome.information, 64u);
  EXPECT_EQ(Stages(), (std::vector<std::uint32_t>{64}));
}

}  // namespace
}  // namespace usbdisp::testing
