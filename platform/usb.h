// USB request blocks (URBs), pipe and interface descriptions, and the two
// configuration helpers of the USB stack. Record layouts are the USB stack's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace plat {

using UsbdStatus = std::int32_t;
using UsbPipeHandle = void*;

constexpr std::uint32_t kIoctlInternalUsbSubmitUrb = 0x00220003;

// URB functions.
constexpr std::uint16_t kUrbFunctionSelectConfiguration = 0x0000;
constexpr std::uint16_t kUrbFunctionBulkOrInterruptTransfer = 0x0009;
constexpr std::uint16_t kUrbFunctionGetDescriptorFromDevice = 0x000B;

// Transfer flags.
constexpr std::uint32_t kUsbdTransferDirectionIn = 0x1;
constexpr std::uint32_t kUsbdShortTransferOk = 0x2;

// USBD status values (full 32-bit forms).
constexpr UsbdStatus kUsbdStatusSuccess = 0x00000000;
constexpr UsbdStatus kUsbdStatusPending = 0x40000000;
constexpr UsbdStatus kUsbdStatusStallPid = static_cast<UsbdStatus>(0xC0000004);
constexpr UsbdStatus kUsbdStatusDevNotResponding = static_cast<UsbdStatus>(0xC0000005);
constexpr UsbdStatus kUsbdStatusBufferOverrun = static_cast<UsbdStatus>(0xC000000C);
constexpr UsbdStatus kUsbdStatusEndpointHalted = static_cast<UsbdStatus>(0xC0000030);
constexpr UsbdStatus kUsbdStatusInvalidParameter = static_cast<UsbdStatus>(0x80000300);
constexpr UsbdStatus kUsbdStatusRequestFailed = static_cast<UsbdStatus>(0x80000500);
constexpr UsbdStatus kUsbdStatusInvalidPipeHandle = static_cast<UsbdStatus>(0x80000600);
constexpr UsbdStatus kUsbdStatusErrorShortTransfer = static_cast<UsbdStatus>(0x80000900);
constexpr UsbdStatus kUsbdStatusDeviceGone = static_cast<UsbdStatus>(0xC0007000);
constexpr UsbdStatus kUsbdStatusCanceled = static_cast<UsbdStatus>(0xC0010000);

constexpr bool UsbdSuccess(UsbdStatus status) { return status >= 0; }

// The symbolic name of a USBD status ("USBD_STATUS_STALL_PID"), or null when
// unknown. The code is named by its value with the two state bits cleared,
// so that the error and halted forms of one code share a name.
const char* UsbdStatusName(UsbdStatus status);

// Descriptor types and sizes on the wire.
constexpr std::uint8_t kUsbDeviceDescriptorType = 0x01;
constexpr std::uint8_t kUsbConfigurationDescriptorType = 0x02;
constexpr std::uint8_t kUsbInterfaceDescriptorType = 0x04;
constexpr std::uint8_t kUsbEndpointDescriptorType = 0x05;
constexpr std::uint32_t kUsbDeviceDescriptorLength = 18;
constexpr std::uint32_t kUsbConfigurationDescriptorLength = 9;
constexpr std::uint32_t kUsbInterfaceDescriptorLength = 9;
constexpr std::uint32_t kUsbEndpointDescriptorLength = 7;

enum class UsbPipeType : std::int32_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct UsbPipeInformation {
  std::uint16_t MaximumPacketSize;
  std::uint8_t EndpointAddress;
  std::uint8_t Interval;
  UsbPipeType PipeType;
  UsbPipeHandle PipeHandle;
  std::uint32_t MaximumTransferSize;
  std::uint32_t PipeFlags;
};
static_assert(sizeof(UsbPipeInformation) == 24);

// One interface as selected: Length covers the record with all its pipes.
struct UsbInterfaceInformation {
  std::uint16_t Length;
  std::uint8_t InterfaceNumber;
  std::uint8_t AlternateSetting;
  std::uint8_t Class;
  std::uint8_t SubClass;
  std::uint8_t Protocol;
  std::uint8_t Reserved;
  void* InterfaceHandle;
  std::uint32_t NumberOfPipes;
  UsbPipeInformation Pipes[1];
};
static_assert(sizeof(UsbInterfaceInformation) == 48);

constexpr std::size_t UsbInterfaceInformationSize(std::uint32_t pipes) {
  return offsetof(UsbInterfaceInformation, Pipes) + (pipes ? pipes : 1) * sizeof(UsbPipeInformation);
}

struct UsbInterfaceListEntry {
  const std::uint8_t* InterfaceDescriptor;
  UsbInterfaceInformation* Interface;
};
static_assert(sizeof(UsbInterfaceListEntry) == 16);

struct UrbHeader {
  std::uint16_t Length;
  std::uint16_t Function;
  UsbdStatus Status;
  void* UsbdDeviceHandle;
  std::uint32_t UsbdFlags;
};
static_assert(sizeof(UrbHeader) == 24);

// Space the host controller driver keeps in every transfer URB.
struct UrbHcdArea {
  void* Reserved8[8];
};

struct UrbBulkOrInterruptTransfer {
  UrbHeader Hdr;
  UsbPipeHandle PipeHandle;
  std::uint32_t TransferFlags;
  std::uint32_t TransferBufferLength;
  void* TransferBuffer;
  struct Mdl* TransferBufferMDL;
  void* UrbLink;
  UrbHcdArea hca;
};
static_assert(sizeof(UrbBulkOrInterruptTransfer) == 128);

struct UrbControlDescriptorRequest {
  UrbHeader Hdr;
  void* Reserved;
  std::uint32_t Reserved0;
  std::uint32_t TransferBufferLength;
  void* TransferBuffer;
  struct Mdl* TransferBufferMDL;
  void* UrbLink;
  UrbHcdArea hca;
  std::uint16_t Reserved1;
  std::uint8_t Index;
  std::uint8_t DescriptorType;
  std::uint16_t LanguageId;
  std::uint16_t Reserved2;
};
static_assert(sizeof(UrbControlDescriptorRequest) == 136);

struct UrbSelectConfiguration {
  UrbHeader Hdr;
  const std::uint8_t* ConfigurationDescriptor;  // null: unconfigure
  void* ConfigurationHandle;
  UsbInterfaceInformation Interface;  // the first of the selected interfaces
};
static_assert(sizeof(UrbSelectConfiguration) == 88);

// Finds the interface descriptor with the given number, alternate setting,
// class, subclass and protocol (-1 matches any) at or after start, looking
// only inside the first `length` bytes of the descriptor and never past its
// wTotalLength. Null when there is none.
const std::uint8_t* ParseConfigurationDescriptor(const std::uint8_t* configuration, std::uint32_t length,
                                                 const std::uint8_t* start, std::int32_t interfaceNumber,
                                                 std::int32_t alternateSetting, std::int32_t interfaceClass,
                                                 std::int32_t interfaceSubClass, std::int32_t interfaceProtocol);

// Builds a select-configuration URB for the interfaces of the list (ended by
// an entry with no descriptor), filling each entry's Interface pointer with
// the place inside the URB where the stack will describe that interface.
// The URB comes from pool and is freed with FreePool; null on failure.
UrbSelectConfiguration* CreateConfigurationRequest(const std::uint8_t* configuration, std::uint32_t length,
                                                   UsbInterfaceListEntry* interfaceList);

}  // namespace plat
