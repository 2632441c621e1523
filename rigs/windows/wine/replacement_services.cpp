#include "rigs/windows/wine/replacement_services.h"

#include <cstdint>
#include <cstdio>

#include "rigs/windows/wine/import_rebinding.h"
#include "rigs/windows/wine/missing_services.h"
#include "rigs/windows/wine/stub_replacements.h"

extern "C" __declspec(dllimport) int __stdcall QueryPerformanceCounter(LARGE_INTEGER* count);
extern "C" __declspec(dllimport) int __stdcall QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The file-system headers declare these; they do not combine with the rest.
extern "C" {
NTKERNELAPI NTSTATUS NTAPI ObOpenObjectByPointer(PVOID object, ULONG attributes, PACCESS_STATE state,
                                                 ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                                 PHANDLE handle);
NTSYSAPI NTSTATUS NTAPI ZwSetSecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                            PSECURITY_DESCRIPTOR descriptor);
NTSYSAPI NTSTATUS NTAPI RtlGetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PBOOLEAN present, PACL* dacl,
                                                     PBOOLEAN defaulted);
}

namespace winebus {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

// How often the driver called each replacement, for the harness's report.
volatile long gStallCalls = 0;
// The counters are volatile long because InterlockedIncrement works on that type; the driver may
// call from several threads at once.
volatile long gPartialMdlCalls = 0;
volatile long gSecurityCalls = 0;
// What the driver asked for, in the security descriptor language, and what
// applying it gave; the last call's.
char gSecurityText[128] = "none";
// Starts as success, so a report of "none" with status 0 and zero calls means the driver never
// asked, not that a request succeeded.
NTSTATUS gSecurityStatus = STATUS_SUCCESS;

// The access-control list in the descriptor language, for the entries the
// driver uses: allowed, all access, local system or administrators.
constexpr UCHAR kAllowedAce = 0;
constexpr UCHAR kLocalSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
constexpr UCHAR kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
constexpr size_t kAceHeaderBytes = 8;  // type, flags, size, then the mask

// Names the SID at `sid`, of which `available` bytes may be read. The length is tested before the
// compare so that a short entry is never read past its end. RtlCompareMemory returns the number of
// equal leading bytes, hence the test against the full size and not against zero.
const char* SidName(const UCHAR* sid, size_t available) {
  if (available >= sizeof kLocalSystemSid && RtlCompareMemory(sid, kLocalSystemSid, sizeof kLocalSystemSid) ==
                                                 sizeof kLocalSystemSid) {
    return "SY";
  }
  if (available >= sizeof kAdministratorsSid &&
      RtlCompareMemory(sid, kAdministratorsSid, sizeof kAdministratorsSid) == sizeof kAdministratorsSid) {
    return "BA";
  }
  return "?";
}

// Writes the descriptor's access list as text, for example "D:P(A;;GA;;;SY)(A;;GA;;;BA)" for a
// protected list with two entries. Anything it does not know becomes "?", and the entries' flags
// are not shown. A missing or null list gives "no list".
void DescribeDacl(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, char* text, size_t size) {
  BOOLEAN present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!NT_SUCCESS(RtlGetDaclSecurityDescriptor(descriptor, &present, &dacl, &defaulted)) || !present ||
      dacl == nullptr) {
    std::snprintf(text, size, "no list");
    return;
  }
  int used = std::snprintf(text, size, "D:%s", (information & PROTECTED_DACL_SECURITY_INFORMATION) ? "P" : "");
  const auto* bytes = reinterpret_cast<const UCHAR*>(dacl);
  size_t offset = sizeof(ACL);
  // The entry count alone is not relied on: the 8 header bytes must also lie inside AclSize before
  // the size field is read. With an 8-byte ACL header, a 20-byte entry (8 + 12 for the SID) starts
  // at offset 8 and the next one at 28.
  for (USHORT i = 0; i < dacl->AceCount && offset + kAceHeaderBytes <= dacl->AclSize; ++i) {
    const USHORT aceSize = static_cast<USHORT>(bytes[offset + 2] | bytes[offset + 3] << 8);
    // A size below 8 would wrap the unsigned length passed to SidName, and a size of 0 would leave
    // the walk on the same entry.
    if (aceSize < kAceHeaderBytes || offset + aceSize > dacl->AclSize) break;
    ULONG mask = 0;
    // The mask is stored low byte first, so 00 00 00 10 becomes 0x10000000, which is GENERIC_ALL.
    for (int b = 0; b < 4; ++b) mask |= static_cast<ULONG>(bytes[offset + 4 + b]) << (8 * b);
    const char* right = mask == GENERIC_ALL ? "GA" : "?";
    const char* type = bytes[offset] == kAllowedAce ? "A" : "?";
    if (used < 0 || static_cast<size_t>(used) >= size) break;  // the text is cut at the buffer's end
    // snprintf returns the length the whole text would have needed, so `used` can pass `size` once
    // the text is cut; the check above must therefore come before `size - used` is formed.
    used += std::snprintf(text + used, size - used, "(%s;;%s;;;%s)", type, right,
                          SidName(bytes + offset + kAceHeaderBytes, aceSize - kAceHeaderBytes));
    offset += aceSize;
  }
}

// Busy-waits without giving up the processor by choice. It reads the counter at least once, so a
// wait of 0 returns after a single read.
void NTAPI StallExecutionProcessor(ULONG microseconds) {
  InterlockedIncrement(&gStallCalls);
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // Multiplying before dividing keeps the fraction: at 10,000,000 ticks a second, 50 microseconds
  // give 500 ticks. Dividing first would lose precision for frequencies that are not whole
  // megahertz.
  const int64_t ticks = frequency.QuadPart * microseconds / kMicrosecondsPerSecond;
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
}

// The caller supplies an allocated target and an address inside the source's buffer. The source is
// only read.
void NTAPI BuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length) {
  InterlockedIncrement(&gPartialMdlCalls);
  auto* sourceStart = static_cast<uint8_t*>(MmGetMdlVirtualAddress(source));
  auto* part = static_cast<uint8_t*>(virtualAddress);
  const ULONG offset = static_cast<ULONG>(part - sourceStart);
  // A length of 0 means the rest of the source: with 4096 bytes described and the part starting
  // 1000 bytes in, 3096 remain.
  if (length == 0) length = MmGetMdlByteCount(source) - offset;
  // Page base and offset must add up to `part` again, since MmGetMdlVirtualAddress returns their
  // sum. With 4 KB pages, 0x12345 splits into 0x12000 and 0x345.
  target->StartVa = PAGE_ALIGN(part);
  target->ByteOffset = BYTE_OFFSET(part);
  target->ByteCount = length;
  target->MdlFlags = static_cast<CSHORT>(MDL_PARTIAL | (source->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL));
  target->MappedSystemVa = part;
  target->Process = source->Process;
}

// Applies the descriptor through a handle to the object, which Wine's
// object layer takes, and keeps what was asked for the report.
NTSTATUS NTAPI SetSecurityObjectByPointer(PVOID object, SECURITY_INFORMATION information,
                                          PSECURITY_DESCRIPTOR descriptor) {
  InterlockedIncrement(&gSecurityCalls);
  DescribeDacl(information, descriptor, gSecurityText, sizeof gSecurityText);
  HANDLE handle = nullptr;
  // WRITE_DAC is the right needed to replace the access list. A null object type skips the type
  // check, and the kernel handle stays out of the process's own handle table.
  NTSTATUS status = ObOpenObjectByPointer(object, OBJ_KERNEL_HANDLE, nullptr, WRITE_DAC, nullptr, KernelMode, &handle);
  if (NT_SUCCESS(status)) {
    status = ZwSetSecurityObject(handle, information, descriptor);
    ZwClose(handle);
  }
  // Keeps the status of the open or of the set, whichever came last; the result of closing the
  // handle does not replace it.
  gSecurityStatus = status;
  return status;
}

// The services Wine 8.0 leaves as stubs, or lacks, that the driver calls.
const ImportReplacement kReplacements[] = {
    {"KeStallExecutionProcessor", reinterpret_cast<void*>(&StallExecutionProcessor)},
    {"IoBuildPartialMdl", reinterpret_cast<void*>(&BuildPartialMdl)},
    {"ObSetSecurityObjectByPointer", reinterpret_cast<void*>(&SetSecurityObjectByPointer)},
    {"ObReferenceObjectByHandle", reinterpret_cast<void*>(&ReferenceObjectByHandle)},
    {"KeSaveExtendedProcessorState", reinterpret_cast<void*>(&SaveExtendedProcessorState)},
    {"KeRestoreExtendedProcessorState", reinterpret_cast<void*>(&RestoreExtendedProcessorState)},
    {"PoRequestPowerIrp", reinterpret_cast<void*>(&RequestPowerIrp)},
    {"IoReportTargetDeviceChangeAsynchronous", reinterpret_cast<void*>(&ReportTargetDeviceChangeAsynchronous)},
};

// The count comes from the table itself, so a new replacement needs only a new row there.
bool ReplaceStubsOnLoad(const wchar_t* moduleName) {
  return RebindOnLoad(moduleName, kReplacements, sizeof kReplacements / sizeof kReplacements[0]);
}

void StopReplacing() { StopWatchingLoads(); }

bool AppendReplacementCalls(const char* path) {
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) return false;
  std::fprintf(file, "replaced KeStallExecutionProcessor calls %ld\nreplaced IoBuildPartialMdl calls %ld\n",
               gStallCalls, gPartialMdlCalls);
  std::fprintf(file, "replaced ObSetSecurityObjectByPointer calls %ld security %s status 0x%08lx\n", gSecurityCalls,
               gSecurityText, gSecurityStatus);
  ReportMissingServiceCalls(file);
  // Closing flushes the buffered text, so a failed write at that point also makes the result
  // false.
  return std::fclose(file) == 0;
}

}  // namespace winebus
