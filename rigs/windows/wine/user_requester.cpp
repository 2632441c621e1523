// A user-mode requester for the Wine run: opens the adapter's interface by
// its device path and sends, from user mode, the control codes that hand out
// kernel addresses, which the driver must refuse to a user-mode handle, and
// one ordinary code that it must answer. Prints one line per code with the
// status the driver completed it with; exits 0 when it could send them all.
//   user_requester.exe DEVICE-PATH
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "public/client_records.h"
#include "public/ioctl_codes.h"

namespace {

struct Code {
  const char* name;
  uint32_t code;
  size_t answerBytes;
};

constexpr Code kCodes[] = {
    {"get-device-object", usbdisp::kIoctlGetDeviceObject, sizeof(uint64_t)},
    {"get-primary-table", usbdisp::kIoctlGetPrimaryTable, usbdisp::kClientTableSize},
    {"get-secondary-table", usbdisp::kIoctlGetSecondaryTable, usbdisp::kClientTableSize},
    {"get-primary-client", usbdisp::kIoctlGetPrimaryClient, sizeof(uint64_t)},
    {"get-chip-generation", usbdisp::kIoctlGetChipGeneration, sizeof(uint32_t)},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: user_requester DEVICE-PATH\n");
    return 2;
  }
  const std::string narrow = argv[1];
  const std::wstring path(narrow.begin(), narrow.end());
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "user_requester: cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  // The status itself, not its Win32 translation: straight from ntdll.
  for (const Code& code : kCodes) {
    uint8_t buffer[usbdisp::kClientTableSize] = {};
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        NtDeviceIoControlFile(device, nullptr, nullptr, nullptr, &status, code.code, buffer,
                              static_cast<ULONG>(code.answerBytes), buffer, static_cast<ULONG>(code.answerBytes));
    bool zero = true;
    for (size_t i = 0; i < code.answerBytes; ++i) zero = zero && buffer[i] == 0;
    std::printf("user %s code 0x%08X status 0x%08lX bytes %llu answer %s\n", code.name, code.code,
                static_cast<unsigned long>(result), static_cast<unsigned long long>(status.Information),
                zero ? "zero" : "written");
  }
  CloseHandle(device);
  return 0;
}
