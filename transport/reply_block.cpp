/*
 * Runs one command-and-answer exchange: the command goes out first and a single bulk transfer then
 * fills the caller's block, so a command that could not be sent is never followed by a read.
 */
#include "transport/reply_block.h"

#include "platform/usb.h"
#include "transport/bulk_transfer.h"

namespace usbdisp {

bool ReadReplyBlock(DeviceExtension* extension, const std::uint8_t* command, std::uint32_t commandLength,
                    ReplyBlock* reply) {
  reply->fill(0);
  if (!SendCommand(extension, command, commandLength)) return false;
  if (extension->ReplyPipe == nullptr) return false;
  const plat::NtStatus status = UsbDoBulkTransfer(extension, extension->ReplyPipe, reply->data(),
                                                  static_cast<std::uint32_t>(reply->size()),
                                                  plat::kUsbdTransferDirectionIn);
  return plat::NtSuccess(status);
}

}  // namespace usbdisp
