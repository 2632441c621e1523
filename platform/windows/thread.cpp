// System threads, their handles and the thread objects that are waited on.
#include "platform/thread.h"

#include "platform/windows/kernel.h"

namespace plat {

// The handle is a kernel handle: the thread may be created while a user
// process is current (an I/O control), and that process must not see it.
NtStatus CreateSystemThread(Handle* thread, ThreadRoutine routine, void* context) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE handle = nullptr;
  const NTSTATUS status =
      PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, &attributes, nullptr, nullptr, routine, context);
  *thread = NT_SUCCESS(status) ? handle : nullptr;
  return status;
}

// The object type makes the kernel check that the handle is a thread's.
NtStatus ReferenceThreadByHandle(Handle thread, ThreadObject** object) {
  PVOID referenced = nullptr;
  const NTSTATUS status = ObReferenceObjectByHandle(thread, SYNCHRONIZE, *PsThreadType, KernelMode, &referenced, nullptr);
  *object = NT_SUCCESS(status) ? static_cast<ThreadObject*>(referenced) : nullptr;
  return status;
}

void DereferenceObject(ThreadObject* object) { ObDereferenceObject(object); }

NtStatus CloseHandle(Handle handle) { return ZwClose(handle); }

// The thread ends here: PsTerminateSystemThread does not return.
void TerminateSystemThread(NtStatus exitStatus) { PsTerminateSystemThread(exitStatus); }

NtStatus WaitForThread(ThreadObject* thread, std::int64_t timeout100ns) {
  LARGE_INTEGER timeout;
  return windows::WaitResult(
      KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, windows::RelativeTimeout(timeout100ns, &timeout)));
}

}  // namespace plat
