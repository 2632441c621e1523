// Register reads and writes as the adapter carries them out, with their
// side effects (I2C master, pin-control table, overlay address latches).
#pragma once

#include <cstdint>
#include <string>

#include "emulator/adapter_state.h"

namespace emu {

// Writes one register; returns a note on its side effect (may be empty).
// The caller has checked the address lies in the register window.
std::string WriteRegisterWithEffects(AdapterState& state, uint16_t address, std::uint8_t value);
// Reads one register as the bus does (I2C status reads count down busy reads).
std::uint8_t ReadRegisterWithEffects(AdapterState& state, uint16_t address);
// The value a read would give, without side effects.
std::uint8_t PeekRegister(const AdapterState& state, uint16_t address);

}  // namespace emu
