// Register accesses handed to the update worker while it runs, so that they
// do not interleave with its pixel traffic. When the worker is gone, or does
// not take the request in time, the access falls back to the caller; a
// request the worker took is the worker's to make (its passes are bounded
// by the transfer time limits, and its stop sequence releases what it
// still owes).
#pragma once
#include <cstdint>

#include "device/device_extension.h"
#include "platform/sync.h"
#include "transport/bulk_transfer.h"

namespace usbdisp {

enum class RegisterAccessKind : std::uint8_t { Read, Write };

// What became of a handed-over access.
enum class HandOver : std::uint8_t {
  Done,      // the worker carried it out
  Failed,    // the worker tried and the transfer failed
  NotTaken,  // the caller must make the access itself
};

// The accesses the worker has taken and still owes; they stay noted across
// passes until carried out.
struct NotedRegisterAccess {
  bool Read;
  bool Write;
};

// How long a requester waits at most for the slot and for the worker: room
// for a transfer in progress plus the register read's command and reply.
constexpr std::int64_t kRegisterHandOverDeadline100ns = 3 * kTransferTimeout100ns;
// How often a waiting requester looks whether the worker is still there.
constexpr std::int64_t kRegisterHandOverSlice100ns = 50 * plat::kHundredNsPerMillisecond;
constexpr std::uint32_t kRegisterSlotPollMicroseconds = 2000;

// True while a worker runs that can serve a handed-over access.
bool WorkerServesRegisters(const DeviceExtension* extension);

// Hands one access to the worker and waits for it. Done: carried out (for a
// read, *value holds the byte it read). Failed: the worker's transfer
// failed. NotTaken: the caller must make the access itself (no worker, the
// worker ended or the device stopped working before taking it, or the
// deadline passed before it took it). A request the worker has taken is
// waited for until the worker has carried it out, so every access is made
// exactly once.
HandOver HandRegisterAccessToWorker(DeviceExtension* extension, RegisterAccessKind kind, std::uint16_t address,
                                    std::uint8_t* value);

// The worker's side. Takes the pending flags; the caller holds
// WorkerRequestLock.
void TakeRegisterRequests(DeviceExtension* extension, NotedRegisterAccess* noted);
// Carries out what is noted (a read first) and releases the requester.
void ServeRegisterRequests(DeviceExtension* extension, NotedRegisterAccess* noted);

}  // namespace usbdisp
