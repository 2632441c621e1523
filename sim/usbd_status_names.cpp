#include "sim/usbd_status_names.h"

#include <cstdio>

namespace sim {
namespace {

struct UsbdName {
  plat::UsbdStatus status;
  const char* name;
};

constexpr UsbdName kUsbdNames[] = {
    {plat::kUsbdStatusSuccess,            "USBD_STATUS_SUCCESS"},
    {plat::kUsbdStatusPending,            "USBD_STATUS_PENDING"},
    {plat::kUsbdStatusStallPid,           "USBD_STATUS_STALL_PID"},
    {plat::kUsbdStatusDevNotResponding,   "USBD_STATUS_DEV_NOT_RESPONDING"},
    {plat::kUsbdStatusBufferOverrun,      "USBD_STATUS_BUFFER_OVERRUN"},
    {plat::kUsbdStatusEndpointHalted,     "USBD_STATUS_ENDPOINT_HALTED"},
    {plat::kUsbdStatusInvalidParameter,   "USBD_STATUS_INVALID_PARAMETER"},
    {plat::kUsbdStatusRequestFailed,      "USBD_STATUS_REQUEST_FAILED"},
    {plat::kUsbdStatusInvalidPipeHandle,  "USBD_STATUS_INVALID_PIPE_HANDLE"},
    {plat::kUsbdStatusErrorShortTransfer, "USBD_STATUS_ERROR_SHORT_TRANSFER"},
    {plat::kUsbdStatusDeviceGone,         "USBD_STATUS_DEVICE_GONE"},
    {plat::kUsbdStatusCanceled,           "USBD_STATUS_CANCELED"},
};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

std::string UsbdStatusText(plat::UsbdStatus status) {
  for (const auto& entry : kUsbdNames) {
    if (entry.status == status) return entry.name;
  }
  return Hex(static_cast<std::uint32_t>(status));
}

std::string NtStatusText(plat::NtStatus status) {
  const char* name = plat::NtStatusName(status);
  return name != nullptr ? name : Hex(static_cast<std::uint32_t>(status));
}

}  // namespace sim
