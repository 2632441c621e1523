// Add-device: the device record's start values, the interfaces, the staging
// buffers with their undo, and the outstanding-I/O count.
#include <algorithm>

#include "driver/add_device.h"
#include "device/io_count.h"
#include "device/pool_tags.h"
#include "driver_fixture.h"

namespace usbdisp::testing {
namespace {

using AddDeviceTest = DriverFixture;

bool Signalled(plat::KernelEvent* event) { return plat::ReadEventState(event); }

TEST_F(AddDeviceTest, StartsIdleWithBothInterfacesRegisteredAndNoneEnabled) {
  AddDevice();
  EXPECT_EQ(extension_->OutstandingIo, 1);
  EXPECT_TRUE(Signalled(&extension_->StopEvent));
  EXPECT_FALSE(Signalled(&extension_->RemoveEvent));
  EXPECT_EQ(extension_->DeviceState, NotStarted);
  EXPECT_EQ(extension_->LowerDeviceObject, machine_->PhysicalDevice());
  EXPECT_TRUE(extension_->DisplayPowerRequest);
  EXPECT_EQ(extension_->MirrorMode, 1u);
  EXPECT_EQ(extension_->MemoryType, 1u);
  EXPECT_NE(extension_->PixelStagingBuffer, nullptr);
  EXPECT_TRUE(extension_->PixelStagingLocked);
  EXPECT_NE(extension_->SourceStagingBuffer, nullptr);
  EXPECT_TRUE(extension_->SourceStagingLocked);
  const std::uint32_t flags = plat::DeviceFlagsOf(machine_->FunctionDevice());
  EXPECT_EQ(flags & plat::kDoDeviceInitializing, 0u);
  EXPECT_NE(flags & plat::kDoDirectIo, 0u);
  EXPECT_NE(flags & plat::kDoPowerPagable, 0u);

  const auto interfaces = plat::host::DeviceInterfaces();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_TRUE(interfaces[0].interfaceClass == kAdapterInterfaceClass);
  EXPECT_TRUE(interfaces[1].interfaceClass == kSecondInterfaceClass);
  EXPECT_TRUE(std::none_of(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.enabled; }));
}

TEST_F(AddDeviceTest, CountEventsFollowTheCount) {
  AddDevice();
  EXPECT_EQ(IoIncrement(extension_), 2);
  EXPECT_FALSE(Signalled(&extension_->StopEvent));
  EXPECT_EQ(IoIncrement(extension_), 3);
  EXPECT_FALSE(Signalled(&extension_->StopEvent));
  EXPECT_EQ(IoDecrement(extension_), 2);
  EXPECT_FALSE(Signalled(&extension_->StopEvent));
  EXPECT_EQ(IoDecrement(extension_), 1);
  EXPECT_TRUE(Signalled(&extension_->StopEvent));
  EXPECT_FALSE(Signalled(&extension_->RemoveEvent));
}

// Once the count reached 0 removal is freeing the device: a late request's
// increment is refused and the count and events stay as removal left them.
TEST_F(AddDeviceTest, DroppingTheDeviceReferenceSetsOnlyRemoveEventAndIsFinal) {
  AddDevice();
  plat::ClearEvent(&extension_->StopEvent);
  EXPECT_EQ(IoDecrement(extension_), 0);
  EXPECT_TRUE(Signalled(&extension_->RemoveEvent));
  EXPECT_FALSE(Signalled(&extension_->StopEvent));
  EXPECT_EQ(IoIncrement(extension_), 0);
  EXPECT_EQ(extension_->OutstandingIo, 0);
  EXPECT_TRUE(Signalled(&extension_->RemoveEvent));
  EXPECT_FALSE(Signalled(&extension_->StopEvent));
  // Give the reference back so removal finds the count as it expects.
  extension_->OutstandingIo = 1;
  plat::ResetEvent(&extension_->RemoveEvent);
}

struct WdmCase {
  const char* name;
  bool version6;
  bool version130;
  std::uint32_t maxTransferSize;
};

class AddDeviceWdmTest : public DriverFixture, public ::testing::WithParamInterface<WdmCase> {};

TEST_P(AddDeviceWdmTest, ChoosesTheTransferSizeFromTheKernelVersion) {
  plat::host::SetWdmVersionsAvailable(GetParam().version6, GetParam().version130);
  AddDevice();
  EXPECT_EQ(extension_->MaxTransferSize, GetParam().maxTransferSize);
}

INSTANTIATE_TEST_SUITE_P(Kernels, AddDeviceWdmTest,
                         ::testing::Values(WdmCase{"Wdm6", true, true, 0x100000},
                                           WdmCase{"Wdm130Only", false, true, 0x10000},
                                           WdmCase{"Neither", false, false, 0x100000}),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(AddDeviceTest, FailedSecondStagingBufferLeavesNothingBehind) {
  // Pool allocations of add-device: the two interface names, then the two
  // staging buffers.
  plat::host::FailNthAllocation(4);
  EXPECT_EQ(machine_->AddDevice(), plat::kStatusInsufficientResources);
  EXPECT_TRUE(plat::host::DevicesOf(machine_->FunctionDriver()).empty());
  EXPECT_EQ(plat::host::LowerDeviceOf(machine_->PhysicalDevice()), nullptr);
  for (const auto& usage : plat::host::PoolInUse()) {
    EXPECT_NE(usage.tag, plat::PoolTag("IfNm")) << "interface name left";
    if (usage.tag == kTagDriver) {
      EXPECT_EQ(usage.blocks, 1u) << "only the service-key copy may remain";
    }
  }
}

// The bus answers only a query sent as the system sends it (size, version,
// STATUS_NOT_SUPPORTED); an uninitialised one would leave the record empty.
TEST_F(AddDeviceTest, CapabilityQueryIsInitialisedAndAnswered) {
  AddDevice();
  const plat::DeviceCapabilities& capabilities = extension_->DeviceCapabilities;
  EXPECT_EQ(capabilities.Size, sizeof(plat::DeviceCapabilities));
  EXPECT_EQ(capabilities.Version, plat::kDeviceCapabilitiesVersion);
  EXPECT_NE(capabilities.Flags & plat::kCapabilityRemovable, 0u);
  EXPECT_EQ(capabilities.DeviceWake, machine_->Bus().Options().deviceWake);
}

// A staging buffer without its MDL would be handed to the USB stack
// undescribed: add-device fails instead, leaving nothing behind.
TEST_F(AddDeviceTest, AStagingBufferThatCannotBeLockedFailsAddDevice) {
  plat::host::FailAllocationsWithTag(plat::PoolTag("Mdl "), 1);
  EXPECT_EQ(machine_->AddDevice(), plat::kStatusInsufficientResources);
  EXPECT_TRUE(plat::host::DevicesOf(machine_->FunctionDriver()).empty());
  for (const auto& usage : plat::host::PoolInUse()) {
    if (usage.tag == kTagDriver) {
      EXPECT_EQ(usage.blocks, 1u) << "only the service-key copy may remain";
    }
  }
}

}  // namespace
}  // namespace usbdisp::testing
