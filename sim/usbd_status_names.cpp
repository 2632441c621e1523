#include "sim/usbd_status_names.h"

#include <cstdio>

namespace sim {
namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

std::string UsbdStatusText(plat::UsbdStatus status) {
  const char* name = plat::UsbdStatusName(status);
  return name != nullptr ? name : Hex(static_cast<std::uint32_t>(status));
}

std::string NtStatusText(plat::NtStatus status) {
  const char* name = plat::NtStatusName(status);
  return name != nullptr ? name : Hex(static_cast<std::uint32_t>(status));
}

}  // namespace sim
