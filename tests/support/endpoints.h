// The emulated adapter's bulk endpoints, as every test names them: the
// emulator's own reading, so a test cannot drift from the device it drives.
#pragma once
#include "emulator/protocol.h"

namespace usbdisp::testing {

using emu::protocol::kCommandEndpoint;  // bulk OUT: command packets
using emu::protocol::kDataEndpoint;     // bulk OUT: pixel rectangles
using emu::protocol::kReplyEndpoint;    // bulk IN: replies

}  // namespace usbdisp::testing
