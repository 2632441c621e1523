// Add-device when one of its allocations or registrations fails: the status
// it returns, and that nothing is left behind (no device object, attachment,
// interface, name, staging buffer or MDL); a later add-device then succeeds.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device/pool_tags.h"
#include "driver_fixture.h"

namespace usbdisp::testing {
namespace {

constexpr std::uint32_t kTagDevice = plat::PoolTag("Dev ");
constexpr std::uint32_t kTagMdl = plat::PoolTag("Mdl ");
constexpr std::uint32_t kTagIrp = plat::PoolTag("Irp ");
constexpr std::uint32_t kTagInterfaceName = plat::PoolTag("IfNm");

// Pool allocations of add-device in order (system objects not counted).
constexpr int kFirstInterfaceName = 1;
constexpr int kSecondInterfaceName = 2;
constexpr int kPixelStagingBuffer = 3;
constexpr int kSourceStagingBuffer = 4;

struct FailureCase {
  const char* name;
  std::function<void()> inject;
  plat::NtStatus status;
};

const FailureCase kFailures[] = {
    {"DeviceObject", [] { plat::host::FailAllocationsWithTag(kTagDevice); }, plat::kStatusInsufficientResources},
    {"FirstInterfaceName", [] { plat::host::FailNthAllocation(kFirstInterfaceName); },
     plat::kStatusInsufficientResources},
    {"SecondInterfaceName", [] { plat::host::FailNthAllocation(kSecondInterfaceName); },
     plat::kStatusInsufficientResources},
    {"PixelStagingBuffer", [] { plat::host::FailNthAllocation(kPixelStagingBuffer); },
     plat::kStatusInsufficientResources},
    {"SourceStagingBuffer", [] { plat::host::FailNthAllocation(kSourceStagingBuffer); },
     plat::kStatusInsufficientResources},
    {"PixelStagingMdl", [] { plat::host::FailAllocationsWithTag(kTagMdl); }, plat::kStatusInsufficientResources},
    {"PixelStagingPageLock", [] { plat::host::FailNextProbeAndLock(); }, plat::kStatusInsufficientResources},
};

class AddDeviceFailureTest : public DriverFixture, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void TearDown() override {
    plat::host::SetVerifierHandler({});
    DriverFixture::TearDown();
  }
};

TEST_P(AddDeviceFailureTest, ReturnsTheFailureAndLeavesNothingBehind) {
  std::vector<std::string> faults;
  plat::host::SetVerifierHandler([&faults](const std::string& message) { faults.push_back(message); });
  GetParam().inject();
  EXPECT_EQ(machine_->AddDevice(), GetParam().status);
  plat::host::ClearAllocationFaults();

  EXPECT_TRUE(plat::host::DevicesOf(machine_->FunctionDriver()).empty());
  EXPECT_EQ(plat::host::TopDeviceOf(machine_->PhysicalDevice()), machine_->PhysicalDevice());
  for (const auto& record : plat::host::DeviceInterfaces()) {
    EXPECT_FALSE(record.registered) << "interface name left";
    EXPECT_FALSE(record.enabled);
  }
  for (const auto& usage : plat::host::PoolInUse()) {
    EXPECT_NE(usage.tag, kTagInterfaceName) << "interface name left";
    EXPECT_NE(usage.tag, kTagMdl) << "staging MDL left";
    EXPECT_NE(usage.tag, kTagIrp) << "request left";
    if (usage.tag == kTagDriver) {
      EXPECT_EQ(usage.blocks, 1u) << "only the service-key copy may remain";
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.front();

  // The Plug and Play manager may try again: nothing stale stands in the way.
  AddDevice();
  EXPECT_EQ(extension_->OutstandingIo, 1);
  EXPECT_TRUE(extension_->PixelStagingLocked);
  EXPECT_TRUE(extension_->SourceStagingLocked);
  EXPECT_EQ(plat::host::TopDeviceOf(machine_->PhysicalDevice()), machine_->FunctionDevice());
}

INSTANTIATE_TEST_SUITE_P(Steps, AddDeviceFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The capability query is the one step whose failure add-device accepts: the
// device is added with an empty capability record.
TEST_F(DriverFixture, CapabilityQueryWithoutARequestStillAddsTheDevice) {
  plat::host::FailAllocationsWithTag(kTagIrp);
  AddDevice();
  plat::host::ClearAllocationFaults();
  EXPECT_EQ(extension_->DeviceCapabilities.Size, 0u);
  EXPECT_EQ(extension_->DeviceCapabilities.DeviceWake, plat::kPowerDeviceUnspecified);
  EXPECT_EQ(plat::host::TopDeviceOf(machine_->PhysicalDevice()), machine_->FunctionDevice());
}

}  // namespace
}  // namespace usbdisp::testing
