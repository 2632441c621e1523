// A device stack of test devices whose dispatch behaviour each test sets,
// plus a recording completion routine.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/io.h"
#include "tests/platform/host_fixture.h"

namespace plat::test {

using Behaviour = std::function<NtStatus(DeviceObject*, Irp*)>;

// One call of a recording completion routine.
struct RoutineCall {
  std::string name;
  DeviceObject* device;
  NtStatus status;
  bool pendingReturned;
};

// Context of RecordingRoutine: what to log and what to return.
struct RoutineSpec {
  std::string name;
  NtStatus result = kStatusSuccess;
  bool propagatePending = true;  // the usual "if pending returned, mark pending"
  std::vector<RoutineCall>* log = nullptr;
  std::mutex* logLock = nullptr;
};

inline NtStatus RecordingRoutine(DeviceObject* device, Irp* irp, void* context) {
  auto* params = static_cast<RoutineSpec*>(context);
  {
    std::lock_guard guard(*params->logLock);
    params->log->push_back({params->name, device, IrpStatus(irp), IrpPendingReturned(irp)});
  }
  if (params->result != kStatusMoreProcessingRequired && params->propagatePending && IrpPendingReturned(irp)) {
    MarkIrpPending(irp);
  }
  return params->result;
}

class StackTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    driver_ = host::CreateDriverObject("stack-test");
    for (std::uint8_t major = 0; major <= kIrpMjMaximum; ++major) SetDispatchRoutine(driver_, major, &Dispatch);
  }

  void TearDown() override {
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it) {
      if (DeviceObject* lower = host::LowerDeviceOf(*it)) DetachDevice(lower);
      DeleteDevice(*it);
    }
    devices_.clear();
    {
      std::lock_guard guard(BehaviourLock());
      Behaviours().clear();
    }
    host::DeleteDriverObject(driver_);
    HostTest::TearDown();
  }

  // Creates a device, attached on top of `below` when given.
  DeviceObject* AddDevice(DeviceObject* below = nullptr, DeviceAccess access = DeviceAccess::Everyone) {
    DeviceObject* device = nullptr;
    EXPECT_EQ(CreateDevice(driver_, 64, kFileDeviceUnknown, 0, false, access, &device), kStatusSuccess);
    if (below != nullptr) AttachDeviceToDeviceStack(device, below);
    devices_.push_back(device);
    return device;
  }

  static void SetBehaviour(DeviceObject* device, Behaviour behaviour) {
    std::lock_guard guard(BehaviourLock());
    Behaviours()[device] = std::move(behaviour);
  }

  // Completes with the status at once.
  static Behaviour CompleteWith(NtStatus status, std::uintptr_t information = 0) {
    return [status, information](DeviceObject*, Irp* irp) {
      SetIrpStatus(irp, status);
      SetIrpInformation(irp, information);
      CompleteRequest(irp);
      return status;
    };
  }

  // Copies its location down, installs the routine and passes the request on.
  static Behaviour ForwardWithRoutine(DeviceObject* lower, RoutineSpec* params, bool onSuccess = true,
                                      bool onError = true, bool onCancel = true) {
    return [=](DeviceObject*, Irp* irp) {
      CopyCurrentStackLocationToNext(irp);
      SetCompletionRoutine(irp, &RecordingRoutine, params, onSuccess, onError, onCancel);
      return CallDriver(lower, irp);
    };
  }

  static Behaviour SkipTo(DeviceObject* lower) {
    return [=](DeviceObject*, Irp* irp) {
      SkipCurrentStackLocation(irp);
      return CallDriver(lower, irp);
    };
  }

  RoutineSpec MakeRoutine(const std::string& name, NtStatus result = kStatusSuccess) {
    RoutineSpec params;
    params.name = name;
    params.result = result;
    params.log = &calls_;
    params.logLock = &callsLock_;
    return params;
  }

  std::vector<RoutineCall> Calls() {
    std::lock_guard guard(callsLock_);
    return calls_;
  }

  Irp* Request(DeviceObject* target, std::uint8_t major = kIrpMjDeviceControl, std::uint32_t ioControlCode = 0) {
    host::RequestSpec params;
    params.majorFunction = major;
    params.ioControlCode = ioControlCode;
    return host::BuildRequest(target, params);
  }

  DriverObject* driver_ = nullptr;

 private:
  static NtStatus Dispatch(DeviceObject* device, Irp* irp) {
    Behaviour behaviour;
    {
      std::lock_guard guard(BehaviourLock());
      auto it = Behaviours().find(device);
      if (it != Behaviours().end()) behaviour = it->second;
    }
    if (!behaviour) return CompleteWith(kStatusInvalidDeviceRequest)(device, irp);
    return behaviour(device, irp);
  }
  static std::map<DeviceObject*, Behaviour>& Behaviours() {
    static std::map<DeviceObject*, Behaviour> behaviours;
    return behaviours;
  }
  static std::mutex& BehaviourLock() {
    static std::mutex lock;
    return lock;
  }

  std::vector<DeviceObject*> devices_;
  std::vector<RoutineCall> calls_;
  std::mutex callsLock_;
};

// A platform time that is long in platform terms and short in real terms
// once a test has set a large clock scale.
constexpr std::int64_t kTestDeadline = 10 * kHundredNsPerSecond;

}  // namespace plat::test
