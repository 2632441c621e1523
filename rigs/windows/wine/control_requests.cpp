#include "rigs/windows/wine/control_requests.h"

#include <cstdint>
#include <cstdio>

#include "public/display_modes.h"
#include "public/ioctl_codes.h"
#include "public/pixel_formats.h"
#include "rigs/windows/wine/emulated_adapter.h"
#include "rigs/windows/wine/kernel_display_client.h"

namespace winebus {
namespace {

// 1024x768, 32 bits per pixel, 60 Hz: the mode the Linux tool's example sets.
constexpr uint32_t kMode = 22;
// The rectangle: a block of one colour, stored blue, green, red.
constexpr uint32_t kLeft = 16;
constexpr uint32_t kTop = 24;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 8;
constexpr uint8_t kBlue = 0x30;
constexpr uint8_t kGreen = 0x60;
constexpr uint8_t kRed = 0x90;
constexpr uint32_t kRectangleBytes = kWidth * kHeight * usbdisp::kFrameBytesPerPixel;
// Relative time-out in 100 ns units for the requester's end.
constexpr LONGLONG kJoinTimeout = -30LL * 1000 * 10000;

struct Results {
  NTSTATUS ready = STATUS_PENDING;
  NTSTATUS setMode = STATUS_PENDING;
  NTSTATUS header = STATUS_PENDING;
  NTSTATUS pixels = STATUS_PENDING;
};

Results gResults;
const char* gResultsPath = nullptr;
const char* gScreenPath = nullptr;
KEVENT gDone;
bool gStarted = false;

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The adapter's interface being enabled is the last step of the driver's
// start, and what a tool waits for before it opens the device. Wine has no
// interface query or notification for a kernel caller (both are stubs), so
// the requester reads the interface's "Linked" value, where the registry
// keeps its state, every 50 ms.
constexpr wchar_t kLinkedKey[] =
    L"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\"
    L"{d27c03d8-2e01-43a3-9912-ab3f051ad3c7}\\##?#USB#VID_%04X&PID_%04X#1#{d27c03d8-2e01-43a3-9912-ab3f051ad3c7}"
    L"\\#\\Control";
constexpr LONGLONG kPollInterval = -50LL * 10000;
constexpr int kPolls = 400;

bool InterfaceLinked(unsigned vendor, unsigned product) {
  wchar_t path[sizeof kLinkedKey / sizeof kLinkedKey[0] + 8];
  _snwprintf(path, sizeof path / sizeof path[0], kLinkedKey, vendor, product);
  UNICODE_STRING name, value;
  RtlInitUnicodeString(&name, path);
  RtlInitUnicodeString(&value, L"Linked");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key = nullptr;
  if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return false;
  union {
    KEY_VALUE_PARTIAL_INFORMATION info;
    uint8_t bytes[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
  } answer = {};
  ULONG length = 0;
  const NTSTATUS status = ZwQueryValueKey(key, &value, KeyValuePartialInformation, &answer, sizeof answer, &length);
  ZwClose(key);
  return NT_SUCCESS(status) && answer.info.DataLength == sizeof(ULONG) && answer.info.Data[0] != 0;
}

// The driver above the child once its start has finished.
DEVICE_OBJECT* WaitForStartedDriver(DEVICE_OBJECT* child) {
  unsigned vendor = 0, product = 0;
  AdapterIds(&vendor, &product);
  int polls = 0;
  for (; polls < kPolls && !InterfaceLinked(vendor, product); ++polls) {
    LARGE_INTEGER wait;
    wait.QuadPart = kPollInterval;
    KeDelayExecutionThread(KernelMode, FALSE, &wait);
  }
  if (polls == kPolls) {
    gResults.ready = STATUS_IO_TIMEOUT;
    return nullptr;
  }
  DEVICE_OBJECT* top = IoGetAttachedDeviceReference(child);
  // Wine gives a buffered request a system buffer only when it has input,
  // so the answer's buffer goes in as input too.
  uint32_t generation = 0;
  gResults.ready =
      SendControl(top, usbdisp::kIoctlGetChipGeneration, &generation, sizeof generation, &generation, sizeof generation);
  if (NT_SUCCESS(gResults.ready)) return top;
  ObDereferenceObject(top);
  return nullptr;
}

bool WriteResults(const char* path) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  std::fprintf(file, "control ready 0x%08lx\ncontrol set-mode %u status 0x%08lx\n", gResults.ready, kMode,
               gResults.setMode);
  std::fprintf(file, "control rectangle %ux%u at (%u,%u) colour %02X%02X%02X header status 0x%08lx pixels status 0x%08lx\n",
               kWidth, kHeight, kLeft, kTop, kRed, kGreen, kBlue, gResults.header, gResults.pixels);
  return std::fclose(file) == 0;
}

void NTAPI Requester(void* context) {
  DEVICE_OBJECT* driver = WaitForStartedDriver(static_cast<DEVICE_OBJECT*>(context));
  if (driver != nullptr) {
    uint8_t mode[4];
    PutLe32(mode, kMode);
    gResults.setMode = SendControl(driver, usbdisp::kIoctlSetMode, mode, sizeof mode, nullptr, 0);
    // The header: left, top, source width and height, destination width and
    // height, byte count, pixel-format code.
    const uint32_t fields[] = {kLeft, kTop, kWidth, kHeight, kWidth, kHeight, kRectangleBytes,
                               usbdisp::PixelFormatCode(usbdisp::kPixelFormat24Bit)};
    uint8_t header[sizeof fields];
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) PutLe32(&header[4 * i], fields[i]);
    gResults.header = SendControl(driver, usbdisp::kIoctlSendRectangleHeader, header, sizeof header, nullptr, 0);
    static uint8_t pixels[kRectangleBytes];
    for (uint32_t i = 0; i < kRectangleBytes; i += usbdisp::kFrameBytesPerPixel) {
      pixels[i] = kBlue;
      pixels[i + 1] = kGreen;
      pixels[i + 2] = kRed;
    }
    gResults.pixels = SendControl(driver, usbdisp::kIoctlWriteData, pixels, sizeof pixels, nullptr, 0);
  }
  // The screen first: the results tell the harness that both are there.
  WriteScreen(gScreenPath);
  if (driver != nullptr) {
    RunDisplayClient(driver);
    ObDereferenceObject(driver);
  }
  WriteResults(gResultsPath);
  if (driver != nullptr) RunRemovalUnderLoad();
  KeSetEvent(&gDone, IO_NO_INCREMENT, FALSE);
}

}  // namespace

NTSTATUS SendControl(DEVICE_OBJECT* device, ULONG code, void* input, ULONG inputLength, void* output,
                 ULONG outputLength) {
  KEVENT event;
  IO_STATUS_BLOCK status;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IRP* irp = IoBuildDeviceIoControlRequest(code, device, input, inputLength, output, outputLength, FALSE, &event,
                                           &status);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS result = IoCallDriver(device, irp);
  if (result == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    result = status.Status;
  }
  return result;
}

void StartRequester(DEVICE_OBJECT* child, const char* resultsPath, const char* screenPath) {
  if (gStarted) return;
  gResultsPath = resultsPath;
  gScreenPath = screenPath;
  KeInitializeEvent(&gDone, NotificationEvent, FALSE);

  HANDLE thread = nullptr;
  if (!NT_SUCCESS(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, Requester, child))) {
    return;
  }
  gStarted = true;
  ZwClose(thread);
}

void WaitForRequester() {
  if (!gStarted) return;
  LARGE_INTEGER timeout;
  timeout.QuadPart = kJoinTimeout;
  KeWaitForSingleObject(&gDone, Executive, KernelMode, FALSE, &timeout);
}

}  // namespace winebus
