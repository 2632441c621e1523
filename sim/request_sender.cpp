/*
 * Sends a request and lets its sender and its completion routine agree on who frees it. Both share
 * a heap-allocated State, whose completed and abandoned flags are set under its mutex. If
 * completion comes first, Wait or the destructor releases everything; if the sender gives up
 * first, OnComplete does. A request that could not be built has no State and carries a ready-made
 * result instead.
 */
#include "sim/request_sender.h"

#include "platform/power.h"

namespace sim {

struct InFlightRequest::State {
  std::mutex mutex;
  std::condition_variable done;
  bool completed = false;
  bool abandoned = false;
  plat::Irp* irp = nullptr;
  RequestResult result;
  RequestResources resources;
};

std::unique_ptr<InFlightRequest> SendRequest(plat::DeviceObject* target, const plat::host::RequestSpec& params,
                                             bool power, RequestResources resources) {
  plat::Irp* irp = plat::host::BuildRequest(target, params);
  if (irp == nullptr) {
    // No request could be had: nothing was sent.
    if (resources.mdl != nullptr) {
      if (resources.mdlLocked) plat::UnlockPages(resources.mdl);
      plat::FreeMdl(resources.mdl);
    }
    RequestResult refused;
    refused.completed = true;
    refused.status = plat::kStatusInsufficientResources;
    std::unique_ptr<InFlightRequest> request(new InFlightRequest(refused));
    request->dispatchStatus_ = refused.status;
    return request;
  }
  auto* state = new InFlightRequest::State;
  state->resources = std::move(resources);
  state->irp = irp;
  std::unique_ptr<InFlightRequest> request(new InFlightRequest(state));
  // The originator's routine keeps the request so that it is freed here, not
  // by the completion.
  plat::SetCompletionRoutine(state->irp, &InFlightRequest::OnComplete, state, true, true, true);
  // The completion may run inside this call, so the State is filled in beforehand. It cannot be
  // freed yet, as the request object still holds it and has not abandoned it.
  request->dispatchStatus_ = power ? plat::CallPowerDriver(target, state->irp) : plat::CallDriver(target, state->irp);
  return request;
}

RequestResult SendAndWait(plat::DeviceObject* target, const plat::host::RequestSpec& params, bool power,
                          Deadline deadline, RequestResources resources) {
  return SendRequest(target, params, power, std::move(resources))->Wait(deadline);
}

plat::NtStatus InFlightRequest::OnComplete(plat::DeviceObject*, plat::Irp* irp, void* context) {
  auto* state = static_cast<State*>(context);
  bool abandoned;
  {
    std::lock_guard lock(state->mutex);
    state->result.completed = true;
    state->result.status = plat::IrpStatus(irp);
    state->result.information = plat::IrpInformation(irp);
    state->completed = true;
    abandoned = state->abandoned;
    // Notified under the lock: once it is released, the waiter may delete the State together with
    // this condition variable.
    if (!abandoned) state->done.notify_all();
  }
  if (abandoned) Release(state, false);  // nobody waits for the output any more
  return plat::kStatusMoreProcessingRequired;
}

void InFlightRequest::Release(State* state, bool finish) {
  RequestResources& resources = state->resources;
  // Runs first, while the buffers and the MDL still exist. It is skipped for abandoned requests,
  // whose caller has already moved on.
  if (finish && resources.finish) resources.finish(state->result, resources);
  if (resources.mdl != nullptr) {
    if (resources.mdlLocked) plat::UnlockPages(resources.mdl);
    plat::FreeMdl(resources.mdl);
  }
  plat::FreeIrp(state->irp);
  delete state;
}

bool InFlightRequest::Completed() const {
  if (state_ == nullptr) return true;
  std::lock_guard lock(state_->mutex);
  return state_->completed;
}

// Meant to be called once: a second call on a sent request returns the default result, not
// completed and pending.
RequestResult InFlightRequest::Wait(Deadline deadline) {
  if (state_ == nullptr) return refused_;
  State* state = state_;
  {
    std::unique_lock lock(state->mutex);
    if (!state->done.wait_until(lock, deadline, [state] { return state->completed; })) {
      // Set under the same lock as the last check of completed, so the completion either was seen
      // here or will see this flag and do the release.
      state->abandoned = true;
      state_ = nullptr;
      RequestResult late;
      late.status = plat::kStatusTimeout;
      return late;
    }
  }
  state_ = nullptr;
  // Copied out because Release deletes the State.
  const RequestResult result = state->result;
  Release(state, true);
  return result;
}

bool InFlightRequest::Cancel() {
  if (state_ == nullptr) return false;
  {
    std::lock_guard lock(state_->mutex);
    // The lock is dropped before cancelling, since a cancel can complete the request on this
    // thread and OnComplete takes the same mutex.
    if (state_->completed) return false;
  }
  // The request cannot be freed before Wait, which runs on this object too.
  return plat::CancelIrp(state_->irp);
}

InFlightRequest::~InFlightRequest() {
  if (state_ == nullptr) return;
  bool release;
  {
    std::lock_guard lock(state_->mutex);
    release = state_->completed;
    state_->abandoned = !release;
  }
  // A completed request that was not waited for still runs finish here, so what finish refers to
  // must be alive at this point.
  if (release) Release(state_, true);
}

}  // namespace sim
