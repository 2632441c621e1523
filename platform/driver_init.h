// The one routine the driver defines for the platform: what the system
// calls when it loads the driver. A platform's image entry calls it.
#pragma once
#include "platform/io.h"
#include "platform/types.h"

namespace plat {

[[nodiscard]] NtStatus DriverInitialize(DriverObject* driver, const UnicodeString* registryPath);

}  // namespace plat
