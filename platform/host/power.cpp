// Power requests: passing them down, counting StartNextPowerIrp, and handing
// the driver's own power requests to the simulated power manager.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/irp_object.h"
#include "platform/power.h"

namespace plat::host {
namespace {

// Checks and forwards power IRPs, counts StartNextPowerIrp calls, and passes the driver's own
// power requests to an installed sink. The mutex guards only the sink; the counter is a separate
// atomic. RequestPowerIrp wraps the driver's routine in a completion callback and gives it to the
// sink, so a sink has to be set first, or the request fails with kStatusUnsuccessful.
struct PowerState {
  std::mutex lock;
  std::function<NtStatus(PowerIrpRequest)> sink;
};

PowerState& State() {
  static PowerState state;
  return state;
}

std::atomic<std::uint64_t> gStartNextCount{0};

}  // namespace

void SetPowerIrpSink(std::function<NtStatus(PowerIrpRequest)> sink) {
  PowerState& state = State();
  std::lock_guard guard(state.lock);
  state.sink = std::move(sink);
}

std::uint64_t StartNextPowerIrpCount() { return gStartNextCount.load(); }

namespace internal {
void ResetPower() {
  SetPowerIrpSink(nullptr);
  gStartNextCount.store(0);
}
}  // namespace internal

}  // namespace plat::host

namespace plat {

NtStatus CallPowerDriver(DeviceObject* device, Irp* irp) {
  // The next location is at index current - 1, so current = 2 looks at locations[1]. The earlier
  // conditions keep that index in range; an IRP that fails them goes on to CallDriver without a
  // report from here.
  if (irp != nullptr && irp->magic == host::internal::kIrpMagic && irp->current > 0 &&
      irp->current <= irp->stackCount &&
      irp->locations[static_cast<std::size_t>(irp->current - 1)].major != kIrpMjPower) {
    host::VerifierFail("CallPowerDriver: the next stack location is not a power request");
  }
  return CallDriver(device, irp);
}

void StartNextPowerIrp(Irp* irp) {
  if (irp == nullptr || irp->magic != host::internal::kIrpMagic) {
    host::VerifierFail("StartNextPowerIrp: not an IRP " + host::internal::PointerText(irp));
    return;
  }
  host::gStartNextCount.fetch_add(1);
}

NtStatus RequestPowerIrp(DeviceObject* physicalDevice, std::uint8_t minorFunction, std::uint32_t devicePowerState,
                         PowerCompletionRoutine routine, void* context) {
  std::function<NtStatus(host::PowerIrpRequest)> sink;
  {
    host::PowerState& state = host::State();
    std::lock_guard guard(state.lock);
    // Copied so that the sink runs without the lock and may itself call SetPowerIrpSink or
    // RequestPowerIrp.
    sink = state.sink;
  }
  if (!sink) return kStatusUnsuccessful;
  // The sink may call `complete` from any thread, once.
  auto completed = std::make_shared<std::atomic<bool>>(false);
  host::PowerIrpRequest request{
      physicalDevice, minorFunction, devicePowerState,
      [physicalDevice, minorFunction, devicePowerState, routine, context, completed](NtStatus status) {
        // The flag is shared by all copies of this callback. exchange returns false to exactly one
        // caller, so the routine cannot run twice even when two threads complete at once.
        if (completed->exchange(true)) {
          host::VerifierFail("RequestPowerIrp: the power request was completed twice");
          return;
        }
        // Lives only for this call, so the routine must not keep the pointer to it.
        IoStatusBlock ioStatus{};
        ioStatus.Status = status;
        ioStatus.Information = 0;
        // Windows may call it at dispatch level; here it always is.
        if (routine == nullptr) return;
        const Irql previous = host::RaiseIrql(Irql::Dispatch);
        routine(physicalDevice, minorFunction, devicePowerState, context, &ioStatus);
        host::LowerIrql(previous);
      }};
  return sink(std::move(request));
}

}  // namespace plat
