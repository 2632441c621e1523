// Compile-time proof that the platform's URBs, pipe and interface records and
// USB constants are the USB stack's own.
#include <cstddef>

#include "platform/usb.h"
#include "platform/windows/kernel.h"

// The toolchain names "request failed" only in its older USB header.
#include <usbdi.h>

namespace plat::windows {
namespace {

#define SAME_FIELD(ours, theirs, field) \
  static_assert(offsetof(ours, field) == offsetof(theirs, field) && sizeof(decltype(ours::field)) == sizeof(decltype(theirs::field)))

// ---- Request codes, URB functions, flags
static_assert(kIoctlInternalUsbSubmitUrb == IOCTL_INTERNAL_USB_SUBMIT_URB);
// The function code goes into the URB header and tells the stack which URB struct it has been
// handed, so a wrong value would make it read the fields of a different struct.
static_assert(kUrbFunctionSelectConfiguration == URB_FUNCTION_SELECT_CONFIGURATION);
static_assert(kUrbFunctionBulkOrInterruptTransfer == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
static_assert(kUrbFunctionGetDescriptorFromDevice == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
// The direction and short-transfer values are bits that are combined in a URB's TransferFlags.
// With the second one set, an IN transfer that returns fewer bytes than the buffer holds counts as
// success.
static_assert(kUsbdTransferDirectionIn == USBD_TRANSFER_DIRECTION_IN);
static_assert(kUsbdShortTransferOk == USBD_SHORT_TRANSFER_OK);

// ---- USBD status values
static_assert(sizeof(UsbdStatus) == sizeof(USBD_STATUS));
static_assert(kUsbdStatusSuccess == USBD_STATUS_SUCCESS);
// Pending means the stack still owns the URB. If this value differed, a transfer in progress could
// be taken for a finished one.
static_assert(kUsbdStatusPending == USBD_STATUS_PENDING);
static_assert(kUsbdStatusStallPid == USBD_STATUS_STALL_PID);
static_assert(kUsbdStatusDevNotResponding == USBD_STATUS_DEV_NOT_RESPONDING);
static_assert(kUsbdStatusBufferOverrun == USBD_STATUS_BUFFER_OVERRUN);
static_assert(kUsbdStatusEndpointHalted == USBD_STATUS_ENDPOINT_HALTED);
static_assert(kUsbdStatusInvalidParameter == USBD_STATUS_INVALID_PARAMETER);
static_assert(kUsbdStatusInvalidPipeHandle == USBD_STATUS_INVALID_PIPE_HANDLE);
static_assert(kUsbdStatusErrorShortTransfer == USBD_STATUS_ERROR_SHORT_TRANSFER);
static_assert(kUsbdStatusDeviceGone == USBD_STATUS_DEVICE_GONE);
static_assert(kUsbdStatusCanceled == USBD_STATUS_CANCELED);
static_assert(kUsbdStatusRequestFailed == USBD_STATUS_REQUEST_FAILED);

// ---- Descriptors
static_assert(kUsbDeviceDescriptorType == USB_DEVICE_DESCRIPTOR_TYPE);
static_assert(kUsbConfigurationDescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE);
static_assert(kUsbInterfaceDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE);
static_assert(kUsbEndpointDescriptorType == USB_ENDPOINT_DESCRIPTOR_TYPE);
// The stack's descriptor structs are packed, so sizeof gives the length on the wire. An endpoint
// descriptor is five single bytes and one 16-bit field, 7 bytes in all; with normal alignment it
// would round up to 8 and this comparison would fail.
static_assert(kUsbDeviceDescriptorLength == sizeof(USB_DEVICE_DESCRIPTOR));
static_assert(kUsbConfigurationDescriptorLength == sizeof(USB_CONFIGURATION_DESCRIPTOR));
static_assert(kUsbInterfaceDescriptorLength == sizeof(USB_INTERFACE_DESCRIPTOR));
static_assert(kUsbEndpointDescriptorLength == sizeof(USB_ENDPOINT_DESCRIPTOR));

// ---- Pipes and interfaces
static_assert(static_cast<int>(UsbPipeType::Control) == UsbdPipeTypeControl &&
              static_cast<int>(UsbPipeType::Isochronous) == UsbdPipeTypeIsochronous &&
              static_cast<int>(UsbPipeType::Bulk) == UsbdPipeTypeBulk &&
              static_cast<int>(UsbPipeType::Interrupt) == UsbdPipeTypeInterrupt);
// Equal enumerator values are not enough, because the stack writes this enum into the pipe record.
// A one-byte enum at offset 4 would still leave PipeHandle at offset 8, so the later offsets would
// agree while three bytes of the stack's value went unread.
static_assert(sizeof(UsbPipeType) == sizeof(USBD_PIPE_TYPE));

// The total size is also the stride of the Pipes array in the interface record. A wrong size would
// leave the first pipe readable and shift each one after it.
static_assert(sizeof(UsbPipeInformation) == sizeof(USBD_PIPE_INFORMATION));
SAME_FIELD(UsbPipeInformation, USBD_PIPE_INFORMATION, MaximumPacketSize);
SAME_FIELD(UsbPipeInformation, USBD_PIPE_INFORMATION, EndpointAddress);
SAME_FIELD(UsbPipeInformation, USBD_PIPE_INFORMATION, Interval);
SAME_FIELD(UsbPipeInformation, USBD_PIPE_INFORMATION, PipeType);
SAME_FIELD(UsbPipeInformation, USBD_PIPE_INFORMATION, PipeHandle);
SAME_FIELD(UsbPipeInformation, USBD_PIPE_INFORMATION, MaximumTransferSize);
SAME_FIELD(UsbPipeInformation, USBD_PIPE_INFORMATION, PipeFlags);

static_assert(sizeof(UsbInterfaceInformation) == sizeof(USBD_INTERFACE_INFORMATION));
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, Length);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, InterfaceNumber);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, AlternateSetting);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, Class);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, SubClass);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, Protocol);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, Reserved);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, InterfaceHandle);
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, NumberOfPipes);
// Comparing the size of this member also compares the declared array length, which is one element
// on the stack's side. Longer pipe lists run on past the end of the struct.
SAME_FIELD(UsbInterfaceInformation, USBD_INTERFACE_INFORMATION, Pipes);
// One pipe is already part of the struct, so the size for one must add nothing to it.
static_assert(UsbInterfaceInformationSize(1) == sizeof(USBD_INTERFACE_INFORMATION));
// A second count proves the step per pipe, which the check for one pipe cannot. With 64-bit
// pointers the fixed part takes 24 bytes and each pipe 24, so one pipe gives 48 and three give 24
// + 3 * 24 = 96.
static_assert(UsbInterfaceInformationSize(3) == GET_USBD_INTERFACE_SIZE(3));

static_assert(sizeof(UsbInterfaceListEntry) == sizeof(USBD_INTERFACE_LIST_ENTRY));
SAME_FIELD(UsbInterfaceListEntry, USBD_INTERFACE_LIST_ENTRY, InterfaceDescriptor);
SAME_FIELD(UsbInterfaceListEntry, USBD_INTERFACE_LIST_ENTRY, Interface);  // NOLINT(bugprone-sizeof-expression): a pointer field, its size compared on purpose

// ---- URBs
static_assert(sizeof(UrbHeader) == sizeof(_URB_HEADER));
// The header starts each URB, and the stack reads Length and Function from it before it knows
// which URB follows. Both are 16 bits wide, so their offsets alone tell them apart.
SAME_FIELD(UrbHeader, _URB_HEADER, Length);
SAME_FIELD(UrbHeader, _URB_HEADER, Function);
SAME_FIELD(UrbHeader, _URB_HEADER, Status);
SAME_FIELD(UrbHeader, _URB_HEADER, UsbdDeviceHandle);
SAME_FIELD(UrbHeader, _URB_HEADER, UsbdFlags);

// This area is reserved for the host controller driver. Its total size is what matters here, since
// it keeps the members behind it in place.
static_assert(sizeof(UrbHcdArea) == sizeof(_URB_HCD_AREA));

static_assert(sizeof(UrbBulkOrInterruptTransfer) == sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, Hdr);
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, PipeHandle);
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, TransferFlags);
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferLength);
// TransferBuffer and TransferBufferMDL are neighbouring pointers that describe the data in
// different ways. Swapped, they would keep every size equal, and the stack would take a plain
// address for an MDL.
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, TransferBuffer);
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferMDL);
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, UrbLink);
SAME_FIELD(UrbBulkOrInterruptTransfer, _URB_BULK_OR_INTERRUPT_TRANSFER, hca);

static_assert(sizeof(UrbControlDescriptorRequest) == sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, Hdr);
// Reserved and Reserved0 take the room that PipeHandle and TransferFlags have in the bulk URB, so
// the buffer fields after them have the same offsets in both structs. The reserved members are
// checked because the later fields depend on them.
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, Reserved);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, Reserved0);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferLength);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, TransferBuffer);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferMDL);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, UrbLink);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, hca);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, Reserved1);
// Index and DescriptorType are single bytes side by side, so an exchange of the two shows up in
// the offsets and not in the sizes.
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, Index);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, DescriptorType);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, LanguageId);
SAME_FIELD(UrbControlDescriptorRequest, _URB_CONTROL_DESCRIPTOR_REQUEST, Reserved2);

static_assert(sizeof(UrbSelectConfiguration) == sizeof(_URB_SELECT_CONFIGURATION));
SAME_FIELD(UrbSelectConfiguration, _URB_SELECT_CONFIGURATION, Hdr);
SAME_FIELD(UrbSelectConfiguration, _URB_SELECT_CONFIGURATION, ConfigurationDescriptor);
SAME_FIELD(UrbSelectConfiguration, _URB_SELECT_CONFIGURATION, ConfigurationHandle);
// The interface record is embedded with room for one pipe. A request for an interface with more
// pipes is longer than this struct, so the sizeof above is not its full length, and it can outgrow
// the URB union.
SAME_FIELD(UrbSelectConfiguration, _URB_SELECT_CONFIGURATION, Interface);

// Every URB the driver builds is one arm of the stack's URB union.
static_assert(sizeof(UrbBulkOrInterruptTransfer) <= sizeof(URB) && sizeof(UrbControlDescriptorRequest) <= sizeof(URB));

#undef SAME_FIELD

}  // namespace
}  // namespace plat::windows
