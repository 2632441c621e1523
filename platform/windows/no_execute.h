// The pool type and mapping priority chosen for the running kernel.
#pragma once
#include "platform/windows/kernel.h"

namespace plat::windows {

// Called once by DriverEntry, at passive level, before the driver core runs.
void ChooseNoExecuteKinds();
POOL_TYPE NonPagedPoolKind();
MM_PAGE_PRIORITY MappingPriority();

}  // namespace plat::windows
