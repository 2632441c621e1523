// A display client in the bus driver's process, written as a kernel-mode
// display driver would be: it asks the started driver for its device object
// and function tables with the client control codes, registers its record
// through slot 7, answers the attach and detach reports, and for each of a
// list of desktops (depths, turns, mirrors) sets the mode, starts updates
// on its own frame buffer, draws the host demo's animated desktop and posts
// what changed; then it writes the adapter's screen for each desktop and
// what the driver answered.
#pragma once
#include "platform/windows/kernel.h"

namespace winebus {

// Runs the client against `driver` (the top of the adapter's stack) to the
// end: client.txt and client-NAME.png in the harness's output folder.
void RunDisplayClient(DEVICE_OBJECT* driver);

// Then, once the harness asks (remove-under-load.go in the output folder),
// the client streams again and, as soon as a tool's attach request is in
// flight (its report reaches the client, which does not answer it), the bus
// reports the adapter gone; the client stops calling at the surprise
// removal. What happened goes to removal.txt.
void RunRemovalUnderLoad();

}  // namespace winebus
