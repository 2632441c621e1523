// The driver against the host at the worst moment of a removal: a control
// request that found the adapter working is held just before it takes its
// I/O reference while a whole query-remove and removal run to the end. The
// reference must be refused and nothing of the removed device used.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_tables.h"
#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "platform/host/host.h"
#include "platform/sync.h"
#include "public/ioctl_codes.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "update/update_queue.h"
#include "update/worker_control.h"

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
    Boot();
  }
  void Boot() {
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

// The client entries against the same moment: a call that found the
// adapter working is held just before it takes its reference while a whole
// removal runs. The refused reference must stop it, with nothing given
// back; a reference given back all the same drives the count below zero.
struct LateEntry {
  const char* name;
  std::function<void(DeviceObject*)> call;
};

std::vector<LateEntry> LateEntries() {
  using usbdisp::PrimaryTable;
  using usbdisp::SecondaryTable;
  static std::uint8_t frame[1024 * 768 * 4];
  static std::uint8_t record[80];
  static std::uint8_t edid[128];
  static usbdisp::DisplayClient client{};
  static usbdisp::ScalingRecord scaling{};
  static const usbdisp::UpdateRectangle area{0, 0, 64, 64};
  return {
      {"slot 1 set mode", [](DeviceObject* d) { PrimaryTable.SetMode(d, 22); }},
      {"slot 4 start updates", [](DeviceObject* d) { EXPECT_FALSE(PrimaryTable.StartUpdates(d, frame, 0, 0, 0, 0)); }},
      {"slot 6 post rectangle", [](DeviceObject* d) { PrimaryTable.PostUpdateRectangle(d, &area); }},
      {"slot 7 register", [](DeviceObject* d) { EXPECT_FALSE(PrimaryTable.RegisterClient(d, &client)); }},
      {"slot 10 scaling record", [](DeviceObject* d) { EXPECT_FALSE(PrimaryTable.AccessScalingRecord(d, &scaling, false)); }},
      {"slot 11 overlay", [](DeviceObject* d) { EXPECT_FALSE(PrimaryTable.PostOverlayRequest(d, record)); }},
      {"slot 13 display power", [](DeviceObject* d) { EXPECT_FALSE(PrimaryTable.SetDisplayPower(d, true)); }},
      {"slot 14 image", [](DeviceObject* d) { EXPECT_FALSE(PrimaryTable.PostImageRequest(d, record)); }},
      {"slot 16 EDID", [](DeviceObject* d) { EXPECT_FALSE(PrimaryTable.GetEdid(d, edid)); }},
      {"secondary slot 17 source window",
       [](DeviceObject* d) {
         __atomic_store_n(&usbdisp::ExtensionOf(d)->ActiveClient, 1u, __ATOMIC_RELEASE);
         EXPECT_FALSE(SecondaryTable.SetSourceWindow(d, &area, 64, 64, 1024, 768));
       }},
      {"update queue post", [](DeviceObject* d) { usbdisp::PostUpdateRectangle(d, &area); }},
      {"worker start", [](DeviceObject* d) { EXPECT_FALSE(usbdisp::StartUpdateWorker(d, frame)); }},
  };
}

TEST_F(RemoveInterleavingTest, ClientEntriesLateForTheirReferenceAreRefusedAfterRemoval) {
  for (const LateEntry& entry : LateEntries()) {
    SCOPED_TRACE(entry.name);
    if (machine_ == nullptr) Boot();
    FileObject* handle = nullptr;
    ASSERT_EQ(machine_->Io().Open(u"", host::Caller::Administrator, &handle), kStatusSuccess);
    DeviceObject* device = machine_->FunctionDevice();
    auto* extension = usbdisp::ExtensionOf(device);
    bool removed = false;
    host::BeforeNextAcquire(&extension->IoCountLock, [&] {
      std::thread removal([&] { removed = machine_->Remove().completed; });
      removal.join();
    });
    entry.call(device);
    host::BeforeNextAcquire(&extension->IoCountLock, {});
    EXPECT_TRUE(removed);
    {
      SpinLockGuard guard(&extension->IoCountLock);
      EXPECT_EQ(extension->OutstandingIo, 0) << "the refused reference was given back all the same";
    }
    EXPECT_EQ(machine_->Io().Close(handle), kStatusSuccess);
    machine_->UnloadDriver();
    machine_.reset();
  }
}

}  // namespace
}  // namespace plat::test
