#include "transport/command_protocol.h"

#include "driver/io_count.h"
#include "platform/memory.h"
#include "transport/bulk_transfer.h"
#include "transport/byte_order.h"

namespace usbdisp {

namespace {

constexpr std::uint32_t kRegisterWriteSize = 6;
constexpr std::uint32_t kRegisterReadSize = 3;
constexpr std::uint8_t kRegisterWriteCount = 0x01;  // one register per write packet

// Sends one buffer on a pipe inside an outstanding-I/O bracket; a pipe that
// was not found fails like a failed transfer.
bool SendOnPipe(DeviceExtension* extension, plat::UsbPipeHandle pipe, const void* buffer, std::uint32_t length) {
  if (!IsWorking(extension)) return false;
  IoIncrement(extension);
  const bool sent =
      pipe != nullptr &&
      plat::NtSuccess(UsbDoBulkTransfer(extension, pipe, const_cast<void*>(buffer), length, 0));
  IoDecrement(extension);
  return sent;
}

}  // namespace

void WriteRegister(DeviceExtension* extension, std::uint16_t address, std::uint8_t value) {
  std::uint8_t packet[kRegisterWriteSize] = {kOpRegisterWrite, 0x00, kRegisterWriteCount, 0, 0, value};
  PutBe16(packet + 3, address);
  SendOnPipe(extension, extension->CommandPipe, packet, sizeof packet);
}

bool ReadRegister(DeviceExtension* extension, std::uint16_t address, std::uint8_t* destination) {
  if (plat::WaitForMutex(&extension->DeviceMutex, kDeviceMutexTimeout100ns) != plat::kStatusSuccess) return false;
  const bool read = ReadRegisterUnlocked(extension, address, destination);
  plat::ReleaseMutex(&extension->DeviceMutex);
  return read;
}

bool ReadRegisterUnlocked(DeviceExtension* extension, std::uint16_t address, std::uint8_t* destination) {
  if (!IsWorking(extension)) return false;
  IoIncrement(extension);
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
  IoDecrement(extension);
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
  const bool enableRead = ReadRegister(extension, kRegGpioEnable, &enable);
  const bool levelRead = ReadRegister(extension, kRegGpioLevel, &level);
  if (enableRead) WriteRegister(extension, kRegGpioEnable, static_cast<std::uint8_t>(enable | enableMask));
  if (levelRead) WriteRegister(extension, kRegGpioLevel, static_cast<std::uint8_t>((level & keepMask) | setMask));
}

void UploadColorTable(plat::DeviceObject* device, const std::uint8_t* colorTable) {
  DeviceExtension* extension = ExtensionOf(device);
  if (!IsWorking(extension)) return;
  std::uint8_t packet[1 + kColorTableSize];
  packet[0] = kOpColorTable;
  plat::CopyMemory(packet + 1, colorTable, kColorTableSize);
  SendCommand(extension, packet, sizeof packet);
}

// 2.14 fixed point by repeated doubling: the fraction is truncated, so the
// result is the floor of ratio × 16384 (two integer bits survive).
std::uint16_t EncodeScale(float ratio) {
  constexpr int kFractionBits = 14;
  constexpr float kLargestWhole = 65536.0f;  // far above any size ratio
  if (!(ratio >= 0.0f && ratio < kLargestWhole)) return 0;
  const auto whole = static_cast<std::uint32_t>(ratio);
  std::uint32_t result = (whole & 3u) << kFractionBits;
  float fraction = ratio - static_cast<float>(whole);
  for (int bit = kFractionBits - 1; bit >= 0; --bit) {
    fraction = static_cast<float>(static_cast<double>(fraction) * 2.0);
    if (fraction > 1.0f) {
      result |= 1u << bit;
      fraction -= 1.0f;
    } else if (fraction == 1.0f) {
      result |= 1u << bit;
      break;
    }
  }
  return static_cast<std::uint16_t>(result);
}

std::uint8_t PixelFormatCode(std::uint32_t pixelFormat) {
  // Indexed by pixel-format number 1..7; numbers outside send 24-bit (0x00),
  // the adapter's plain format.
  constexpr std::uint8_t kCodes[] = {0x00, 0x08, 0x0E, 0x04, 0x8A, 0x00, 0x00, 0x96};
  return pixelFormat < sizeof kCodes ? kCodes[pixelFormat] : kCodes[0];
}

void BuildPixelRectangleHeader(std::uint8_t* header, std::uint32_t address, std::uint32_t sourceWidth,
                               std::uint32_t sourceHeight, std::uint32_t destinationWidth,
                               std::uint32_t destinationHeight, std::uint16_t horizontalScale,
                               std::uint16_t verticalScale, std::uint8_t formatCode, std::uint32_t byteCount) {
  header[0] = kOpPixelRectangle;
  PutLe24(header + 1, address);
  header[4] = 0x00;
  PutLe16(header + 5, sourceWidth);
  PutLe16(header + 7, sourceHeight);
  PutLe16(header + 9, destinationWidth);
  PutLe16(header + 11, destinationHeight);
  PutLe16(header + 13, horizontalScale);
  PutLe16(header + 15, verticalScale);
  header[17] = formatCode;
  PutLe24(header + 18, byteCount);
}

void SendPixelRectangle(DeviceExtension* extension, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                        std::uint32_t destinationWidth, std::uint32_t destinationHeight, std::uint32_t pixelFormat,
                        std::uint32_t left, std::uint32_t top, std::uint32_t pitch, std::uint16_t horizontalScale,
                        std::uint16_t verticalScale, const void* pixels, std::uint32_t byteCount) {
  if (!IsWorking(extension)) return;
  IoIncrement(extension);
  std::uint8_t header[kPixelRectangleHeaderSize];
  constexpr std::uint32_t kBytesPerFramePixel = 3;
  BuildPixelRectangleHeader(header, pitch * top + kBytesPerFramePixel * left, sourceWidth, sourceHeight,
                            destinationWidth, destinationHeight, horizontalScale, verticalScale,
                            PixelFormatCode(pixelFormat), byteCount);
  SendData(extension, header, sizeof header);
  if (extension->DataPipe != nullptr && byteCount != 0) {
    UsbDoDataTransfer(extension, extension->DataPipe, pixels, byteCount);
  }
  IoDecrement(extension);
}

}  // namespace usbdisp
