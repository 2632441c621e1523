// Commands answered by a 512-byte block on the ReplyPipe (the EDID read, the
// configuration-word read).
#pragma once
#include <array>
#include <cstdint>

#include "device/device_extension.h"
#include "transport/command_protocol.h"

namespace usbdisp {

using ReplyBlock = std::array<std::uint8_t, kReplyBlockSize>;

// Sends the command on the CommandPipe and reads the answer from the
// ReplyPipe. The block is zeroed first, so a failed read never leaves older
// contents; a reply shorter than the block is a failed read. A missing pipe
// counts as a failed transfer. The caller holds whatever lock pairs the
// command with its answer.
bool ReadReplyBlock(DeviceExtension* extension, const std::uint8_t* command, std::uint32_t commandLength,
                    ReplyBlock* reply);

}  // namespace usbdisp
