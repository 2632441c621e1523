// The pool pieces a transfer takes before it runs, held together so that
// every path that gives them back (an allocation that failed, a transfer
// that will not run, one that has ended) frees them in one way.
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "platform/usb.h"

namespace usbdisp {

// One chunked transfer (also the write path's stage record).
struct RwContext {
  plat::UrbBulkOrInterruptTransfer* Urb;
  std::uint32_t Length;
  std::uint32_t Numxfer;
  std::uint8_t* VirtualAddress;
  plat::UsbPipeHandle PipeHandle;
  plat::KernelEvent DoneEvent;
  usbdisp::DeviceExtension* DeviceExtension;
  plat::Mdl* Mdl;
};

// A transfer's URB, chunk record and IRP of its own; a pipe write, which
// runs on the caller's request, holds the stage MDL instead of an IRP. Null
// where a part is not taken.
struct DataTransfer {
  plat::UrbBulkOrInterruptTransfer* Urb;
  RwContext* Context;
  plat::Irp* Irp;
  plat::Mdl* Mdl;
};

// Null when the pool has no room.
plat::UrbBulkOrInterruptTransfer* AllocateTransferUrb();
RwContext* AllocateRwContext();
// With a stack location for this driver above the lower ones.
plat::Irp* AllocateTransferIrp(const DeviceExtension* extension);

// Frees what is held, the URB first, then the record, the IRP and the MDL,
// and leaves the holder empty.
void ReleaseDataTransfer(DataTransfer* transfer);

}  // namespace usbdisp
