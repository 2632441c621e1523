// System threads and the thread objects that can be waited on.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace plat {

struct ThreadObject;
using Handle = void*;
using ThreadRoutine = void (*)(void* context);

[[nodiscard]] NtStatus CreateSystemThread(Handle* thread, ThreadRoutine routine, void* context);
// Takes a reference on the thread object behind a handle.
[[nodiscard]] NtStatus ReferenceThreadByHandle(Handle thread, ThreadObject** object);
void DereferenceObject(ThreadObject* object);
[[nodiscard]] NtStatus CloseHandle(Handle handle);
// Called by a system thread as its last act, holding no lock; the routine
// returns right after. On the kernel the thread may end inside this call, so
// nothing after it runs and no destructor still pending may matter.
void TerminateSystemThread(NtStatus exitStatus);
// Signalled once the thread has ended; like the other waits, it may be
// called for its effect alone.
NtStatus WaitForThread(ThreadObject* thread, std::int64_t timeout100ns);

}  // namespace plat
