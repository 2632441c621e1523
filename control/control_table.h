// The adapter-access codes with the lengths each one needs before its
// handler runs.
#pragma once
#include <cstdint>

#include "control/control_request.h"

namespace usbdisp {

struct ControlCodeEntry {
  std::uint32_t Code;
  std::uint32_t MinInput;   // bytes of input at least
  std::uint32_t MinOutput;  // bytes of output at least
  bool NeedsBuffer;         // the system buffer must be present
  ControlHandler Handler;
};

// The entry of an adapter-access code, or null for any other code.
const ControlCodeEntry* FindControlCode(std::uint32_t code);

// True when the request's lengths and buffer satisfy the entry.
bool RequestFitsEntry(const ControlRequest* request, const ControlCodeEntry* entry);

}  // namespace usbdisp
