// Registry values through the kernel's key handles.
#include "platform/registry.h"

#include "platform/windows/kernel.h"

namespace plat {

// A kernel handle, so that the user process that happens to be current
// cannot use or close it.
NtStatus OpenKey(Handle* key, const UnicodeString* path, std::uint32_t access) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, windows::ToKernel(path), OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                             nullptr);
  HANDLE handle = nullptr;
  const NTSTATUS status = ZwOpenKey(&handle, access, &attributes);
  *key = NT_SUCCESS(status) ? handle : nullptr;
  return status;
}

// The kernel answers a buffer that holds the header but not the whole value
// with a buffer-overflow warning; the platform calls both cases too small.
// (::KeyValueFullInformation is the kernel's class code; plat has a record of
// that name.)
NtStatus QueryValueFull(Handle key, const UnicodeString* valueName, void* buffer, std::uint32_t length,
                        std::uint32_t* resultLength) {
  ULONG needed = 0;
  NTSTATUS status =
      ZwQueryValueKey(key, windows::ToKernel(valueName), ::KeyValueFullInformation, buffer, length, &needed);
  if (status == STATUS_BUFFER_OVERFLOW) status = STATUS_BUFFER_TOO_SMALL;
  if (resultLength != nullptr) *resultLength = needed;
  return status;
}

}  // namespace plat
