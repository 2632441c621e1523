/*
 * Brings the adapter from its raw USB descriptors to a selected configuration with three known
 * bulk pipes. ConfigureUsb reads the device descriptor, ReadConfiguration fetches the chosen
 * configuration in two reads, and SelectInterfaces selects it and stores the pipe handles in the
 * device extension. Each request to the bus goes through SubmitUrbSynchronously, which blocks the
 * calling thread until it is done. Temporary blocks are freed by the function that allocated them;
 * the copy kept in InterfaceInfo outlives the call.
 */
#include "driver/usb_config.h"

#include "device/debug_print.h"
#include "device/pool_tags.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "public/byte_order.h"

namespace usbdisp {

namespace {

// Offsets inside the device and configuration descriptors.
constexpr std::uint32_t kDeviceClassOffset = 4;
constexpr std::uint32_t kNumConfigurationsOffset = 17;
constexpr std::uint32_t kTotalLengthOffset = 2;
constexpr std::uint32_t kNumInterfacesOffset = 4;

// The size comes from bytes, not from T, so it also serves descriptors and lists of variable
// length. Returns null when the pool is exhausted; the caller frees the block with FreePool.
template <typename T>
T* AllocateZeroed(std::uint32_t bytes, std::uint32_t tag) {
  void* block = plat::AllocatePool(plat::PoolType::NonPaged, bytes, tag);
  if (block != nullptr) plat::ZeroMemory(block, bytes);
  return static_cast<T*>(block);
}

void BuildGetDescriptorUrb(plat::UrbControlDescriptorRequest* urb, std::uint8_t type, std::uint8_t index, void* buffer,
                           std::uint32_t length) {
  // Clearing the whole URB lets callers use one block for several reads, since each submission
  // leaves results behind in it, such as the byte count in TransferBufferLength.
  plat::ZeroMemory(urb, sizeof *urb);
  urb->Hdr.Length = sizeof *urb;
  urb->Hdr.Function = plat::kUrbFunctionGetDescriptorFromDevice;
  urb->DescriptorType = type;
  urb->Index = index;
  urb->LanguageId = 0;
  urb->TransferBuffer = buffer;
  urb->TransferBufferLength = length;
}

// Reads one descriptor; *received is the byte count the stack reports,
// never more than was asked for.
plat::NtStatus ReadDescriptor(DeviceExtension* extension, plat::UrbControlDescriptorRequest* urb, std::uint8_t type,
                              std::uint8_t index, void* buffer, std::uint32_t length, std::uint32_t* received) {
  BuildGetDescriptorUrb(urb, type, index, buffer, length);
  const plat::NtStatus status = SubmitUrbSynchronously(extension, urb);
  // If the request could not even be built, this field still holds the length asked for, so
  // *received means something only when the status is a success.
  const std::uint32_t reported = urb->TransferBufferLength;
  *received = reported < length ? reported : length;
  return status;
}

// The full length is known only from the configuration's own header, so the header is read first
// and the whole descriptor second. Bytes 2 and 3 hold the total: 27 00 gives 39, which is 9 for
// the configuration, 9 for one interface and 3 times 7 for its endpoints. A total below 9 is
// refused.
plat::NtStatus ReadConfiguration(plat::DeviceObject* device, plat::UrbControlDescriptorRequest* urb,
                                 std::uint8_t index) {
  DeviceExtension* extension = ExtensionOf(device);
  auto* header = AllocateZeroed<std::uint8_t>(plat::kUsbConfigurationDescriptorLength, kTagConfigDescriptor);
  if (header == nullptr) return plat::kStatusInsufficientResources;
  std::uint32_t received = 0;
  plat::NtStatus status = ReadDescriptor(extension, urb, plat::kUsbConfigurationDescriptorType, index, header,
                                         plat::kUsbConfigurationDescriptorLength, &received);
  // A device that answers with less than the 9-byte header gives no length.
  const std::uint32_t totalLength =
      received >= kTotalLengthOffset + 2 ? GetLe16(header + kTotalLengthOffset) : 0;
  plat::FreePool(header);
  if (!plat::NtSuccess(status)) return status;
  if (totalLength < plat::kUsbConfigurationDescriptorLength) return plat::kStatusUnsuccessful;

  auto* configuration = AllocateZeroed<std::uint8_t>(totalLength, kTagConfigDescriptor);
  if (configuration == nullptr) return plat::kStatusInsufficientResources;
  status = ReadDescriptor(extension, urb, plat::kUsbConfigurationDescriptorType, index, configuration, totalLength,
                          &received);
  if (plat::NtSuccess(status)) {
    // The parser is given the count received rather than totalLength, so a device that sends less
    // than it announced does not have the unfilled tail parsed as descriptors.
    status = received >= plat::kUsbConfigurationDescriptorLength
                 ? SelectInterfaces(device, configuration, received)
                 : plat::kStatusUnsuccessful;
  }
  plat::FreePool(configuration);
  return status;
}

void AssignPipes(DeviceExtension* extension, const plat::UsbInterfaceInformation* info) {
  // Handles of an earlier configuration are stale once a new one is selected.
  extension->DataPipe = nullptr;
  extension->CommandPipe = nullptr;
  extension->ReplyPipe = nullptr;
  for (std::uint32_t i = 0; i < info->NumberOfPipes; ++i) {
    const plat::UsbPipeInformation& pipe = info->Pipes[i];
    // An endpoint with an expected address but another transfer type is passed over. Its handle
    // stays null, which CheckPipes then reports.
    if (pipe.PipeType != plat::UsbPipeType::Bulk) continue;
    switch (pipe.EndpointAddress) {
      case kDataEndpoint:
        extension->DataPipe = pipe.PipeHandle;
        // A bulk packet size below 512, such as 64, means the link is not running at high speed,
        // so the smaller transfer limit applies.
        if (pipe.MaximumPacketSize < kHighSpeedBulkPacketSize) extension->MaxTransferSize = kMaxTransferSizeFullSpeed;
        break;
      case kCommandEndpoint:
        extension->CommandPipe = pipe.PipeHandle;
        break;
      case kReplyEndpoint:
        extension->ReplyPipe = pipe.PipeHandle;
        break;
      default:
        break;
    }
  }
}

// The adapter cannot work without all three bulk pipes; a configuration that
// lacks one (missing, another type or the other direction) fails the start.
plat::NtStatus CheckPipes(const DeviceExtension* extension) {
  struct RequiredPipe {
    plat::UsbPipeHandle handle;
    const char* name;
  };
  const RequiredPipe required[] = {
      {extension->ReplyPipe, "bulk IN reply endpoint 0x81"},
      {extension->CommandPipe, "bulk OUT command endpoint 0x03"},
      {extension->DataPipe, "bulk OUT data endpoint 0x02"},
  };
  plat::NtStatus status = plat::kStatusSuccess;
  // The loop does not stop at the first gap, so the log names every pipe that is absent.
  for (const RequiredPipe& pipe : required) {
    if (pipe.handle != nullptr) continue;
    DebugPrint(kDebugTransferFailure, "SelectInterfaces: configuration has no %s\n", pipe.name);
    status = plat::kStatusDeviceConfigurationError;
  }
  return status;
}

}  // namespace

// Sends a URB to the lower driver and waits for it without a time limit. The event and status
// block live on this stack, so returning before a pending request completes would leave the stack
// writing to dead memory. The call may block and therefore needs passive level. The I/O manager
// frees the request; the URB stays with the caller.
plat::NtStatus SubmitUrbSynchronously(DeviceExtension* extension, void* urb) {
  plat::KernelEvent done;
  plat::InitializeEvent(&done, plat::EventType::Notification, false);
  plat::IoStatusBlock ioStatus = {};
  plat::Irp* irp = plat::BuildSubmitUrbRequest(extension->LowerDeviceObject, urb, &done, &ioStatus);
  if (irp == nullptr) return plat::kStatusInsufficientResources;
  plat::NtStatus status = plat::CallDriver(extension->LowerDeviceObject, irp);
  if (status == plat::kStatusPending) {
    plat::WaitForEvent(&done);
    status = ioStatus.Status;
  }
  return status;
}

plat::NtStatus ConfigureUsb(plat::DeviceObject* device) {
  DeviceExtension* extension = ExtensionOf(device);
  auto* urb = AllocateZeroed<plat::UrbControlDescriptorRequest>(sizeof(plat::UrbControlDescriptorRequest),
                                                                kTagDeviceDescriptorUrb);
  auto* descriptor = AllocateZeroed<std::uint8_t>(plat::kUsbDeviceDescriptorLength, kTagDeviceDescriptor);
  // This status stands if either allocation above fails.
  plat::NtStatus status = plat::kStatusInsufficientResources;
  if (urb != nullptr && descriptor != nullptr) {
    std::uint32_t received = 0;
    status = ReadDescriptor(extension, urb, plat::kUsbDeviceDescriptorType, 0, descriptor,
                            plat::kUsbDeviceDescriptorLength, &received);
    if (plat::NtSuccess(status)) {
      // Bytes the device did not send stay zero: a short descriptor reads
      // as no class and one configuration.
      if (descriptor[kDeviceClassOffset] == kVendorSpecificClass) extension->VendorClassDevice = true;
      // The index counts from zero: a device with two or more configurations gets its second one,
      // a device with one or none reported gets index 0.
      const std::uint8_t index = descriptor[kNumConfigurationsOffset] > 1 ? 1 : 0;
      plat::FreePool(urb);
      urb = AllocateZeroed<plat::UrbControlDescriptorRequest>(sizeof(plat::UrbControlDescriptorRequest),
                                                              kTagConfigDescriptorUrb);
      // A failed allocation leaves urb null, which the clean-up below allows for.
      status = urb != nullptr ? ReadConfiguration(device, urb, index) : plat::kStatusInsufficientResources;
    }
  }
  if (urb != nullptr) plat::FreePool(urb);
  if (descriptor != nullptr) plat::FreePool(descriptor);
  return status;
}

plat::NtStatus SelectInterfaces(plat::DeviceObject* device, const std::uint8_t* configuration,
                                std::uint32_t length) {
  DeviceExtension* extension = ExtensionOf(device);
  const std::uint32_t interfaceCount = configuration[kNumInterfacesOffset];
  // The extra entry stays zeroed, and its null descriptor marks the end of the list for
  // CreateConfigurationRequest. One interface therefore takes two entries, and the 255 a byte can
  // claim takes 256.
  const std::uint32_t listBytes = (interfaceCount + 1) * sizeof(plat::UsbInterfaceListEntry);
  auto* list = AllocateZeroed<plat::UsbInterfaceListEntry>(listBytes, kTagInterfaceList);
  if (list == nullptr) return plat::kStatusInsufficientResources;

  // Interface numbers need not be dense; the search stops at the highest
  // number a descriptor can hold, so a descriptor that claims more
  // interfaces than it has cannot make it run on.
  std::uint32_t found = 0;
  // With two interfaces numbered 0 and 2, number 1 finds nothing, the entries land in slots 0 and
  // 1, and the search ends after number 2. Only alternate setting 0 is looked for; the -1
  // arguments match any class, subclass and protocol.
  for (std::int32_t number = 0; number <= kLastInterfaceNumber && found < interfaceCount; ++number) {
    const std::uint8_t* interface =
        plat::ParseConfigurationDescriptor(configuration, length, configuration, number, 0, -1, -1, -1);
    if (interface != nullptr) list[found++].InterfaceDescriptor = interface;
  }

  plat::UrbSelectConfiguration* urb =
      found == 0 ? nullptr : plat::CreateConfigurationRequest(configuration, length, list);
  if (urb == nullptr) {
    plat::FreePool(list);
    return plat::kStatusInsufficientResources;
  }
  // Only the first interface in the request is used from here on: its pipes get the transfer
  // limit, and AssignPipes looks for the three endpoints among them.
  plat::UsbInterfaceInformation* first = &urb->Interface;
  for (std::uint32_t i = 0; i < first->NumberOfPipes; ++i) first->Pipes[i].MaximumTransferSize = extension->MaxTransferSize;

  plat::NtStatus status = SubmitUrbSynchronously(extension, urb);
  if (plat::NtSuccess(status)) {
    // The request is freed below, so the interface data is copied, replacing the copy of an
    // earlier selection. If the copy cannot be allocated, InterfaceInfo stays null and the start
    // goes on, because the pipe handles are taken from the request itself.
    if (extension->InterfaceInfo != nullptr) plat::FreePool(extension->InterfaceInfo);
    extension->InterfaceInfo = AllocateZeroed<plat::UsbInterfaceInformation>(first->Length, kTagDriver);
    if (extension->InterfaceInfo != nullptr) plat::CopyMemory(extension->InterfaceInfo, first, first->Length);
    AssignPipes(extension, first);
    status = CheckPipes(extension);
  }
  plat::FreePool(urb);
  plat::FreePool(list);
  return status;
}

// Selecting a null configuration descriptor puts the device back into its unconfigured state,
// after which the pipe handles of the old configuration are no longer valid.
plat::NtStatus UnconfigureUsb(DeviceExtension* extension) {
  auto* urb = AllocateZeroed<plat::UrbSelectConfiguration>(sizeof(plat::UrbSelectConfiguration), kTagUnconfigureUrb);
  if (urb == nullptr) return plat::kStatusInsufficientResources;
  urb->Hdr.Length = sizeof *urb;
  urb->Hdr.Function = plat::kUrbFunctionSelectConfiguration;
  urb->ConfigurationDescriptor = nullptr;
  const plat::NtStatus status = SubmitUrbSynchronously(extension, urb);
  plat::FreePool(urb);
  return status;
}

}  // namespace usbdisp
