// Sends a request built as the system builds it to a device and follows it
// to its completion, the way the I/O, Plug and Play and power managers do.
// The caller waits with a deadline; a request still running at the deadline
// is abandoned: it is freed whenever it completes.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/host.h"
#include "platform/io.h"

namespace sim {

using Deadline = std::chrono::steady_clock::time_point;

struct RequestResult {
  bool completed = false;  // false: still running at the deadline
  plat::NtStatus status = plat::kStatusPending;
  std::uintptr_t information = 0;
};

// What travels with a request and is released with it.
struct RequestResources {
  std::vector<std::uint8_t> systemBuffer;
  plat::Mdl* mdl = nullptr;
  bool mdlLocked = false;
  // Runs once the request has completed, before the release (copying
  // output back to the caller).
  std::function<void(const RequestResult&, RequestResources&)> finish;
};

class InFlightRequest {
 public:
  ~InFlightRequest();  // abandons the request if it has not completed
  InFlightRequest(const InFlightRequest&) = delete;
  InFlightRequest& operator=(const InFlightRequest&) = delete;

  // What the dispatch call returned (STATUS_PENDING when the request pended).
  plat::NtStatus DispatchStatus() const { return dispatchStatus_; }
  bool Completed() const;
  RequestResult Wait(Deadline deadline);
  // Cancels the request if it is still running; false if it has completed.
  bool Cancel();

 private:
  friend std::unique_ptr<InFlightRequest> SendRequest(plat::DeviceObject*, const plat::host::RequestSpec&, bool,
                                                      RequestResources);
  struct State;
  explicit InFlightRequest(State* state) : state_(state) {}
  explicit InFlightRequest(RequestResult refused) : state_(nullptr), refused_(refused) {}
  static plat::NtStatus OnComplete(plat::DeviceObject* device, plat::Irp* irp, void* context);
  static void Release(State* state, bool finish);

  State* state_;
  RequestResult refused_;  // the result when no request could be built
  plat::NtStatus dispatchStatus_ = plat::kStatusPending;
};

// Builds the request for `target` from params, sends it (through the power
// call for power requests) from the calling thread and returns at once.
std::unique_ptr<InFlightRequest> SendRequest(plat::DeviceObject* target, const plat::host::RequestSpec& params,
                                             bool power, RequestResources resources = {});

// Sends and waits.
RequestResult SendAndWait(plat::DeviceObject* target, const plat::host::RequestSpec& params, bool power,
                          Deadline deadline, RequestResources resources = {});

}  // namespace sim
