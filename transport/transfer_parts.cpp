#include "transport/transfer_parts.h"

#include "device/pool_tags.h"
#include "platform/pool.h"

namespace usbdisp {

plat::UrbBulkOrInterruptTransfer* AllocateTransferUrb() {
  void* urb = plat::AllocatePool(plat::PoolType::NonPaged, sizeof(plat::UrbBulkOrInterruptTransfer), kTagDriver);
  return static_cast<plat::UrbBulkOrInterruptTransfer*>(urb);
}

RwContext* AllocateRwContext() {
  return static_cast<RwContext*>(plat::AllocatePool(plat::PoolType::NonPaged, sizeof(RwContext), kTagDriver));
}

plat::Irp* AllocateTransferIrp(const DeviceExtension* extension) {
  return plat::AllocateIrp(plat::StackSizeOf(extension->LowerDeviceObject) + 1);
}

void ReleaseDataTransfer(DataTransfer* transfer) {
  if (transfer->Urb != nullptr) plat::FreePool(transfer->Urb);
  if (transfer->Context != nullptr) plat::FreePool(transfer->Context);
  if (transfer->Irp != nullptr) plat::FreeIrp(transfer->Irp);
  if (transfer->Mdl != nullptr) plat::FreeMdl(transfer->Mdl);
  *transfer = {};
}

}  // namespace usbdisp
