// Ends a request this driver owns: sets its status (and the Information it
// reports) and completes it, giving back the status so that a dispatch
// routine can return it in the same line.
#pragma once
#include <cstdint>

#include "platform/io.h"

namespace usbdisp {

inline plat::NtStatus CompleteWithStatus(plat::Irp* irp, plat::NtStatus status, std::uintptr_t information = 0) {
  plat::SetIrpStatus(irp, status);
  plat::SetIrpInformation(irp, information);
  plat::CompleteRequest(irp);
  return status;
}

// For a request that came back from the lower drivers: the Information they
// reported stays as it is.
inline plat::NtStatus CompleteForwarded(plat::Irp* irp, plat::NtStatus status) {
  plat::SetIrpStatus(irp, status);
  plat::CompleteRequest(irp);
  return status;
}

}  // namespace usbdisp
