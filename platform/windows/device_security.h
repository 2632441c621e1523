// The security a device object is given at creation.
#pragma once
#include "platform/windows/kernel.h"

namespace plat::windows {

// Lets only LocalSystem and the Administrators alias open the device.
// Passive level.
NTSTATUS RestrictToSystemAndAdministrators(PDEVICE_OBJECT device);

}  // namespace plat::windows
