// Prints the USB hardware ID (USB\VID_xxxx&PID_xxxx) and the device class of
// the emulated adapter, read from the device descriptor the emulator serves,
// so that the driver package is checked against the bytes and not a copy.
#include <cstdio>

#include "emulator/byte_order.h"
#include "emulator/usb_descriptors.h"

namespace {

// Standard device-descriptor offsets.
constexpr size_t kDeviceClassOffset = 4;
constexpr size_t kVendorIdOffset = 8;
constexpr size_t kProductIdOffset = 10;
constexpr size_t kDescriptorLength = 18;

}  // namespace

int main() {
  const std::vector<uint8_t> descriptor = emu::BuildDeviceDescriptor(emu::AdapterOptions{});
  if (descriptor.size() < kDescriptorLength) {
    std::fprintf(stderr, "print_hardware_id: device descriptor of %zu bytes\n", descriptor.size());
    return 1;
  }
  std::printf("USB\\VID_%04X&PID_%04X %02X\n", emu::ReadLe16(&descriptor[kVendorIdOffset]),
              emu::ReadLe16(&descriptor[kProductIdOffset]), descriptor[kDeviceClassOffset]);
  return 0;
}
