// IRP life cycle, passing requests down (CallDriver with the pending-protocol
// check) and cancellation.
#include <mutex>
#include <unordered_set>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/irp_object.h"
#include "platform/host/objects.h"

namespace plat::host::internal {
namespace {

// Holds the addresses of live IRPs, so a pointer can be checked without reading the memory behind
// it. An IRP leaves the set when it is released, even if its memory must last until a running
// CallDriver returns. Where both locks are needed, this one is taken before the IRP's own.
struct IrpRegistry {
  std::mutex lock;
  std::unordered_set<const Irp*> live;
};

IrpRegistry& Registry() {
  static IrpRegistry registry;
  return registry;
}

// Call it with the IRP's lock released, since that mutex is destroyed along with the IRP.
void Destroy(Irp* irp) {
  irp->magic = 0;
  delete irp;
}

}  // namespace

// The current index starts one past the last location and CallDriver decrements it before use.
// With three locations the calls use 2, 1 and 0, and a fourth nested call is a fault. Returns null
// on an injected failure, before anything is allocated.
Irp* NewIrp(std::uint8_t stackSize, IrpKind kind) {
  if (ShouldFailObjectAllocation(kIrpTag)) return nullptr;
  auto* irp = new Irp;
  irp->kind = kind;
  irp->stackCount = stackSize;
  irp->current = stackSize;
  irp->locations.resize(stackSize);
  irp->checks.resize(stackSize);
  IrpRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  registry.live.insert(irp);
  return irp;
}

// Looks up the pointer value alone, so null, freed and stray pointers can be passed. The verifier
// is called after the lock is dropped, because its handler may return or call back into the host.
bool CheckIrp(const Irp* irp, const char* operation) {
  bool live = false;
  {
    IrpRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    live = irp != nullptr && registry.live.count(irp) != 0;
  }
  if (!live) VerifierFail(std::string(operation) + ": not a live IRP " + PointerText(irp) + " (freed, or never allocated)");
  return live;
}

// Decides under the locks and acts after they are released, both for reporting and for deletion.
void ReleaseIrp(Irp* irp, const char* operation) {
  enum class Outcome { Freed, Unknown, OwnedBelow };
  Outcome outcome = Outcome::Unknown;
  bool destroy = false;
  {
    IrpRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    if (irp != nullptr && registry.live.count(irp) != 0) {
      std::lock_guard irpGuard(irp->lock);
      // An index below the count means the request was passed down and has not come all the way
      // back. An IRP that was never sent has the two equal and can be freed.
      if (irp->current < irp->stackCount) {
        outcome = Outcome::OwnedBelow;  // left allocated: the lower driver still uses it
      } else {
        outcome = Outcome::Freed;
        registry.live.erase(irp);
        irp->released = true;
        // A request can be completed and freed while the CallDriver that sent it is still running.
        // The memory then stays until EndCallFrame ends the last such call.
        destroy = irp->activeCalls == 0;
      }
    }
  }
  switch (outcome) {
    case Outcome::Freed:
      if (destroy) Destroy(irp);
      break;
    case Outcome::OwnedBelow:
      VerifierFail(std::string(operation) +
                   ": IRP freed while a lower driver owns it (passed down with CallDriver, not completed back)");
      break;
    case Outcome::Unknown:
      VerifierFail(std::string(operation) + ": double free or free of an unknown IRP " + PointerText(irp));
      break;
  }
}

std::size_t LiveIrpCount() {
  IrpRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  return registry.live.size();
}

// Ends a CallDriver frame; deletes the IRP when it was freed meanwhile.
void EndCallFrame(Irp* irp) {
  bool destroy = false;
  {
    std::lock_guard guard(irp->lock);
    --irp->activeCalls;
    // The count and the released flag are changed and tested under the same lock as in ReleaseIrp,
    // so exactly one of the two functions sees both conditions met and deletes the IRP.
    destroy = irp->released && irp->activeCalls == 0;
  }
  if (destroy) Destroy(irp);
}

}  // namespace plat::host::internal

namespace plat {

using host::internal::IrpState;

Irp* AllocateIrp(std::uint8_t stackSize) { return host::internal::NewIrp(stackSize, host::internal::IrpKind::Allocated); }

void FreeIrp(Irp* irp) {
  if (irp != nullptr && irp->magic == host::internal::kIrpMagic && irp->kind == host::internal::IrpKind::SubmitUrb) {
    host::VerifierFail("FreeIrp: an IRP from BuildSubmitUrbRequest is freed by the system at its completion");
    return;
  }
  host::internal::ReleaseIrp(irp, "FreeIrp");
}

// Claims the next stack location under the IRP's lock, runs the dispatch routine without it, then
// checks what the routine left behind. Dispatch routines may call this again for the same IRP, so
// calls nest.
NtStatus CallDriver(DeviceObject* device, Irp* irp) {
  host::internal::CheckCaller("CallDriver", Irql::Dispatch);
  if (device == nullptr || device->magic != host::internal::kDeviceMagic) {
    host::VerifierFail("CallDriver: not a device object " + host::internal::PointerText(device));
    return kStatusInvalidParameter;
  }
  if (!host::internal::CheckIrp(irp, "CallDriver")) return kStatusInvalidParameter;
  int location = 0;
  std::uint64_t generation = 0;
  std::uint8_t major = 0;
  std::string fault;
  {
    std::lock_guard guard(irp->lock);
    if (irp->state == IrpState::Done) {
      fault = "CallDriver: the IRP has already been completed";
    } else if (irp->current <= 0) {
      fault = "CallDriver: no stack location left in the IRP for the device (stack too small)";
    } else {
      location = --irp->current;
      host::internal::StackLocation& next = irp->locations[static_cast<std::size_t>(location)];
      next.device = device;
      major = next.major;
      // Numbers this use of the location. The same location can be used again if the request is
      // resent, and the check after dispatch must not mistake that later use for this one.
      generation = ++irp->nextGeneration;
      host::internal::LocationCheck& check = irp->checks[static_cast<std::size_t>(location)];
      check.generation = generation;
      check.returnedPending = false;
      irp->state = IrpState::Owned;
      ++irp->touches;
      // Keeps the IRP's memory in place through the dispatch routine, which may complete and free
      // the request; the code after it still reads the IRP.
      ++irp->activeCalls;
    }
  }
  if (!fault.empty()) {
    host::VerifierFail(fault);
    return kStatusInvalidParameter;
  }

  const Irql before = CurrentIrql();
  const int mutexesBefore = host::internal::HeldMutexes();
  const NtStatus status = host::internal::DispatchFor(device, major)(device, irp);
  if (CurrentIrql() != before) {
    fault = "CallDriver: dispatch routine for major function " + host::internal::Hex(major) +
            " returned at another IRQL than it was called at";
  } else if (host::internal::HeldMutexes() != mutexesBefore) {
    fault = "CallDriver: dispatch routine for major function " + host::internal::Hex(major) +
            " returned holding a mutex it took";
  }
  // Completion may already have passed this location, on this or another thread. If so, the
  // pending mark recorded at that moment is judged now; if not, the pending return is noted for
  // completion to judge. If the location has been reused meanwhile and this use was not the last
  // one passed, nothing is checked.
  if (status == kStatusPending) {
    std::lock_guard guard(irp->lock);
    host::internal::LocationCheck& check = irp->checks[static_cast<std::size_t>(location)];
    const bool passed = check.passedGeneration == generation;
    if (passed && !check.markedAtPass) {
      fault = "CallDriver: dispatch routine for major function " + host::internal::Hex(major) +
              " returned STATUS_PENDING without marking the IRP pending";
    } else if (!passed && check.generation == generation) {
      check.returnedPending = true;  // checked when completion passes the location
    }
  }
  // The IRP may be gone after this line. The fault text is a separate string, so it can still be
  // reported.
  host::internal::EndCallFrame(irp);
  if (!fault.empty()) host::VerifierFail(fault);
  return status;
}

// The cancel flag is set even when no handler is present, which makes a later SetCancelHandler
// refuse. The result tells whether a handler ran.
bool CancelIrp(Irp* irp) {
  if (!host::internal::CheckIrp(irp, "CancelIrp")) return false;
  std::function<void(Irp*)> handler;
  {
    std::lock_guard guard(irp->lock);
    irp->cancel = true;
    // Taking the handler out under the lock means that of CancelIrp and ClearCancelHandler just
    // one gets it. It is run after unlocking, so it can use functions that lock the same IRP.
    handler = std::move(irp->cancelHandler);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    irp->cancelHandler = nullptr;
  }
  if (!handler) return false;
  handler(irp);
  return true;
}

}  // namespace plat

namespace plat::host {

bool SetCancelHandler(Irp* irp, std::function<void(Irp*)> handler) {
  if (!internal::CheckIrp(irp, "SetCancelHandler")) return false;
  std::lock_guard guard(irp->lock);
  // Testing the flag and storing the handler under one lock leaves no gap: a cancellation either
  // finds the handler or is noticed here.
  if (irp->cancel) return false;  // already cancelled: the holder completes it
  irp->cancelHandler = std::move(handler);
  return true;
}

// False also results when no handler was set, so the answer is meaningful to a holder that had set
// one.
bool ClearCancelHandler(Irp* irp) {
  if (!internal::CheckIrp(irp, "ClearCancelHandler")) return false;
  std::lock_guard guard(irp->lock);
  const bool had = static_cast<bool>(irp->cancelHandler);
  irp->cancelHandler = nullptr;
  return had;
}

// Checks the mark inside the IRP instead of the live set, so it reads the memory and the pointer
// must still refer to an existing object. It can therefore also answer for a released IRP that a
// running CallDriver keeps in memory.
bool IrpCancelled(const Irp* irp) {
  if (irp == nullptr || irp->magic != internal::kIrpMagic) {
    VerifierFail("IrpCancelled: not an IRP " + internal::PointerText(irp));
    return false;
  }
  std::lock_guard guard(const_cast<Irp*>(irp)->lock);
  return irp->cancel;
}

}  // namespace plat::host
