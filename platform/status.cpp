/*
 * Translates numeric USBD and NT status codes into their symbolic names. USBD codes lose their
 * state bits and are then looked up in a table, while NT codes are matched whole by a switch. Both
 * functions return string literals, which the caller must not free, or null for an unknown code,
 * so the result needs a check before it is used as text.
 */
#include "platform/status.h"

#include "platform/usb.h"

namespace plat {
namespace {

// The two top bits of a USBD status give its state, not the code.
constexpr UsbdStatus kUsbdStatusCodeMask = 0x3FFFFFFF;

// The code must be given without its two top bits; an entry that had one set could never match the
// masked value.
struct UsbdStatusEntry {
  UsbdStatus code;
  const char* name;
};

// Searched from the front, so the order is free and gaps are allowed: 0xE has no entry and yields
// null.
constexpr UsbdStatusEntry kUsbdStatusNames[] = {
    {0x0,     "USBD_STATUS_SUCCESS"},
    {0x1,     "USBD_STATUS_CRC"},
    {0x2,     "USBD_STATUS_BTSTUFF"},
    {0x3,     "USBD_STATUS_DATA_TOGGLE_MISMATCH"},
    {0x4,     "USBD_STATUS_STALL_PID"},
    {0x5,     "USBD_STATUS_DEV_NOT_RESPONDING"},
    {0x6,     "USBD_STATUS_PID_CHECK_FAILURE"},
    {0x7,     "USBD_STATUS_UNEXPECTED_PID"},
    {0x8,     "USBD_STATUS_DATA_OVERRUN"},
    {0x9,     "USBD_STATUS_DATA_UNDERRUN"},
    {0xA,     "USBD_STATUS_RESERVED1"},
    {0xB,     "USBD_STATUS_RESERVED2"},
    {0xC,     "USBD_STATUS_BUFFER_OVERRUN"},
    {0xD,     "USBD_STATUS_BUFFER_UNDERRUN"},
    {0xF,     "USBD_STATUS_NOT_ACCESSED"},
    {0x10,    "USBD_STATUS_FIFO"},
    {0x30,    "USBD_STATUS_ENDPOINT_HALTED"},
    {0x100,   "USBD_STATUS_NO_MEMORY"},
    {0x200,   "USBD_STATUS_INVALID_URB_FUNCTION"},
    {0x300,   "USBD_STATUS_INVALID_PARAMETER"},
    {0x400,   "USBD_STATUS_ERROR_BUSY"},
    {0x500,   "USBD_STATUS_REQUEST_FAILED"},
    {0x600,   "USBD_STATUS_INVALID_PIPE_HANDLE"},
    {0x700,   "USBD_STATUS_NO_BANDWIDTH"},
    {0x800,   "USBD_STATUS_INTERNAL_HC_ERROR"},
    {0x900,   "USBD_STATUS_ERROR_SHORT_TRANSFER"},
    {0xA00,   "USBD_STATUS_BAD_START_FRAME"},
    {0xB00,   "USBD_STATUS_ISOCH_REQUEST_FAILED"},
    {0xC00,   "USBD_STATUS_FRAME_CONTROL_OWNED"},
    {0xD00,   "USBD_STATUS_FRAME_CONTROL_NOT_OWNED"},
    {0x7000,  "USBD_STATUS_DEVICE_GONE"},
    {0x10000, "USBD_STATUS_CANCELED"},
    {0x20000, "USBD_STATUS_CANCELING"},
};

}  // namespace

// Several statuses can share a name, since the state is dropped: 0xC0000004 and 0x80000004 both
// become 4, "USBD_STATUS_STALL_PID". A caller that needs the state must look at the status itself.
const char* UsbdStatusName(UsbdStatus status) {
  // Pending has no code of its own: only its state bits tell it from success.
  if (status == kUsbdStatusPending) return "USBD_STATUS_PENDING";
  // Must come after the pending test, which needs the state bits that this removes.
  const UsbdStatus code = status & kUsbdStatusCodeMask;
  for (const UsbdStatusEntry& entry : kUsbdStatusNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

// Unlike the USBD lookup, compares all 32 bits, so the severity is part of the match. A constant
// added to status.h needs its own case here or its name comes back as null; two constants with the
// same value would not compile as separate cases.
const char* NtStatusName(NtStatus status) {
  switch (status) {
    case kStatusSuccess: return "STATUS_SUCCESS";
    case kStatusTimeout: return "STATUS_TIMEOUT";
    case kStatusPending: return "STATUS_PENDING";
    case kStatusUnsuccessful: return "STATUS_UNSUCCESSFUL";
    case kStatusNotImplemented: return "STATUS_NOT_IMPLEMENTED";
    case kStatusInvalidHandle: return "STATUS_INVALID_HANDLE";
    case kStatusInvalidParameter: return "STATUS_INVALID_PARAMETER";
    case kStatusNoSuchDevice: return "STATUS_NO_SUCH_DEVICE";
    case kStatusInvalidDeviceRequest: return "STATUS_INVALID_DEVICE_REQUEST";
    case kStatusMoreProcessingRequired: return "STATUS_MORE_PROCESSING_REQUIRED";
    case kStatusAccessDenied: return "STATUS_ACCESS_DENIED";
    case kStatusBufferTooSmall: return "STATUS_BUFFER_TOO_SMALL";
    case kStatusObjectNameNotFound: return "STATUS_OBJECT_NAME_NOT_FOUND";
    case kStatusDeletePending: return "STATUS_DELETE_PENDING";
    case kStatusInsufficientResources: return "STATUS_INSUFFICIENT_RESOURCES";
    case kStatusDeviceNotConnected: return "STATUS_DEVICE_NOT_CONNECTED";
    case kStatusDevicePowerFailure: return "STATUS_DEVICE_POWER_FAILURE";
    case kStatusNotSupported: return "STATUS_NOT_SUPPORTED";
    case kStatusCancelled: return "STATUS_CANCELLED";
    case kStatusInvalidDeviceState: return "STATUS_INVALID_DEVICE_STATE";
    case kStatusDeviceConfigurationError: return "STATUS_DEVICE_CONFIGURATION_ERROR";
    case kStatusAddressAlreadyAssociated: return "STATUS_ADDRESS_ALREADY_ASSOCIATED";
    default: return nullptr;
  }
}

}  // namespace plat
