/*
 * Acts as the USB bus below the driver: ServeUrb looks at the URB's function code and hands it to
 * one handler, which asks the emulated adapter and writes the answer back into the same URB. Each
 * handler ends in Finish, which sets the USBD status in the header and returns the matching NT
 * status. SelectConfiguration comes before transfers, because it gives out the pipe handles from
 * which BulkTransfer recovers the endpoint. Requests are answered before ServeUrb returns, so none
 * stays pending here.
 */
#include "rigs/windows/wine/urb_service.h"

#include <cstdint>

#include "rigs/windows/wine/emulated_adapter.h"

namespace winebus {
namespace {

// Pipe handles name their endpoint: a small tag above the address, so that
// a handle the bus never gave out is recognised.
constexpr uintptr_t kPipeHandleTag = 0x5500;
constexpr uintptr_t kEndpointBits = 0xFF;
// Interface handles count up from the value after this one. None of them carries the pipe tag in
// its upper bits, so EndpointOf refuses them as pipes.
constexpr uintptr_t kConfigurationHandle = 0xC0F1;

NTSTATUS Finish(URB* urb, USBD_STATUS usbd, NTSTATUS status) {
  urb->UrbHeader.Status = usbd;
  return status;
}

// The transfer's bytes: a buffer, or the MDL's (the same address space under Wine).
uint8_t* TransferBytes(void* buffer, MDL* mdl) {
  // The plain buffer wins when both are given; the MDL is looked at only without one.
  if (buffer != nullptr) return static_cast<uint8_t*>(buffer);
  if (mdl == nullptr) return nullptr;
  return static_cast<uint8_t*>(MmGetMdlVirtualAddress(mdl));
}

NTSTATUS GetDescriptor(URB* urb) {
  auto& request = urb->UrbControlDescriptorRequest;
  // TransferBufferLength is the room available on entry and the number of bytes copied on return.
  // A request without any buffer is refused before the emulator is asked.
  uint8_t* out = TransferBytes(request.TransferBuffer, request.TransferBufferMDL);
  if (out == nullptr) return Finish(urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
  size_t copied = 0;
  if (!DescriptorAnswer(request.DescriptorType, request.Index, out, request.TransferBufferLength, &copied)) {
    // A descriptor the emulator does not have is answered with a stall, as a USB device does for a
    // request it cannot serve.
    return Finish(urb, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL);
  }
  request.TransferBufferLength = static_cast<ULONG>(copied);
  return Finish(urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

// Fills in the interface records that follow one another in the URB, each as long as its own
// Length says. The caller chooses the interface and alternate setting; class, pipes and handles
// are written here. A failure part way leaves the earlier records filled in.
NTSTATUS SelectConfiguration(URB* urb) {
  auto& request = urb->UrbSelectConfiguration;
  if (request.ConfigurationDescriptor == nullptr) {
    return Finish(urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);  // unconfigure
  }
  const auto* given = reinterpret_cast<const uint8_t*>(request.ConfigurationDescriptor);
  const auto* urbEnd = reinterpret_cast<const uint8_t*>(urb) + urb->UrbHeader.Length;
  // The structure already includes one pipe entry, so it is taken off to get the size without
  // pipes. In a 64-bit build that is 48 - 24 = 24 bytes, and a record with three pipes needs 24 +
  // 3 * 24 = 96.
  const size_t infoHeader = sizeof(USBD_INTERFACE_INFORMATION) - sizeof(USBD_PIPE_INFORMATION);
  USBD_INTERFACE_INFORMATION* info = &request.Interface;
  for (UCHAR i = 0; i < request.ConfigurationDescriptor->bNumInterfaces; ++i) {
    // The fixed part must fit before InterfaceNumber, AlternateSetting and Length can be read from
    // it.
    if (reinterpret_cast<const uint8_t*>(info) + infoHeader > urbEnd) {
      return Finish(urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
    }
    InterfaceAnswer answer{};
    // The record must have room for every pipe about to be written and must end inside the URB. As
    // Length is then at least the header size, the step to the next record always moves forward.
    if (!ConfigurationInterface(given, info->InterfaceNumber, info->AlternateSetting, &answer) ||
        info->Length < infoHeader + answer.pipeCount * sizeof(USBD_PIPE_INFORMATION) ||
        reinterpret_cast<const uint8_t*>(info) + info->Length > urbEnd) {
      return Finish(urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
    }
    info->Class = answer.interfaceClass;
    info->SubClass = answer.subClass;
    info->Protocol = answer.protocol;
    info->NumberOfPipes = static_cast<ULONG>(answer.pipeCount);
    info->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(kConfigurationHandle + 1 + i);
    for (size_t p = 0; p < answer.pipeCount; ++p) {
      const PipeAnswer& from = answer.pipes[p];
      USBD_PIPE_INFORMATION& pipe = info->Pipes[p];
      pipe.EndpointAddress = from.address;
      pipe.MaximumPacketSize = from.maxPacketSize;
      pipe.Interval = from.interval;
      pipe.PipeType = static_cast<USBD_PIPE_TYPE>(from.type);
      // Endpoint 0x81 gets the handle 0x5581, which EndpointOf takes apart again.
      pipe.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(kPipeHandleTag | from.address);
    }
    info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<uint8_t*>(info) + info->Length);
  }
  request.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(kConfigurationHandle);
  return Finish(urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

// Everything above the low 8 bits must equal the tag: 0x5581 gives endpoint 0x81, while 0 or
// 0xC0F2 is refused and `endpoint` stays untouched.
bool EndpointOf(USBD_PIPE_HANDLE handle, uint8_t* endpoint) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if ((value & ~kEndpointBits) != kPipeHandleTag) return false;
  *endpoint = static_cast<uint8_t>(value & kEndpointBits);
  return true;
}

NTSTATUS BulkTransfer(URB* urb) {
  auto& request = urb->UrbBulkOrInterruptTransfer;
  uint8_t endpoint = 0;
  if (!EndpointOf(request.PipeHandle, &endpoint)) return Finish(urb, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER);
  uint8_t* bytes = TransferBytes(request.TransferBuffer, request.TransferBufferMDL);
  const size_t requested = request.TransferBufferLength;
  // A transfer of zero bytes may come without a buffer.
  if (bytes == nullptr && requested != 0) return Finish(urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
  const bool in = (request.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
  size_t done = 0;
  const Transfer outcome = in ? BulkIn(endpoint, bytes, requested, &done) : BulkOut(endpoint, bytes, requested, &done);
  // Written before the outcome is examined, so the driver sees the count of bytes moved for failed
  // transfers too.
  request.TransferBufferLength = static_cast<ULONG>(done);
  switch (outcome) {
    case Transfer::Stall:
      return Finish(urb, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL);
    case Transfer::NoData:
      // A real device would NAK until the driver gives up; here nothing can
      // arrive later, so the request fails at once, as a device that went.
      return Finish(urb, USBD_STATUS_DEV_NOT_RESPONDING, STATUS_UNSUCCESSFUL);
    case Transfer::Ok:
      break;
  }
  // A read that ends early counts as success only if the driver allowed it. When 512 bytes are
  // asked for and 13 arrive, the length becomes 13 either way, but without the flag the request
  // fails.
  if (in && done < requested && !(request.TransferFlags & USBD_SHORT_TRANSFER_OK)) {
    return Finish(urb, USBD_STATUS_ERROR_SHORT_TRANSFER, STATUS_UNSUCCESSFUL);
  }
  return Finish(urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

}  // namespace

NTSTATUS ServeUrb(URB* urb) {
  if (urb == nullptr) return STATUS_INVALID_PARAMETER;
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
      return GetDescriptor(urb);
    case URB_FUNCTION_SELECT_CONFIGURATION:
      return SelectConfiguration(urb);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
      return BulkTransfer(urb);
    // These succeed without reaching the emulator or checking the pipe handle: transfers finish
    // within their own call, so there is nothing queued to abort.
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_RESET_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE:
    case URB_FUNCTION_SYNC_CLEAR_STALL:
      return Finish(urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    default:
      return Finish(urb, USBD_STATUS_INVALID_URB_FUNCTION, STATUS_INVALID_PARAMETER);
  }
}

}  // namespace winebus
