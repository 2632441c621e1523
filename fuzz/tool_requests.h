// The requests a tool sends to the adapter, as the harnesses, scenarios and
// sweeps send them: through a handle when one is given, else as a kernel
// client.
#pragma once
#include <cstdint>

#include "sim/machine.h"

namespace usbdisp::fuzz {

enum class ToolRequest : std::uint8_t {
  GetEdid,
  SetMode,
  I2cCommandRead,
  ReadRegister,
  PipeWrite,
  Sleep,
  IsWorking,
  ReadConfigWord,
};
constexpr int kToolRequestKinds = 8;

const char* ToolRequestName(ToolRequest request);
// A pipe write opens its own handle on the data pipe. Sleep is a sleep and a
// wake of the whole system.
sim::RequestResult SendToolRequest(sim::Machine& machine, ToolRequest request, plat::FileObject* handle = nullptr);

}  // namespace usbdisp::fuzz
