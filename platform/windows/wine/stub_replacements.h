// Wine leaves some kernel services the driver imports as stubs that raise
// when called. The harness points the loaded driver's import slots for them
// at working versions (replacement_services.h); the image and the list of
// what it imports stay as built.
#pragma once

namespace winebus {

// Rebinds the stubbed imports of the loaded module `moduleName`; idempotent.
void ReplaceStubsIn(const wchar_t* moduleName);
// Appends how often the driver called each replacement to a text file.
bool AppendReplacementCalls(const char* path);

}  // namespace winebus
