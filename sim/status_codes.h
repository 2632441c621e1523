// The statuses the driver answers with, their names and the test for
// success, as programs on the machine (the tools) meet them: the platform's
// own definitions, offered here so that those programs need not include
// platform/.
#pragma once
#include "platform/status.h"
