// Points a loaded module's import slots at other functions, by imported
// name. Built with the user-mode headers, apart from the kernel's.
#pragma once
#include <cstddef>

namespace winebus {

struct ImportReplacement {
  const char* name;
  void* function;
};

// Rebinds every import of `moduleName` named in the table; returns how many
// slots it changed (0 when the module is not loaded).
size_t RebindImports(const wchar_t* moduleName, const ImportReplacement* table, size_t count);

}  // namespace winebus
