#include "platform/windows/wine/replacement_services.h"

#include <cstdint>
#include <cstdio>

#include "platform/windows/wine/import_rebinding.h"
#include "platform/windows/wine/stub_replacements.h"

extern "C" __declspec(dllimport) int __stdcall QueryPerformanceCounter(LARGE_INTEGER* count);
extern "C" __declspec(dllimport) int __stdcall QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace winebus {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

// How often the driver called each replacement, for the harness's report.
volatile long gStallCalls = 0;
volatile long gPartialMdlCalls = 0;

void NTAPI StallExecutionProcessor(ULONG microseconds) {
  InterlockedIncrement(&gStallCalls);
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // Multiplied before dividing, to keep the fraction: 50 microseconds at 10 MHz are 500 ticks. A
  // wait of 0 ends after one reading.
  const int64_t ticks = frequency.QuadPart * microseconds / kMicrosecondsPerSecond;
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
}

void NTAPI BuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length) {
  InterlockedIncrement(&gPartialMdlCalls);
  auto* sourceStart = static_cast<uint8_t*>(MmGetMdlVirtualAddress(source));
  auto* part = static_cast<uint8_t*>(virtualAddress);
  const ULONG offset = static_cast<ULONG>(part - sourceStart);
  // Length 0 means the rest of the source: a part starting 512 bytes into a 4096-byte buffer gets
  // 3584.
  if (length == 0) length = MmGetMdlByteCount(source) - offset;
  // Page base and offset must add up to the part's address: with 4 KB pages, 0x12340 splits into
  // 0x12000 and 0x340.
  target->StartVa = PAGE_ALIGN(part);
  target->ByteOffset = BYTE_OFFSET(part);
  target->ByteCount = length;
  // With the nonpaged flag carried over, MmGetSystemAddressForMdlSafe returns MappedSystemVa as it
  // is instead of mapping pages.
  target->MdlFlags = static_cast<CSHORT>(MDL_PARTIAL | (source->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL));
  target->MappedSystemVa = part;
  target->Process = source->Process;
}

// The services Wine 8.0 leaves as stubs that the driver's start calls.
const ImportReplacement kReplacements[] = {
    {"KeStallExecutionProcessor", reinterpret_cast<void*>(&StallExecutionProcessor)},
    {"IoBuildPartialMdl", reinterpret_cast<void*>(&BuildPartialMdl)},
};

void ReplaceStubsIn(const wchar_t* moduleName) {
  RebindImports(moduleName, kReplacements, sizeof kReplacements / sizeof kReplacements[0]);
}

bool AppendReplacementCalls(const char* path) {
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) return false;
  std::fprintf(file, "replaced KeStallExecutionProcessor calls %ld\nreplaced IoBuildPartialMdl calls %ld\n",
               gStallCalls, gPartialMdlCalls);
  return std::fclose(file) == 0;
}

}  // namespace winebus
