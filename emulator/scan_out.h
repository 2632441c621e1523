// The picture the monitor shows, composed from frame memory, the colour
// table and the overlay as the display controller would scan them out.
#pragma once

#include "emulator/adapter_state.h"
#include "emulator/types.h"

namespace emu {

// Visible area hActive x vActive, read at 3 bytes per pixel with the
// frame's pitch. Black while the display controller is not scanning out,
// the pixel clock is off, or no mode is programmed. 8-bit frames go
// through the colour table (runs of red, green, blue). The overlay window
// shows the selected overlay buffer, laid out like the frame (same pitch,
// window pixel (x, y) at buffer + y * pitch + x * 3), as colour even in an
// 8-bit mode; with the destination key on it shows only where the stored
// frame pixel equals the key (in an 8-bit mode the stored index bytes),
// with the source key on not where the stored overlay pixel equals that key.
Image ComposeScanOut(const AdapterState& state);

}  // namespace emu
