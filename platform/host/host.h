// What the simulated machine and the tests use beyond the driver's platform
// calls: the scaled clock, the verifier, pool accounting and fault injection,
// the registry's contents, driver and request creation, and records of what
// the driver asked the system to do. Nothing in the driver core includes it.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/io.h"
#include "platform/pool.h"
#include "platform/sync.h"
#include "platform/types.h"

namespace plat::host {

// ---- Clock: platform time runs `scale` times faster than real time, so a
// 10 s time-out with scale 1000 takes 10 ms. Waits, busy waits and tick
// counts all follow it.
void SetClockScale(double scale);
double ClockScale();
// Platform time since start, in 100 ns units.
std::int64_t Now100ns();

// ---- IRQL, for tests and the bus: raise and lower the calling thread's level.
Irql RaiseIrql(Irql level);
void LowerIrql(Irql previous);

// Runs `action` once, on the calling thread, just before that thread next
// acquires `lock`, so a test can stop a thread at a chosen point and run a
// whole other sequence (a removal) in between. Empty: disarms.
void BeforeNextAcquire(SpinLock* lock, std::function<void()> action);

// ---- Verifier. Each check names the fault; the default handler prints it and
// aborts. Tests may install a handler that records instead (and returns).
using VerifierHandler = std::function<void(const std::string& message)>;
void SetVerifierHandler(VerifierHandler handler);  // empty: back to the default
void VerifierFail(const std::string& message);

// ---- Pool accounting and fault injection.
struct PoolTagUsage {
  std::uint32_t tag;
  std::size_t blocks;
  std::size_t bytes;
};
std::vector<PoolTagUsage> PoolInUse();
std::size_t PoolBlocksInUse();
std::string TagText(std::uint32_t tag);
// Fails the next `count` allocations carrying `tag`. System objects have
// pseudo-tags that fail them the same way: "Irp " (AllocateIrp,
// BuildSubmitUrbRequest, BuildRequest), "Mdl " (AllocateMdl) and "Dev "
// (CreateDevice). Interface names come from pool with the tag "IfNm".
// Live IRPs and MDLs are reported by PoolInUse under "Irp " and "Mdl ".
void FailAllocationsWithTag(std::uint32_t tag, int count = 1);
// Fails the nth AllocatePool call from now (1 = the next one), whatever its
// tag; system objects are not counted.
void FailNthAllocation(int n);
// Whether the fault set by FailNthAllocation is still waiting for its
// allocation (false once it fired or was cleared).
bool NthAllocationFaultPending();
// Fresh blocks of at most `bytes` are filled with a pattern that shows reads
// of bytes never written; larger ones come as the C library gives them. A
// fuzzer that allocates megabytes per input sets a limit; ResetHost lifts it.
void SetFreshFillLimit(std::size_t bytes);
void ClearAllocationFaults();
// Stops through the verifier if any pool is still allocated, listing it by
// tag, size and count; `when` names the moment ("after removal").
void CheckNoPoolInUse(const std::string& when);

// ---- Registry: values under keys, set before the driver reads them.
void SetRegistryValue(const std::u16string& keyPath, const std::u16string& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data);
void DeleteRegistryValue(const std::u16string& keyPath, const std::u16string& name);
// Creates a key without values (OpenKey succeeds on it).
void CreateRegistryKey(const std::u16string& keyPath);
void ClearRegistry();

// ---- The kernel's WDM version answers (default: every version available).
// (6,0) answers version6 and (1,0x30) answers version130; any other version
// is available when it is at most the highest available one of 6.0, 1.30
// and the base 1.10.
void SetWdmVersionsAvailable(bool version6, bool version130);

// ---- Memory descriptor lists: the next ProbeAndLockPages fails (returns
// false, as when the probe raised an exception).
void FailNextProbeAndLock();
// Marks an unlocked MDL as describing non-paged memory: it needs no locking
// and its system address is its virtual address.
void BuildMdlForNonPagedPool(Mdl* mdl);
// The memory behind an MDL, as a device reaching it by its pages sees it.
std::uint8_t* MdlBytes(const Mdl* mdl);

// ---- Driver objects, and requests as the system builds them.
DriverObject* CreateDriverObject(const std::string& name);
void DeleteDriverObject(DriverObject* driver);
AddDeviceRoutine AddDeviceOf(const DriverObject* driver);
UnloadRoutine UnloadOf(const DriverObject* driver);
DispatchRoutine DispatchOf(const DriverObject* driver, std::uint8_t majorFunction);
DriverObject* DriverOf(const DeviceObject* device);
DeviceObject* LowerDeviceOf(const DeviceObject* device);  // what it is attached to
DeviceObject* TopDeviceOf(DeviceObject* device);         // the top of its stack
std::vector<DeviceObject*> DevicesOf(const DriverObject* driver);

// The identity of whoever opens a handle.
enum class Caller : std::uint8_t { System, Administrator, User };

// Parameters of the first stack location of a request the host builds.
struct RequestSpec {
  std::uint8_t majorFunction = 0;
  std::uint8_t minorFunction = 0;
  RequestorMode requestorMode = RequestorMode::Kernel;
  FileObject* fileObject = nullptr;
  std::uint32_t ioControlCode = 0;
  std::uint32_t inputLength = 0;
  std::uint32_t outputLength = 0;
  std::uint32_t writeLength = 0;
  void* systemBuffer = nullptr;
  Mdl* mdl = nullptr;
  void* argument1 = nullptr;
  PowerType powerType = PowerType::System;
  std::uint32_t powerState = 0;
  DeviceCapabilities* capabilities = nullptr;
};
// A request sized for the stack of `target`, with its first stack location
// filled from params; the status starts as STATUS_NOT_SUPPORTED as for a Plug
// and Play request from the system. It has as many locations as the stack
// above target is deep, so it may be sent to target or any device above it.
// Null when an injected fault fails the pseudo-tag "Irp ".
// The requester sends it with CallDriver (or SendAndWait), waits until it has
// been completed and then frees it with FreeIrp.
Irp* BuildRequest(DeviceObject* target, const RequestSpec& params);
// Whether completion of a request from BuildRequest has run off its top.
bool IrpCompleted(const Irp* irp);
// Waits (platform time) until a request from BuildRequest has completed;
// returns its final status, or kStatusTimeout (the request is then still in
// flight: cancel it or wait again before freeing it).
NtStatus WaitForRequest(Irp* irp, std::int64_t timeout100ns);
// CallDriver, then WaitForRequest.
NtStatus SendAndWait(DeviceObject* device, Irp* irp, std::int64_t timeout100ns);

// Opens a file object on a device as the I/O manager would: checks the
// device's access setting against the caller, then sends the create request.
// On success *file holds the file object (freed by CloseFile).
NtStatus OpenFile(DeviceObject* device, const std::u16string& name, Caller caller, FileObject** file);
NtStatus CloseFile(DeviceObject* device, FileObject* file);
// The device a handle was opened on (the top of its stack then); requests on
// the handle go there, also after that device was deleted.
DeviceObject* FileDevice(const FileObject* file);
FileObject* CreateFileObject(const std::u16string& name);
void DeleteFileObject(FileObject* file);

// Power requests that the driver asked for with RequestPowerIrp are handed to
// this sink (the simulated power manager), which sends them down the stack
// and calls `complete` with the final status.
struct PowerIrpRequest {
  DeviceObject* physicalDevice;
  std::uint8_t minorFunction;
  std::uint32_t devicePowerState;
  std::function<void(NtStatus)> complete;
};
void SetPowerIrpSink(std::function<NtStatus(PowerIrpRequest)> sink);
// Number of StartNextPowerIrp calls so far.
std::uint64_t StartNextPowerIrpCount();

// ---- Cancellation, for drivers below this driver (the simulated bus) that
// hold requests. CancelIrp marks the request cancelled and runs the handler
// once, if one is set. ClearCancelHandler returns false when cancellation has
// already taken the handler (the holder must then let the handler complete
// the request). Completing a request that still has a handler is a fault.
// SetCancelHandler returns false, without keeping the handler, when the
// request was cancelled before: the holder must then complete it itself
// (with STATUS_CANCELLED).
bool SetCancelHandler(Irp* irp, std::function<void(Irp*)> handler);
bool ClearCancelHandler(Irp* irp);
bool IrpCancelled(const Irp* irp);

// ---- Records of what the driver asked for.
struct DeviceInterfaceRecord {
  std::u16string symbolicLink;
  Guid interfaceClass;
  DeviceObject* physicalDevice;
  bool enabled;
  bool registered;  // false once its name was freed
};
std::vector<DeviceInterfaceRecord> DeviceInterfaces();
struct TargetDeviceChangeRecord {
  DeviceObject* physicalDevice;
  Guid event;
  std::vector<std::uint8_t> data;
};
std::vector<TargetDeviceChangeRecord> TargetDeviceChanges();  // the most recent 10,000
// Called with every report after it is recorded, on the reporting thread;
// the simulated machine hands it on to the clients asynchronously. Empty:
// none.
using TargetDeviceChangeListener = std::function<void(const TargetDeviceChangeRecord& change)>;
void SetTargetDeviceChangeListener(TargetDeviceChangeListener listener);
// Makes every report fail with STATUS_UNSUCCESSFUL (nothing recorded) until
// cleared.
void SetTargetDeviceChangeFailure(bool fail);

// ---- Diagnostic output printed by the driver, one entry per call (the most
// recent 100,000 are kept).
struct DebugLine {
  std::uint32_t level;
  std::string text;
};
std::vector<DebugLine> DebugLog();
void ClearDebugLog();
void SetDebugEcho(bool echo);  // also print to standard error

// ---- Extended processor state (plat::ExtendedStateScope). The host saves
// nothing, but counts, so tests see that vector code ran inside a scope; it
// can fail saves and hide features, so the portable paths run too.
struct ExtendedStateCounts {
  std::uint64_t saves;     // scopes that saved (vector code allowed)
  std::uint64_t restores;  // scopes that restored
  std::uint64_t failed;    // saves failed on request
};
ExtendedStateCounts ExtendedStateCountsNow();
// Fails the next `count` saves: those scopes report no features.
void FailExtendedStateSaves(int count = 1);
// Reports only these of the processor's features (default: all of them).
void LimitVectorFeatures(std::uint32_t mask);

// ---- Threads created with CreateSystemThread that have not ended yet.
std::size_t LiveSystemThreads();
// The OS threads that run system threads, and how many of them are parked
// for the next creation (the most recently parked is used first).
struct ThreadCarrierCounts {
  std::size_t total;
  std::size_t parked;
};
ThreadCarrierCounts ThreadCarriersNow();

// Puts the whole host back to its start state between tests: registry,
// faults, records, logs, clock scale 1, handlers. Pool still in use is left
// for CheckNoPoolInUse to report.
void ResetHost();

}  // namespace plat::host
