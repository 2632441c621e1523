// Blocking bulk transfers: one URB in either direction, or a data transfer
// of any size sent in chunks on one request. Both wait at most 10 seconds and
// mark the adapter gone when it is unplugged or does not answer. A receive
// that brings fewer bytes than asked for fails.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "platform/usb.h"
#include "transport/transfer_parts.h"

namespace usbdisp {

constexpr std::int64_t kTransferTimeout100ns = 10 * plat::kHundredNsPerSecond;

plat::NtStatus UsbDoBulkTransfer(DeviceExtension* extension, plat::UsbPipeHandle pipe, void* buffer,
                                 std::uint32_t length, std::uint32_t directionFlags);
plat::NtStatus UsbDoDataTransfer(DeviceExtension* extension, plat::UsbPipeHandle pipe, const void* buffer,
                                 std::uint32_t length);
// The pixels of a rectangle whose header has gone out: sent even when the
// state stopped being Working since (a query-stop), since the adapter waits
// for them and would take the next header as pixels; an adapter gone is
// still refused. The operation's reference keeps the state change waiting.
plat::NtStatus UsbContinueDataTransfer(DeviceExtension* extension, plat::UsbPipeHandle pipe, const void* buffer,
                                       std::uint32_t length);

// What a chunked data transfer needs (URB, record, IRP), taken before
// anything is sent: a rectangle's header goes out only when its pixels can
// follow, since the adapter would take the next header as the missing
// pixels. False, with nothing taken, when an allocation failed.
bool PrepareDataTransfer(DeviceExtension* extension, DataTransfer* transfer);
// ReleaseDataTransfer gives back a prepared transfer that will not run.
// Runs a prepared transfer as UsbContinueDataTransfer does, and gives its
// parts back.
plat::NtStatus RunDataTransfer(DeviceExtension* extension, DataTransfer* transfer, plat::UsbPipeHandle pipe,
                               const void* buffer, std::uint32_t length);

// Which outcomes of a transfer mean the adapter is gone for good: the stack
// says it is unplugged, it did not answer within the time limit, or the bus
// reports it gone.
enum class GoneReason { None, Unplugged, NoAnswer, BusSaysGone };
GoneReason ClassifyDeviceGone(plat::NtStatus result, plat::UsbdStatus urbStatus);

// Keeps the request for its waiter: sets the event passed as context.
plat::NtStatus BulkTransferCompletion(plat::DeviceObject* device, plat::Irp* irp, void* context);
plat::NtStatus DataTransferCompletion(plat::DeviceObject* device, plat::Irp* irp, void* context);

// Fills a zeroed bulk-or-interrupt transfer URB.
void BuildBulkTransferUrb(plat::UrbBulkOrInterruptTransfer* urb, plat::UsbPipeHandle pipe, void* buffer,
                          plat::Mdl* mdl, std::uint32_t length, std::uint32_t flags);

}  // namespace usbdisp
