/*
 * Redirects chosen imports of a module by overwriting entries of its import address table in
 * memory. RebindAt does the work on a mapped 64-bit image; RebindImports applies it to a module
 * that is already loaded, and RebindOnLoad also registers a loader callback that applies it when
 * the named module is mapped later. The single gWatch carries the name and table to that callback;
 * both are borrowed pointers and must stay valid until StopWatchingLoads.
 */
#include "rigs/windows/wine/import_rebinding.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace winebus {
namespace {

size_t RebindAt(BYTE* base, const ImportReplacement* table, size_t count) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return 0;
  size_t changed = 0;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name;
       ++import) {
    // Two arrays walked in step: this one keeps the import names, while the loader has overwritten
    // the other with function addresses. Names are therefore read here and replacements written
    // there.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries no name, so its value must not be followed as an offset to
      // one.
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, reinterpret_cast<const char*>(byName->Name)) != 0) continue;
        DWORD old = 0;
        // The table may sit in read-only memory, so the slot is made writable just for the store.
        // On failure only the search for this import ends; the next one is still tried.
        if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) break;
        slots->u1.Function = reinterpret_cast<ULONGLONG>(table[i].function);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
        ++changed;
      }
    }
  }
  return changed;
}

// The loader's notice of a mapped module, as ntdll passes it.
struct CountedString {
  USHORT length;  // in bytes
  USHORT maximumLength;
  const wchar_t* buffer;
};
struct LoadNotice {
  ULONG flags;
  const CountedString* fullName;
  const CountedString* baseName;
  void* base;
  ULONG imageSize;
};
constexpr ULONG kNoticeLoaded = 1;
using NoticeCallback = void(NTAPI*)(ULONG reason, const LoadNotice* notice, void* context);
using RegisterNotice = LONG(NTAPI*)(ULONG flags, NoticeCallback callback, void* context, void** cookie);
using UnregisterNotice = LONG(NTAPI*)(void* cookie);

struct Watch {
  const wchar_t* moduleName = nullptr;
  const ImportReplacement* table = nullptr;
  size_t count = 0;
  void* cookie = nullptr;
};
Watch gWatch;

void NTAPI OnLoad(ULONG reason, const LoadNotice* notice, void* context) {
  const auto* watch = static_cast<const Watch*>(context);
  if (reason != kNoticeLoaded || notice == nullptr || notice->baseName == nullptr) return;
  // The length is in bytes: an 18-byte name has 9 characters. Comparing lengths first keeps a mere
  // prefix from matching and needs no terminator in the loader's buffer.
  const size_t chars = notice->baseName->length / sizeof(wchar_t);
  if (chars != std::wcslen(watch->moduleName) ||
      _wcsnicmp(notice->baseName->buffer, watch->moduleName, chars) != 0) {
    return;
  }
  RebindAt(static_cast<BYTE*>(notice->base), watch->table, watch->count);
}

void* LoaderCall(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name));
}

}  // namespace

size_t RebindImports(const wchar_t* moduleName, const ImportReplacement* table, size_t count) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(moduleName));
  return base == nullptr ? 0 : RebindAt(base, table, count);
}

bool RebindOnLoad(const wchar_t* moduleName, const ImportReplacement* table, size_t count) {
  // A non-null cookie marks an active watch. A second call then succeeds without adopting its own
  // arguments.
  if (gWatch.cookie != nullptr) return true;
  auto registerNotice = reinterpret_cast<RegisterNotice>(LoaderCall("LdrRegisterDllNotification"));
  if (registerNotice == nullptr) return false;
  // Filled in before registering, since another thread's module load can run the callback at once.
  gWatch.moduleName = moduleName;
  gWatch.table = table;
  gWatch.count = count;
  if (registerNotice(0, OnLoad, &gWatch, &gWatch.cookie) < 0) {
    gWatch.cookie = nullptr;
    return false;
  }
  // Done after registering, so a module loaded in between is not missed. Rebinding twice just
  // stores the same addresses again.
  RebindImports(moduleName, table, count);
  return true;
}

// Ends the watch only; slots already rewritten keep pointing at the replacements, which must
// therefore outlive the module's use of them.
void StopWatchingLoads() {
  if (gWatch.cookie == nullptr) return;
  auto unregisterNotice = reinterpret_cast<UnregisterNotice>(LoaderCall("LdrUnregisterDllNotification"));
  if (unregisterNotice != nullptr) unregisterNotice(gWatch.cookie);
  gWatch.cookie = nullptr;
}

}  // namespace winebus
