// Decoder of the command endpoint: one packet per bulk transfer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/adapter_state.h"
#include "emulator/types.h"

namespace emu {

void DecodeCommand(AdapterState& state, const AdapterOptions& options, const std::uint8_t* packet, size_t length);

}  // namespace emu
