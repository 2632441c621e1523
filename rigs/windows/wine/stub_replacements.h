// Wine leaves some kernel services the driver imports as stubs that raise
// when called. The harness points the loaded driver's import slots for them
// at working versions (replacement_services.h) as the loader maps it; the image and the list of
// what it imports stay as built.
#pragma once

namespace winebus {

// Rebinds the stubbed imports of `moduleName` whenever the loader maps it,
// before its entry point runs (and at once if it is loaded already); false
// when the loader cannot tell. StopReplacing ends the watch.
bool ReplaceStubsOnLoad(const wchar_t* moduleName);
void StopReplacing();
// Appends how often the driver called each replacement to a text file.
bool AppendReplacementCalls(const char* path);

}  // namespace winebus
