// Pool tags of the driver's allocations.
#pragma once
#include "platform/pool.h"

namespace usbdisp {

// DriverEntry allocates its copy of the service-key path under this tag.
constexpr std::uint32_t kTagDriver = plat::PoolTag("200M");
// Every tag here is four characters, which fill the 32-bit value exactly; keeping them distinct
// lets pool usage be told apart by kind of allocation.
constexpr std::uint32_t kTagQueuedRectangle = plat::PoolTag("PosU");
constexpr std::uint32_t kTagDeviceDescriptorUrb = plat::PoolTag("URBC");
constexpr std::uint32_t kTagDeviceDescriptor = plat::PoolTag("DDSC");
constexpr std::uint32_t kTagConfigDescriptorUrb = plat::PoolTag("CURB");
constexpr std::uint32_t kTagConfigDescriptor = plat::PoolTag("CDES");
constexpr std::uint32_t kTagInterfaceList = plat::PoolTag("INFL");
constexpr std::uint32_t kTagUnconfigureUrb = plat::PoolTag("DUSB");

}  // namespace usbdisp
