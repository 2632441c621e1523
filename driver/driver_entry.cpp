#include "driver/driver_entry.h"

#include "platform/driver_init.h"

#include "device/device_extension.h"
#include "device/io_reference.h"
#include "device/pipe_handle.h"
#include "device/request_completion.h"
#include "driver/add_device.h"
#include "driver/pnp.h"
#include "driver/power.h"
#include "control/control_dispatch.h"
#include "transport/write_path.h"
#include "device/pool_tags.h"
#include "platform/memory.h"
#include "device/registry_settings.h"
#include "platform/pool.h"

namespace usbdisp {

plat::NtStatus DriverEntry(plat::DriverObject* driver, const plat::UnicodeString* registryPath) {
  plat::SetAddDeviceRoutine(driver, AddDevice);
  plat::SetUnloadRoutine(driver, DriverUnloadRoutine);
  plat::SetDispatchRoutine(driver, plat::kIrpMjCreate, DispatchCreate);
  plat::SetDispatchRoutine(driver, plat::kIrpMjClose, DispatchClose);
  plat::SetDispatchRoutine(driver, plat::kIrpMjWrite, Orlimb_Write);
  plat::SetDispatchRoutine(driver, plat::kIrpMjDeviceControl, DispatchDeviceControl);
  plat::SetDispatchRoutine(driver, plat::kIrpMjPower, DispatchPower);
  plat::SetDispatchRoutine(driver, plat::kIrpMjSystemControl, DispatchSystemControl);
  plat::SetDispatchRoutine(driver, plat::kIrpMjPnp, DispatchPnp);

  // One character longer than the path and zero-filled, so the copy is
  // always terminated. Without memory the driver still loads; settings then
  // read as absent.
  ServiceKeyPath.Length = registryPath->Length;
  ServiceKeyPath.MaximumLength = static_cast<std::uint16_t>(registryPath->Length + sizeof(char16_t));
  ServiceKeyPath.Buffer = static_cast<char16_t*>(
      plat::AllocatePool(plat::PoolType::NonPaged, ServiceKeyPath.MaximumLength, kTagDriver));
  if (ServiceKeyPath.Buffer != nullptr) {
    plat::ZeroMemory(ServiceKeyPath.Buffer, ServiceKeyPath.MaximumLength);
    plat::CopyMemory(ServiceKeyPath.Buffer, registryPath->Buffer, registryPath->Length);
  }
  return plat::kStatusSuccess;
}

void DriverUnloadRoutine(plat::DriverObject*) {
  if (ServiceKeyPath.Buffer != nullptr) {
    plat::FreePool(ServiceKeyPath.Buffer);
    ServiceKeyPath.Buffer = nullptr;
  }
  ServiceKeyPath.Length = 0;
  ServiceKeyPath.MaximumLength = 0;
}

namespace {

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Characters 5 and 6 of the name select the pipe; the first five are not
// examined. Names whose two characters are not digits select nothing.
bool PipeIndexFromName(const plat::UnicodeString* name, std::uint32_t* index) {
  constexpr std::uint32_t kFirstDigit = 5;
  constexpr std::uint32_t kMinimumCharacters = 7;
  if (name->Buffer == nullptr || name->Length / sizeof(char16_t) < kMinimumCharacters) return false;
  const char16_t tens = name->Buffer[kFirstDigit];
  const char16_t ones = name->Buffer[kFirstDigit + 1];
  if (!IsDecimalDigit(tens) || !IsDecimalDigit(ones)) return false;
  *index = static_cast<std::uint32_t>(tens - u'0') * 10 + static_cast<std::uint32_t>(ones - u'0');
  return true;
}

// The handle keeps the pipe's index, looked up again at every write, so that
// it names the same pipe after a stop and a new start.
plat::NtStatus OpenPipe(DeviceExtension* extension, plat::FileObject* file) {
  if (!IsWorking(extension)) return plat::kStatusInvalidDeviceState;
  const plat::UnicodeString* name = file != nullptr ? plat::FileObjectName(file) : nullptr;
  if (name == nullptr || name->Length == 0) return plat::kStatusSuccess;
  std::uint32_t index = 0;
  if (!PipeIndexFromName(name, &index) || PipeOfIndex(extension->InterfaceInfo, index) == nullptr) {
    return plat::kStatusInvalidParameter;
  }
  plat::SetFileObjectContext(file, PipeContextFromIndex(index));
  return plat::kStatusSuccess;
}

}  // namespace

plat::NtStatus DispatchCreate(plat::DeviceObject* device, plat::Irp* irp) {
  DeviceExtension* extension = ExtensionOf(device);
  plat::FileObject* file = plat::IrpFileObject(irp);
  if (file != nullptr) plat::SetFileObjectContext(file, nullptr);
  // Under a reference, so that a stop cannot free the interface record while
  // the pipe count is read from it.
  const IoReference reference(extension);
  if (!reference.Held()) return CompleteWithStatus(irp, plat::kStatusInvalidDeviceState);
  const plat::NtStatus status = OpenPipe(extension, file);
  return CompleteWithStatus(irp, status);
}

plat::NtStatus DispatchClose(plat::DeviceObject*, plat::Irp* irp) {
  return CompleteWithStatus(irp, plat::kStatusSuccess);
}

plat::NtStatus DispatchSystemControl(plat::DeviceObject* device, plat::Irp* irp) {
  plat::SkipCurrentStackLocation(irp);
  return plat::CallDriver(ExtensionOf(device)->LowerDeviceObject, irp);
}

}  // namespace usbdisp

namespace plat {

NtStatus DriverInitialize(DriverObject* driver, const UnicodeString* registryPath) {
  return usbdisp::DriverEntry(driver, registryPath);
}

}  // namespace plat
