// The function driver as the machine loads it: its entry for
// MachineOptions::driverEntry, and the value types of the settings under its
// service key (Machine::SetSetting).
#pragma once
#include "platform/driver_init.h"
#include "platform/registry.h"
#include "sim/machine.h"

namespace sim {

inline constexpr DriverEntryFunction kFunctionDriverEntry = plat::DriverInitialize;

}  // namespace sim
