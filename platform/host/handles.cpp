// The handle table shared by thread and registry key handles. Handle values
// are never reused, so a stale handle is always recognised.
#include <map>
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/thread.h"

namespace plat::host::internal {
namespace {

// The kind records what the untyped object pointer refers to, and so which release routine fits
// it.
struct Entry {
  HandleKind kind;
  void* object;
};

struct HandleTable {
  std::mutex lock;
  std::map<std::uintptr_t, Entry> entries;
  std::uintptr_t next = 0x104;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

constexpr std::uintptr_t kHandleStep = 4;  // handles are multiples of four, as the kernel's

}  // namespace

// Values run 0x104, 0x108, 0x10C and so on; next only moves forward, even after a removal.
Handle AddHandle(HandleKind kind, void* object) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  const std::uintptr_t value = table.next;
  table.next += kHandleStep;
  table.entries.emplace(value, Entry{kind, object});
  return reinterpret_cast<Handle>(value);
}

// A live handle of the wrong kind gives null just like an unknown one. The table lock does not
// protect the object after the return.
void* LookupHandle(Handle handle, HandleKind kind) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.entries.end() || it->second.kind != kind) return nullptr;
  return it->second.object;
}

// Finding and erasing under one lock lets only one of two racing closes obtain the object. On
// false the outputs are left untouched.
bool RemoveHandle(Handle handle, HandleKind* kind, void** object) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.entries.end()) return false;
  *kind = it->second.kind;
  *object = it->second.object;
  table.entries.erase(it);
  return true;
}

}  // namespace plat::host::internal

namespace plat {

NtStatus CloseHandle(Handle handle) {
  host::internal::CheckCaller("CloseHandle", Irql::Passive);
  host::internal::HandleKind kind{};
  void* object = nullptr;
  if (!host::internal::RemoveHandle(handle, &kind, &object)) {
    host::VerifierFail("CloseHandle: unknown handle " + host::internal::PointerText(handle));
    return kStatusInvalidHandle;
  }
  // The release runs after the entry is gone and the table lock is dropped, so no new lookup can
  // find the object.
  if (kind == host::internal::HandleKind::Thread) {
    host::internal::ReleaseThreadHandle(object);
  } else {
    host::internal::ReleaseKeyHandle(object);
  }
  return kStatusSuccess;
}

}  // namespace plat
