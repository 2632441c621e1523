#include "transport/command_protocol.h"

#include "device/io_reference.h"
#include "platform/memory.h"
#include "transport/bulk_transfer.h"
#include "public/byte_order.h"

namespace usbdisp {

namespace {

// Opcode, a zero, the count, two address bytes and the value make 6; a read has just the opcode
// and two address bytes, 3.
constexpr std::uint32_t kRegisterWriteSize = 6;
constexpr std::uint32_t kRegisterReadSize = 3;
constexpr std::uint8_t kRegisterWriteCount = 0x01;  // one register per write packet

// Sends one buffer on a pipe inside an outstanding-I/O bracket; a pipe that
// was not found fails like a failed transfer.
bool SendOnPipe(DeviceExtension* extension, plat::UsbPipeHandle pipe, const void* buffer, std::uint32_t length) {
  const WorkingReference reference(extension);
  return reference.Held() && pipe != nullptr &&
         plat::NtSuccess(UsbDoBulkTransfer(extension, pipe, const_cast<void*>(buffer), length, 0));
}

}  // namespace

void WriteRegister(DeviceExtension* extension, std::uint16_t address, std::uint8_t value) {
  (void)WriteRegisterChecked(extension, address, value);  // a plain register write reports nothing
}

bool WriteRegisterChecked(DeviceExtension* extension, std::uint16_t address, std::uint8_t value) {
  // Writing 0x01 to 0xFC6C sends 02 00 01 FC 6C 01.
  std::uint8_t packet[kRegisterWriteSize] = {kOpRegisterWrite, 0x00, kRegisterWriteCount, 0, 0, value};
  PutBe16(packet + 3, address);
  return SendOnPipe(extension, extension->CommandPipe, packet, sizeof packet);
}

bool ReadRegister(DeviceExtension* extension, std::uint16_t address, std::uint8_t* destination) {
  // Keeps another locked reader from sending its request between this request and its reply. If
  // the mutex is not obtained in time, the read fails with nothing sent.
  if (plat::WaitForMutex(&extension->DeviceMutex, kDeviceMutexTimeout100ns) != plat::kStatusSuccess) return false;
  const bool read = ReadRegisterUnlocked(extension, address, destination);
  plat::ReleaseMutex(&extension->DeviceMutex);
  return read;
}

bool ReadRegisterUnlocked(DeviceExtension* extension, std::uint16_t address, std::uint8_t* destination) {
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  // The read packet is the one that carries the address low byte first.
  std::uint8_t packet[kRegisterReadSize] = {kOpRegisterRead, 0, 0};
  PutLe16(packet + 1, address);
  bool read = false;
  if (extension->CommandPipe != nullptr && extension->ReplyPipe != nullptr &&
      plat::NtSuccess(UsbDoBulkTransfer(extension, extension->CommandPipe, packet, sizeof packet, 0))) {
    std::uint8_t reply = 0;
    read = plat::NtSuccess(
        UsbDoBulkTransfer(extension, extension->ReplyPipe, &reply, sizeof reply, plat::kUsbdTransferDirectionIn));
    if (read) *destination = reply;
  }
  return read;
}

bool SendCommand(DeviceExtension* extension, const void* buffer, std::uint32_t length) {
  return SendOnPipe(extension, extension->CommandPipe, buffer, length);
}

bool SendData(DeviceExtension* extension, const void* buffer, std::uint32_t length) {
  return SendOnPipe(extension, extension->DataPipe, buffer, length);
}

// A register whose read failed is left as it is: writing it would act on a
// value that was never read.
void UpdateGpio(DeviceExtension* extension, std::uint8_t enableMask, std::uint8_t keepMask, std::uint8_t setMask) {
  std::uint8_t enable = 0;
  std::uint8_t level = 0;
  const bool enableRead = ReadRegister(extension, hwreg::kRegGpioEnable, &enable);
  const bool levelRead = ReadRegister(extension, hwreg::kRegGpioLevel, &level);
  if (enableRead) WriteRegister(extension, hwreg::kRegGpioEnable, static_cast<std::uint8_t>(enable | enableMask));
  // With level 0xF0, keepMask 0x3F and setMask 0x01 the new level is 0x31. The enable register, by
  // contrast, only gains bits.
  if (levelRead) WriteRegister(extension, hwreg::kRegGpioLevel, static_cast<std::uint8_t>((level & keepMask) | setMask));
}

void UploadColorTable(plat::DeviceObject* device, const std::uint8_t* colorTable) {
  DeviceExtension* extension = ExtensionOf(device);
  if (!IsWorking(extension)) return;
  std::uint8_t packet[1 + kColorTableSize];
  packet[0] = kOpColorTable;
  plat::CopyMemory(packet + 1, colorTable, kColorTableSize);
  (void)SendCommand(extension, packet, sizeof packet);  // the upload reports nothing
}

}  // namespace usbdisp
