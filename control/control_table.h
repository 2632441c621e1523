// Every control code the dispatcher serves, with the lengths each one needs
// before its handler runs and whether it serves kernel-mode requesters only.
#pragma once
#include <cstdint>

#include "control/control_request.h"

namespace usbdisp {

struct ControlCodeEntry {
  std::uint32_t Code;
  std::uint32_t MinInput;   // bytes of input at least
  std::uint32_t MinOutput;  // bytes of output at least
  bool NeedsBuffer;         // the system buffer must be present
  bool KernelOnly;          // hands out a kernel address: refused to user mode
  ControlHandler Handler;
};

// The entry of a code, or null for a code the driver does not serve.
const ControlCodeEntry* FindControlCode(std::uint32_t code);

// True when the request's lengths and buffer satisfy the entry.
[[nodiscard]] bool RequestFitsEntry(const ControlRequest* request, const ControlCodeEntry* entry);

}  // namespace usbdisp
