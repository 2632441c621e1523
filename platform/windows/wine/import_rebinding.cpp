#include "platform/windows/wine/import_rebinding.h"

#include <windows.h>

#include <cstring>

namespace winebus {

size_t RebindImports(const wchar_t* moduleName, const ImportReplacement* table, size_t count) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(moduleName));
  if (base == nullptr) return 0;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return 0;
  size_t changed = 0;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name;
       ++import) {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, reinterpret_cast<const char*>(byName->Name)) != 0) continue;
        DWORD old = 0;
        if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) break;
        slots->u1.Function = reinterpret_cast<ULONGLONG>(table[i].function);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
        ++changed;
      }
    }
  }
  return changed;
}

}  // namespace winebus
