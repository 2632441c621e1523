// Device objects: creation, extension, flags and the device stack.
#include "platform/windows/kernel.h"

namespace plat {

using windows::FromKernel;
using windows::ToKernel;

// The toolchain has no library with the kernel's secure-creation helper, so
// the device is created unnamed with secure-open semantics: an open of any
// name below the device is checked against the device's own security, which
// a device stack takes from its installation (class or device security in
// the INF). SystemAndAdministrators therefore relies on that installation,
// and Everyone gets secure-open too, which only closes the name-below-device
// bypass.
NtStatus CreateDevice(DriverObject* driver, std::uint32_t extensionSize, std::uint32_t deviceType,
                      std::uint32_t characteristics, bool exclusive, [[maybe_unused]] DeviceAccess access,
                      DeviceObject** device) {
  PDEVICE_OBJECT created = nullptr;
  const NTSTATUS status = IoCreateDevice(ToKernel(driver), extensionSize, nullptr, static_cast<DEVICE_TYPE>(deviceType),
                                         characteristics | FILE_DEVICE_SECURE_OPEN, exclusive ? TRUE : FALSE, &created);
  *device = NT_SUCCESS(status) ? FromKernel(created) : nullptr;
  return status;
}

void DeleteDevice(DeviceObject* device) { IoDeleteDevice(ToKernel(device)); }

void* DeviceExtensionOf(DeviceObject* device) { return ToKernel(device)->DeviceExtension; }

std::uint8_t StackSizeOf(const DeviceObject* device) { return static_cast<std::uint8_t>(ToKernel(device)->StackSize); }

void ChangeDeviceFlags(DeviceObject* device, std::uint32_t set, std::uint32_t clear) {
  PDEVICE_OBJECT kernelDevice = ToKernel(device);
  kernelDevice->Flags = (kernelDevice->Flags | set) & ~clear;
}

std::uint32_t DeviceFlagsOf(const DeviceObject* device) { return ToKernel(device)->Flags; }

DeviceObject* AttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target) {
  return FromKernel(IoAttachDeviceToDeviceStack(ToKernel(source), ToKernel(target)));
}

void DetachDevice(DeviceObject* lowerDevice) { IoDetachDevice(ToKernel(lowerDevice)); }

bool IsWdmVersionAvailable(std::uint8_t major, std::uint8_t minor) {
  return IoIsWdmVersionAvailable(major, minor) != FALSE;
}

}  // namespace plat
