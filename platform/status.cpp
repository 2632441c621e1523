#include "platform/status.h"

namespace plat {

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
