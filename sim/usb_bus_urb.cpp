// Decoding URBs at submission and doing their work in the bus thread:
// descriptor reads, configuration selection and bulk transfers.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "emulator/usb_configuration.h"
#include "platform/host/host.h"
#include "sim/usb_bus.h"
#include "sim/usb_descriptors.h"

namespace sim {
namespace {

// Opaque handles handed to the function driver. The generation changes with
// every selection, so a handle from an earlier configuration is refused.
constexpr std::uintptr_t kPipeHandleTag = std::uintptr_t{0x51} << 40;
constexpr std::uintptr_t kInterfaceHandleTag = std::uintptr_t{0x52} << 40;
constexpr std::uintptr_t kConfigurationHandleTag = std::uintptr_t{0x53} << 40;

// Packs the parts into separate bit fields so that a handle can serve directly as a key of pipes_.
// With the pipe tag, generation 3, interface index 1 and endpoint 0x81 the result is
// 0x510000030181. The interface index is cut to eight bits so that it cannot spill into the
// generation.
std::uintptr_t MakeHandle(std::uintptr_t tag, std::uint32_t generation, std::size_t interfaceIndex,
                          std::uint8_t low) {
  return tag | std::uintptr_t{generation} << 16 | (interfaceIndex & 0xFF) << 8 | low;
}

}  // namespace

void UsbBus::Decode(UrbWork& work) {
  TransferRecord& record = work.record;
  record.type = TransferType::Control;
  const auto reject = [&work](plat::NtStatus status, plat::UsbdStatus usbdStatus) {
    work.rejected = FaultStatus{status, usbdStatus};
  };
  if (work.urb == nullptr) {
    reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
    return;
  }
  const auto* header = static_cast<const plat::UrbHeader*>(work.urb);
  work.function = header->Function;
  record.urbFunction = header->Function;

  // The buffer of a transfer: its address, or the system address of its MDL.
  const auto resolve = [&](void* address, plat::Mdl* mdl, std::uint32_t length) -> bool {
    if (address != nullptr) {
      work.buffer = static_cast<std::uint8_t*>(address);
      return true;
    }
    if (mdl != nullptr) {
      if (plat::MdlByteCount(mdl) < length) {
        reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
        return false;
      }
      // A host controller maps the pages into system space as the kernel's
      // helper does: the mapping stays until the MDL's owner unlocks, reuses
      // or frees it. The bytes move through the pages themselves.
      if (plat::MdlSystemAddress(mdl) == nullptr) {
        reject(plat::kStatusInsufficientResources, plat::kUsbdStatusRequestFailed);
        return false;
      }
      work.buffer = plat::host::MdlBytes(mdl);
      return true;
    }
    if (length != 0) reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
    return length == 0;
  };

  switch (work.function) {
    case plat::kUrbFunctionGetDescriptorFromDevice: {
      record.direction = TransferDirection::In;
      if (header->Length < sizeof(plat::UrbControlDescriptorRequest)) {
        reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
        return;
      }
      auto* request = static_cast<plat::UrbControlDescriptorRequest*>(work.urb);
      record.requested = request->TransferBufferLength;
      record.setup = {kUsbRequestTypeDeviceToHost,
                      kUsbRequestGetDescriptor,
                      request->Index,
                      request->DescriptorType,
                      static_cast<std::uint8_t>(request->LanguageId),
                      static_cast<std::uint8_t>(request->LanguageId >> 8),
                      static_cast<std::uint8_t>(record.requested),
                      static_cast<std::uint8_t>(record.requested >> 8)};
      resolve(request->TransferBuffer, request->TransferBufferMDL, record.requested);
      return;
    }
    case plat::kUrbFunctionSelectConfiguration: {
      record.direction = TransferDirection::Out;
      if (header->Length < offsetof(plat::UrbSelectConfiguration, Interface)) {
        reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
        return;
      }
      const auto* request = static_cast<const plat::UrbSelectConfiguration*>(work.urb);
      const std::uint8_t value =
          request->ConfigurationDescriptor != nullptr
              ? request->ConfigurationDescriptor[emu::kUsbConfigurationValueOffset]
              : 0;
      record.setup = {kUsbRequestTypeHostToDevice, kUsbRequestSetConfiguration, value, 0, 0, 0, 0, 0};
      return;
    }
    case plat::kUrbFunctionBulkOrInterruptTransfer: {
      record.type = TransferType::Bulk;
      if (header->Length < sizeof(plat::UrbBulkOrInterruptTransfer)) {
        reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
        return;
      }
      auto* request = static_cast<plat::UrbBulkOrInterruptTransfer*>(work.urb);
      const bool in = (request->TransferFlags & plat::kUsbdTransferDirectionIn) != 0;
      record.direction = in ? TransferDirection::In : TransferDirection::Out;
      record.requested = request->TransferBufferLength;
      work.shortOk = (request->TransferFlags & plat::kUsbdShortTransferOk) != 0;
      auto pipe = pipes_.find(reinterpret_cast<std::uintptr_t>(request->PipeHandle));
      if (pipe == pipes_.end()) {
        reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidPipeHandle);
        return;
      }
      record.endpoint = pipe->second.endpoint;
      if (pipe->second.type == kUsbTransferTypeInterrupt) record.type = TransferType::Interrupt;
      // A direction flag that contradicts the endpoint is a caller's bug.
      if (in != ((record.endpoint & kUsbEndpointDirectionIn) != 0)) {
        reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
        return;
      }
      resolve(request->TransferBuffer, request->TransferBufferMDL, record.requested);
      return;
    }
    default:
      reject(plat::kStatusInvalidParameter, plat::kUsbdStatusInvalidParameter);
      return;
  }
}

// Checks run in a fixed order: a URB refused by Decode keeps its own status even if the device has
// gone, and an unplugged device is not asked for anything. Past both checks, the work fields that
// Decode filled can be relied on.
UsbBus::ServiceResult UsbBus::Service(UrbWork& work, bool unplugged) {
  ServiceResult result;
  if (work.rejected) {
    result.status = work.rejected->status;
    result.usbdStatus = work.rejected->usbdStatus;
    return result;
  }
  if (unplugged) {
    const FaultStatus gone = StatusOfFault(FaultKind::DeviceNotConnected);
    result.status = gone.status;
    result.usbdStatus = gone.usbdStatus;
    return result;
  }
  switch (work.function) {
    case plat::kUrbFunctionGetDescriptorFromDevice:
      return ServiceDescriptor(work);
    case plat::kUrbFunctionSelectConfiguration:
      return ServiceSelectConfiguration(work);
    // Decode rejects the functions it does not know, so what arrives here is a bulk or interrupt
    // transfer.
    default:
      return ServiceBulk(work);
  }
}

UsbBus::ServiceResult UsbBus::ServiceDescriptor(UrbWork& work) {
  ServiceResult result;
  const auto* request = static_cast<const plat::UrbControlDescriptorRequest*>(work.urb);
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard model(modelMutex_);
    bytes = emu::DescriptorAnswer(model_, request->DescriptorType, request->Index);
    result.events = model_.Describe();
  }
  if (bytes.empty()) {
    // The device has no such descriptor: it stalls the request.
    result.status = plat::kStatusUnsuccessful;
    result.usbdStatus = plat::kUsbdStatusStallPid;
    return result;
  }
  result.actual = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), work.record.requested));
  if (result.actual != 0) std::memcpy(work.buffer, bytes.data(), result.actual);
  return result;
}

UsbBus::ServiceResult UsbBus::ServiceSelectConfiguration(UrbWork& work) {
  ServiceResult result;
  const auto invalid = [&result] {
    result.status = plat::kStatusInvalidParameter;
    result.usbdStatus = plat::kUsbdStatusInvalidParameter;
    return result;
  };
  auto* request = static_cast<plat::UrbSelectConfiguration*>(work.urb);
  if (request->ConfigurationDescriptor == nullptr) {
    std::lock_guard lock(mutex_);
    pipes_.clear();
    configuration_.reset();
    ++pipeGeneration_;
    return result;
  }

  // The caller's descriptor must be one the device gave.
  std::optional<ConfigurationDescription> parsed;
  {
    std::lock_guard model(modelMutex_);
    parsed = emu::SelectedConfiguration(model_, request->ConfigurationDescriptor);
    result.events = model_.Describe();
  }
  if (!parsed) return invalid();

  std::uint32_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = pipeGeneration_ + 1;
  }
  // Walk the interface records that follow the header, each Length bytes.
  std::map<std::uintptr_t, PipeEntry> pipes;
  const std::size_t urbLength = request->Hdr.Length;
  auto* base = reinterpret_cast<std::uint8_t*>(request);
  std::size_t interfaceIndex = 0;
  for (std::size_t offset = offsetof(plat::UrbSelectConfiguration, Interface);
       offset + offsetof(plat::UsbInterfaceInformation, Pipes) <= urbLength; ++interfaceIndex) {
    auto* info = reinterpret_cast<plat::UsbInterfaceInformation*>(base + offset);
    if (info->Length < offsetof(plat::UsbInterfaceInformation, Pipes) || info->Length > urbLength - offset) {
      return invalid();
    }
    const InterfaceDescription* found = emu::FindInterface(*parsed, info->InterfaceNumber, info->AlternateSetting);
    if (found == nullptr) return invalid();
    const std::size_t capacity =
        (info->Length - offsetof(plat::UsbInterfaceInformation, Pipes)) / sizeof(plat::UsbPipeInformation);
    if (found->endpoints.size() > capacity) return invalid();

    info->Class = found->interfaceClass;
    info->SubClass = found->interfaceSubClass;
    info->Protocol = found->interfaceProtocol;
    info->InterfaceHandle =
        reinterpret_cast<void*>(MakeHandle(kInterfaceHandleTag, generation, interfaceIndex, found->number));
    info->NumberOfPipes = static_cast<std::uint32_t>(found->endpoints.size());
    for (std::size_t p = 0; p < found->endpoints.size(); ++p) {
      const EndpointDescription& endpoint = found->endpoints[p];
      plat::UsbPipeInformation& pipe = info->Pipes[p];
      pipe.MaximumPacketSize = emu::PipeMaxPacketSize(endpoint);
      pipe.EndpointAddress = endpoint.address;
      pipe.Interval = endpoint.interval;
      const std::uint8_t type = emu::PipeType(endpoint);
      pipe.PipeType = static_cast<plat::UsbPipeType>(type);
      const std::uintptr_t handle = MakeHandle(kPipeHandleTag, generation, interfaceIndex, endpoint.address);
      pipe.PipeHandle = reinterpret_cast<void*>(handle);
      pipes[handle] = PipeEntry{endpoint.address, type};
    }
    offset += info->Length;
  }
  request->ConfigurationHandle =
      reinterpret_cast<void*>(MakeHandle(kConfigurationHandleTag, generation, 0, parsed->value));
  std::lock_guard lock(mutex_);
  pipes_ = std::move(pipes);
  pipeGeneration_ = generation;
  configuration_ = parsed->value;
  return result;
}

UsbBus::ServiceResult UsbBus::ServiceBulk(UrbWork& work) {
  ServiceResult result;
  const TransferRecord& record = work.record;
  std::uint32_t limit = record.requested;
  if (work.fault) {
    const FaultKind kind = work.fault->kind;
    const FaultStatus failure = StatusOfFault(kind);
    // These two faults let part of the data through, so the transfer still runs with a lower
    // limit. The other kinds fail before the model is called.
    if (kind == FaultKind::ShortTransfer || kind == FaultKind::Unplug) {
      limit = std::min(limit, work.fault->length);
    } else {
      result.status = failure.status;
      result.usbdStatus = failure.usbdStatus;
      return result;
    }
  }

  TransferOutcome outcome{TransferOutcome::Ok, 0};
  // An IN transfer with no room is answered here as zero bytes received. A zero-length OUT still
  // goes to the model, since on USB an empty packet is a real transfer the device can observe.
  if (limit != 0 || record.direction == TransferDirection::Out) {
    std::lock_guard model(modelMutex_);
    outcome = record.direction == TransferDirection::Out ? model_.BulkOut(record.endpoint, work.buffer, limit)
                                                         : model_.BulkIn(record.endpoint, work.buffer, limit);
    result.events = model_.Describe();
  }
  // Tested before the outcome is examined, so a NAK or stall from the model cannot hide the
  // unplug. Neither adds to the count.
  if (work.fault && work.fault->kind == FaultKind::Unplug) {
    // The cable came out during the transfer: what got through is counted.
    const FaultStatus gone = StatusOfFault(FaultKind::Unplug);
    result.status = gone.status;
    result.usbdStatus = gone.usbdStatus;
    result.actual = outcome.kind == TransferOutcome::Ok ? static_cast<std::uint32_t>(std::min<std::size_t>(outcome.length, limit)) : 0;
    result.unplug = true;
    return result;
  }
  switch (outcome.kind) {
    case TransferOutcome::NoData:
      result.nak = true;
      return result;
    case TransferOutcome::Stall:
      result.status = plat::kStatusUnsuccessful;
      result.usbdStatus = plat::kUsbdStatusStallPid;
      return result;
    case TransferOutcome::Ok:
      break;
  }
  // The model's count is clamped to the limit, so a model that reports more than it was offered
  // cannot inflate the length.
  result.actual = static_cast<std::uint32_t>(std::min<std::size_t>(outcome.length, limit));
  // If 512 bytes were requested and 64 arrived, the URB fails with a short-transfer error unless
  // the caller allowed it, but actual is still 64. A shortened OUT is not treated as an error
  // here.
  if (record.direction == TransferDirection::In && result.actual < record.requested && !work.shortOk) {
    result.status = plat::kStatusUnsuccessful;
    result.usbdStatus = plat::kUsbdStatusErrorShortTransfer;
  }
  return result;
}

// Stores the outcome in the caller's URB. TransferBufferLength changes from the requested size to
// the size moved, so the request must be read from work.record afterwards.
void UsbBus::WriteUrbResult(UrbWork& work, const ServiceResult& result) {
  if (work.urb == nullptr) return;
  auto* header = static_cast<plat::UrbHeader*>(work.urb);
  header->Status = result.usbdStatus;
  // Lengths are written back only into URBs big enough to hold them.
  switch (work.function) {
    case plat::kUrbFunctionGetDescriptorFromDevice:
      if (header->Length >= sizeof(plat::UrbControlDescriptorRequest)) {
        static_cast<plat::UrbControlDescriptorRequest*>(work.urb)->TransferBufferLength = result.actual;
      }
      break;
    case plat::kUrbFunctionBulkOrInterruptTransfer:
      if (header->Length >= sizeof(plat::UrbBulkOrInterruptTransfer)) {
        static_cast<plat::UrbBulkOrInterruptTransfer*>(work.urb)->TransferBufferLength = result.actual;
      }
      break;
    default:
      break;
  }
}

}  // namespace sim
