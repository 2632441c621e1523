// Driver objects, device objects and device stacks.
#include <algorithm>
#include <atomic>
#include <new>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/objects.h"
#include "platform/sync.h"

namespace plat {
namespace {

// Aligned new in CreateDevice and aligned delete in FreeDeviceObject must both pass this value, as
// a mismatch is undefined behaviour.
constexpr std::size_t kExtensionAlignment = 16;

// Returns the list without taking the lock, so a caller holds DeviceLock for as long as it uses
// the reference. Devices stand in creation order.
std::vector<DeviceObject*>& AllDevices() {  // guarded by DeviceLock
  static std::vector<DeviceObject*> devices;
  return devices;
}

// Stands in for a major function the driver left unset. Status and information are filled in
// before completion, and the return value is the constant because the request may be gone once
// CompleteRequest returns.
NtStatus DefaultDispatch(DeviceObject*, Irp* irp) {
  SetIrpStatus(irp, kStatusInvalidDeviceRequest);
  SetIrpInformation(irp, 0);
  CompleteRequest(irp);
  return kStatusInvalidDeviceRequest;
}

// Tests for null before reading the magic, which DeleteDriverObject zeroes. Callers must still
// handle false, since VerifierFail can return.
bool CheckDriver(const DriverObject* driver, const char* operation) {
  if (driver != nullptr && driver->magic == host::internal::kDriverMagic) return true;
  host::VerifierFail(std::string(operation) + ": not a driver object " + host::internal::PointerText(driver));
  return false;
}

bool CheckDevice(const DeviceObject* device, const char* operation) {
  if (device != nullptr && device->magic == host::internal::kDeviceMagic) return true;
  host::VerifierFail(std::string(operation) + ": not a device object " + host::internal::PointerText(device));
  return false;
}

}  // namespace

void SetDispatchRoutine(DriverObject* driver, std::uint8_t majorFunction, DispatchRoutine routine) {
  if (!CheckDriver(driver, "SetDispatchRoutine")) return;
  // The bound is inclusive: kIrpMjMaximum itself is a valid index.
  if (majorFunction > kIrpMjMaximum) {
    host::VerifierFail("SetDispatchRoutine: major function out of range");
    return;
  }
  driver->dispatch[majorFunction] = routine;
}

void SetAddDeviceRoutine(DriverObject* driver, AddDeviceRoutine routine) {
  if (CheckDriver(driver, "SetAddDeviceRoutine")) driver->addDevice = routine;
}

void SetUnloadRoutine(DriverObject* driver, UnloadRoutine routine) {
  if (CheckDriver(driver, "SetUnloadRoutine")) driver->unload = routine;
}

// The new device belongs to no stack until AttachDeviceToDeviceStack links it, and it starts with
// kDoDeviceInitializing set.
NtStatus CreateDevice(DriverObject* driver, std::uint32_t extensionSize, std::uint32_t deviceType,
                      std::uint32_t characteristics, bool exclusive, DeviceAccess access, DeviceObject** device) {
  host::internal::CheckCaller("CreateDevice", Irql::Passive);
  if (!CheckDriver(driver, "CreateDevice")) return kStatusInvalidParameter;
  *device = nullptr;
  // The simulated failure comes after the out pointer is cleared and before anything is allocated,
  // so there is nothing to release.
  if (host::internal::ShouldFailObjectAllocation(host::internal::kDeviceTag)) return kStatusInsufficientResources;
  void* extension = nullptr;
  // Operator new leaves memory uninitialised, hence the explicit zeroing. A size of 0 allocates
  // nothing, and DeviceExtensionOf then returns null.
  if (extensionSize != 0) {
    extension = ::operator new(extensionSize, std::align_val_t{kExtensionAlignment});
    std::fill_n(static_cast<std::uint8_t*>(extension), extensionSize, std::uint8_t{0});
  }
  // Atomic because it is advanced outside DeviceLock; fetch_add yields the old value, so the first
  // device gets serial 1.
  static std::atomic<std::uint32_t> serial{0};
  auto* created = new DeviceObject{host::internal::kDeviceMagic,
                                   driver,
                                   extension,
                                   extensionSize,
                                   deviceType,
                                   characteristics,
                                   exclusive,
                                   access,
                                   kDoDeviceInitializing,
                                   1,
                                   nullptr,
                                   nullptr,
                                   serial.fetch_add(1) + 1};
  {
    std::lock_guard guard(host::internal::DeviceLock());
    AllDevices().push_back(created);
  }
  *device = created;
  return kStatusSuccess;
}

// Unlinks the device and drops it from the list at once, but frees it only when no file is open on
// it; otherwise the last CloseFile does that.
void DeleteDevice(DeviceObject* device) {
  host::internal::CheckCaller("DeleteDevice", Irql::Passive);
  if (!CheckDevice(device, "DeleteDevice")) return;
  {
    std::lock_guard guard(host::internal::DeviceLock());
    // The driver detaches before deleting; a device still in a stack leaves
    // the lower device pointing at freed memory on the kernel.
    if (device->lower != nullptr) {
      host::VerifierFail("DeleteDevice: device " + host::internal::PointerText(device) +
                         " is still attached to a lower device (DetachDevice first)");
    }
    // Both neighbours are cut loose, not joined: deleting B from A-B-C leaves A with no upper and
    // C with no lower device.
    if (device->lower != nullptr) device->lower->upper = nullptr;
    if (device->upper != nullptr) device->upper->lower = nullptr;
    device->lower = nullptr;
    device->upper = nullptr;
    auto& devices = AllDevices();
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    // The open count and deletePending are handled under the lock that CloseFile also takes, so
    // exactly one side frees the device. Its magic stays valid until then.
    if (device->openFiles != 0) {
      device->deletePending = true;
      return;
    }
  }
  host::internal::FreeDeviceObject(device);
}

}  // namespace plat

namespace plat::host::internal {

// Also called by CloseFile for a delayed deletion. The device must already be unlinked and off the
// list, because nothing here touches either.
void FreeDeviceObject(DeviceObject* device) {
  device->magic = 0;
  if (device->extension != nullptr) ::operator delete(device->extension, std::align_val_t{kExtensionAlignment});
  delete device;
}

}  // namespace plat::host::internal

namespace plat {

void* DeviceExtensionOf(DeviceObject* device) {
  return CheckDevice(device, "DeviceExtensionOf") ? device->extension : nullptr;
}

std::uint8_t StackSizeOf(const DeviceObject* device) {
  if (!CheckDevice(device, "StackSizeOf")) return 0;
  std::lock_guard guard(host::internal::DeviceLock());
  return device->stackSize;
}

// Clearing happens before setting, so a bit named in both ends up set: flags 0110 with clear 0010
// and set 0011 become 0111.
void ChangeDeviceFlags(DeviceObject* device, std::uint32_t set, std::uint32_t clear) {
  if (!CheckDevice(device, "ChangeDeviceFlags")) return;
  std::lock_guard guard(host::internal::DeviceLock());
  device->flags = (device->flags & ~clear) | set;
}

std::uint32_t DeviceFlagsOf(const DeviceObject* device) {
  if (!CheckDevice(device, "DeviceFlagsOf")) return 0;
  std::lock_guard guard(host::internal::DeviceLock());
  return device->flags;
}

// Returns the device that source now sits on, which need not be target, or null when nothing was
// linked. The caller needs that pointer for DetachDevice.
DeviceObject* AttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target) {
  host::internal::CheckCaller("AttachDeviceToDeviceStack", Irql::Passive);
  if (!CheckDevice(source, "AttachDeviceToDeviceStack") || !CheckDevice(target, "AttachDeviceToDeviceStack")) {
    return nullptr;
  }
  if ((source->characteristics & kFileAutogeneratedDeviceName) != 0) {
    host::VerifierFail("AttachDeviceToDeviceStack: a function or filter device must be unnamed");
  }
  std::lock_guard guard(host::internal::DeviceLock());
  if (source->lower != nullptr) return nullptr;  // already attached somewhere
  // Target may be anywhere in its stack; the walk finds the top, so source never lands in the
  // middle.
  DeviceObject* top = target;
  while (top->upper != nullptr) top = top->upper;
  // Linking a device to itself would make the walks along upper endless.
  if (top == source) return nullptr;
  top->upper = source;
  source->lower = top;
  // One more than the device below: on a lone device of size 1, source gets 2, and the next one
  // attached gets 3.
  source->stackSize = static_cast<std::uint8_t>(top->stackSize + 1);
  return top;
}

// Takes the lower device, as returned by the attach, not the one being removed. With nothing above
// it, the call does nothing.
void DetachDevice(DeviceObject* lowerDevice) {
  host::internal::CheckCaller("DetachDevice", Irql::Passive);
  if (!CheckDevice(lowerDevice, "DetachDevice")) return;
  std::lock_guard guard(host::internal::DeviceLock());
  DeviceObject* upper = lowerDevice->upper;
  if (upper == nullptr) return;
  upper->lower = nullptr;
  lowerDevice->upper = nullptr;
}

}  // namespace plat

namespace plat::host {

// An empty dispatch entry is not an error: lookups replace it with DefaultDispatch.
DriverObject* CreateDriverObject(const std::string& name) {
  auto* driver = new DriverObject{internal::kDriverMagic, name, {}, nullptr, nullptr};
  driver->dispatch.fill(nullptr);
  return driver;
}

// A deleted device that waits for its last close is already off the list, so it does not count as
// remaining here.
void DeleteDriverObject(DriverObject* driver) {
  if (!CheckDriver(driver, "DeleteDriverObject")) return;
  if (!DevicesOf(driver).empty()) {
    VerifierFail("DeleteDriverObject: driver '" + driver->name + "' still has device objects");
  }
  // Unload must have waited for its threads: their code is gone with the image.
  if (const std::size_t threads = LiveSystemThreads(); threads != 0) {
    VerifierFail("DeleteDriverObject: driver '" + driver->name + "' unloaded while " + std::to_string(threads) +
                 " system thread(s) still run");
  }
  driver->magic = 0;
  delete driver;
}

AddDeviceRoutine AddDeviceOf(const DriverObject* driver) {
  return CheckDriver(driver, "AddDeviceOf") ? driver->addDevice : nullptr;
}

UnloadRoutine UnloadOf(const DriverObject* driver) {
  return CheckDriver(driver, "UnloadOf") ? driver->unload : nullptr;
}

// An unset entry yields DefaultDispatch, but a bad driver or an out-of-range function yields null,
// unlike DispatchFor.
DispatchRoutine DispatchOf(const DriverObject* driver, std::uint8_t majorFunction) {
  if (!CheckDriver(driver, "DispatchOf") || majorFunction > kIrpMjMaximum) return nullptr;
  return driver->dispatch[majorFunction] != nullptr ? driver->dispatch[majorFunction] : DefaultDispatch;
}

DriverObject* DriverOf(const DeviceObject* device) {
  return CheckDevice(device, "DriverOf") ? device->driver : nullptr;
}

DeviceObject* LowerDeviceOf(const DeviceObject* device) {
  if (!CheckDevice(device, "LowerDeviceOf")) return nullptr;
  std::lock_guard guard(internal::DeviceLock());
  return device->lower;
}

// A device with nothing above it is its own top. The lock covers just the walk, so the stack may
// change after the return.
DeviceObject* TopDeviceOf(DeviceObject* device) {
  if (!CheckDevice(device, "TopDeviceOf")) return nullptr;
  std::lock_guard guard(internal::DeviceLock());
  while (device->upper != nullptr) device = device->upper;
  return device;
}

// Returns a snapshot that does not keep the devices alive. The driver is only compared by address,
// never dereferenced.
std::vector<DeviceObject*> DevicesOf(const DriverObject* driver) {
  std::vector<DeviceObject*> result;
  std::lock_guard guard(internal::DeviceLock());
  for (DeviceObject* device : AllDevices()) {
    if (device->driver == driver) result.push_back(device);
  }
  return result;
}

namespace internal {

// Guards the device list, stack links, flags and open file counts. It is not recursive, so code
// holding it must not call functions that take it, such as TopDeviceOf.
std::mutex& DeviceLock() {
  static std::mutex lock;
  return lock;
}

// Does no magic check, so the device and its driver must be valid. Out-of-range functions get
// DefaultDispatch, so the result is never null.
DispatchRoutine DispatchFor(const DeviceObject* device, std::uint8_t majorFunction) {
  if (majorFunction > kIrpMjMaximum) return DefaultDispatch;
  DispatchRoutine routine = device->driver->dispatch[majorFunction];
  return routine != nullptr ? routine : DefaultDispatch;
}

}  // namespace internal
}  // namespace plat::host
