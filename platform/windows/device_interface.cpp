// Device interfaces and custom target-device-change notifications.
#include "platform/windows/kernel.h"
#include "platform/windows/no_execute.h"

namespace plat {

using windows::ToKernel;

// Registers and switches device interfaces, and announces custom events on a device to listeners.
// The two interface calls hand their arguments straight to the I/O manager; registration comes
// first, because the link name it fills in is the one used later to enable or disable the
// interface. A custom event instead needs a record that outlives the call, so it is built in
// non-paged pool and released by the delivery callback, or at once when the report is refused.
NtStatus RegisterDeviceInterface(DeviceObject* physicalDevice, const Guid* interfaceClass,
                                 UnicodeString* symbolicLinkName) {
  return IoRegisterDeviceInterface(ToKernel(physicalDevice), ToKernel(interfaceClass), nullptr,
                                   ToKernel(symbolicLinkName));
}

NtStatus SetDeviceInterfaceState(const UnicodeString* symbolicLinkName, bool enable) {
  return IoSetDeviceInterfaceState(ToKernel(symbolicLinkName), enable ? TRUE : FALSE);
}

namespace {

constexpr USHORT kNotificationVersion = 1;
constexpr LONG kNoNameBuffer = -1;
constexpr std::size_t kLargestNotification = 0xFFFF;  // its Size field has 16 bits

// Runs once the notification has reached every listener; the record is ours
// until then.
void NTAPI NotificationDelivered(PVOID context) { ExFreePool(context); }

}  // namespace

NtStatus ReportTargetDeviceChangeAsync(DeviceObject* physicalDevice, const Guid* event, const void* customData,
                                       std::uint32_t customDataSize) {
  // On x64 the data starts at offset 36, so 10 bytes of data give 46, and 65499 bytes is the
  // largest amount that still fits.
  const std::size_t size = FIELD_OFFSET(TARGET_DEVICE_CUSTOM_NOTIFICATION, CustomDataBuffer) + customDataSize;
  if (size > kLargestNotification || (customDataSize != 0 && customData == nullptr)) return kStatusInvalidParameter;

  // With no data the size is 36 but the padded structure takes 40, so at least the full structure
  // is allocated while Size still says 36.
  auto* notification = static_cast<PTARGET_DEVICE_CUSTOM_NOTIFICATION>(
      ExAllocatePoolWithTag(windows::NonPagedPoolKind(), size < sizeof(TARGET_DEVICE_CUSTOM_NOTIFICATION)
                                              ? sizeof(TARGET_DEVICE_CUSTOM_NOTIFICATION)
                                              : size,
                            windows::kPlatformPoolTag));
  if (notification == nullptr) return kStatusInsufficientResources;
  notification->Version = kNotificationVersion;
  notification->Size = static_cast<USHORT>(size);
  notification->Event = *ToKernel(event);
  notification->FileObject = nullptr;
  notification->NameBufferOffset = kNoNameBuffer;
  if (customDataSize != 0) __builtin_memcpy(notification->CustomDataBuffer, customData, customDataSize);

  const NTSTATUS status =
      IoReportTargetDeviceChangeAsynchronous(ToKernel(physicalDevice), notification, NotificationDelivered, notification);
  // Exactly one side frees the record: the callback after a successful report, pending included,
  // or this line after a failed one, when no callback will run.
  if (!NT_SUCCESS(status)) ExFreePool(notification);
  return status;
}

}  // namespace plat
