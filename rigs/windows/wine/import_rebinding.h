// Points a loaded module's import slots at other functions, by imported
// name, and watches the loader for a module to do it before it first runs.
// Built with the user-mode headers, apart from the kernel's.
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

// Rebinds the imports of `moduleName` from now on: at once when it is loaded
// already, and each time the loader maps it, after its imports are bound
// and before its entry point runs. False when the loader offers no such
// notice; StopWatchingLoads ends it.
bool RebindOnLoad(const wchar_t* moduleName, const ImportReplacement* table, size_t count);
void StopWatchingLoads();

}  // namespace winebus
