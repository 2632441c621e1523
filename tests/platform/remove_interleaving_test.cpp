// The driver against the host at the worst moment of a removal: a control
// request that found the adapter working is held just before it takes its
// I/O reference while a whole query-remove and removal run to the end. The
// reference must be refused and nothing of the removed device used.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "platform/host/host.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"

namespace plat::test {
namespace {

constexpr double kClockScale = 100.0;

class RemoveInterleavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetHost();
    host::SetVerifierHandler([this](const std::string& message) {
      std::lock_guard guard(faultLock_);
      faults_.push_back(message);
    });
    sim::MachineOptions options;
    options.driverEntry = usbdisp::DriverEntry;
    options.clockScale = kClockScale;
    machine_ = std::make_unique<sim::Machine>(device_, options);
    ASSERT_EQ(machine_->Boot(), kStatusSuccess);
  }
  void TearDown() override {
    machine_.reset();
    std::lock_guard guard(faultLock_);
    for (const std::string& fault : faults_) ADD_FAILURE() << fault;
    host::SetVerifierHandler({});
  }

  emu::Adapter adapter_;
  sim::EmulatorDevice device_{adapter_};
  std::unique_ptr<sim::Machine> machine_;
  std::mutex faultLock_;
  std::vector<std::string> faults_;
};

TEST_F(RemoveInterleavingTest, ARequestLateForItsReferenceIsRefusedAfterRemoval) {
  FileObject* handle = nullptr;
  ASSERT_EQ(machine_->Io().Open(u"", host::Caller::Administrator, &handle), kStatusSuccess);
  auto* extension = usbdisp::ExtensionOf(machine_->FunctionDevice());
  // The open handle keeps the removed device object, and so the extension,
  // in memory, as the I/O manager does.
  bool removed = false;
  host::BeforeNextAcquire(&extension->IoCountLock, [&] {
    std::thread removal([&] { removed = machine_->Remove().completed; });
    removal.join();
  });
  std::uint8_t answer[4] = {};
  const sim::RequestResult result =
      machine_->Io().DeviceIoControl(handle, usbdisp::kIoctlGetChipGeneration, {}, answer);
  host::BeforeNextAcquire(&extension->IoCountLock, {});
  EXPECT_TRUE(removed);
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(result.status, kStatusInvalidDeviceState);
  EXPECT_EQ(result.information, 0u);
  {
    SpinLockGuard guard(&extension->IoCountLock);
    EXPECT_EQ(extension->OutstandingIo, 0) << "the refused reference was given back all the same";
  }
  EXPECT_EQ(machine_->FunctionDevice(), nullptr);
  EXPECT_EQ(machine_->Io().Close(handle), kStatusSuccess);
  machine_->UnloadDriver();
}

}  // namespace
}  // namespace plat::test
