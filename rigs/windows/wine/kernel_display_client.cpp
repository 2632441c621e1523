#include "rigs/windows/wine/kernel_display_client.h"

#include <cstdint>
#include <cstdio>

#include "public/client_records.h"
#include "public/control_requests.h"
#include "public/display_modes.h"
#include "public/image_request.h"
#include "public/ioctl_codes.h"
#include "rigs/windows/wine/bus_removal.h"
#include "rigs/windows/wine/control_requests.h"
#include "rigs/windows/wine/demo_desktop.h"
#include "rigs/windows/wine/emulated_adapter.h"
#include "rigs/windows/wine/missing_services.h"
#include "rigs/windows/wine/power_requests.h"

namespace winebus {
namespace {

constexpr char kResultsPath[] = "C:\\usbdisp-wine\\client.txt";
constexpr char kScreenPathFormat[] = "C:\\usbdisp-wine\\client-%s.png";

// The desktops drawn, each as `usbdisp demo --mode M --rotate R --mirror X
// [--window] --frames kFrames` draws it on the host. Mirrors and windows need
// the secondary client, so those come last.
struct Desktop {
  const char* name;
  uint32_t mode;
  uint32_t rotation;  // quarter turns
  uint32_t mirror;    // 1 none, 2 left-right, 3 top-bottom
  bool window;        // an 800x600 source centred on the mode
  bool image;         // then an image posted at kImagePlace
};
constexpr Desktop kDesktops[] = {
    {"32", 22, 0, 1, false, false},         {"24", 20, 0, 1, false, false},
    {"16", 18, 0, 1, false, false},         {"32-turned", 22, 1, 1, false, false},
    {"16-turned-back", 18, 3, 1, false, false}, {"32-image", 22, 0, 1, false, true},
    {"24-mirrored", 20, 0, 2, false, false}, {"32-flipped", 22, 0, 3, false, false},
    {"32-window", 22, 0, 1, true, false},
};
// The image: its size, where it goes (`--at 300,200,200,150` on the host)
// and the PNG of it the host posts.
constexpr uint32_t kImageWidth = 200;
constexpr uint32_t kImageHeight = 150;
constexpr usbdisp::UpdateRectangle kImagePlace = {300, 200, 300 + kImageWidth, 200 + kImageHeight};
constexpr char kImagePngPath[] = "C:\\usbdisp-wine\\client-image-source.png";
constexpr uint32_t kWindowWidth = 800;
constexpr uint32_t kWindowHeight = 600;
constexpr uint32_t kFrames = 8;  // after the first
constexpr uint32_t kMirrorNone = 1;
// The sleep and wake run's screen: the first desktop's, from the same frames.
constexpr char kAfterWake[] = "32-after-wake";
constexpr LONGLONG kPowerUpTimeout = -10LL * 1000 * 10000;
// The removal under load: the harness's go, the client's "streaming", the
// report; and how long each wait may take, in polls.
constexpr char kGoPath[] = "C:\\usbdisp-wine\\remove-under-load.go";
constexpr char kStreamingPath[] = "C:\\usbdisp-wine\\streaming.txt";
constexpr char kRemovalPath[] = "C:\\usbdisp-wine\\removal.txt";
constexpr int kGoPolls = 2400;
constexpr uint32_t kMostLoadFrames = 1200;
constexpr size_t kMostChanged = 64;

// The data pipe is quiet this long once the worker has sent everything.
constexpr LONGLONG kPollInterval = -50LL * 10000;  // relative, 100 ns units
constexpr int kQuietPolls = 10;
constexpr int kMostPolls = 600;

struct Side {
  usbdisp::DisplayClient record;
  usbdisp::ClientFunctionTable table;
  bool registered;
};

usbdisp::ClientDevice* gDevice = nullptr;
Side gPrimary = {};
Side gSecondary = {};
FILE* gResults = nullptr;
volatile long gAttachesAnswered = 0;
volatile long gDetachesHeard = 0;
// Notify codes the driver sent, in order, for the report.
constexpr int kMostEvents = 64;
volatile long gEventCount = 0;
KEVENT gPoweredUp;
volatile long gAttachAsked = 0;
uint32_t gEvents[kMostEvents];

void NotifyRoutine(usbdisp::DisplayClient*, uint32_t eventCode, uint32_t) {
  const long slot = InterlockedIncrement(&gEventCount) - 1;
  if (slot < kMostEvents) gEvents[slot] = eventCode;
  if (eventCode == usbdisp::kNotifyPoweredUp) KeSetEvent(&gPoweredUp, IO_NO_INCREMENT, FALSE);
}

bool SameGuid(const GUID& guid, const usbdisp::NotificationGuid& known) {
  return guid.Data1 == known.Data1 && guid.Data2 == known.Data2 && guid.Data3 == known.Data3 &&
         RtlCompareMemory(guid.Data4, known.Data4, sizeof guid.Data4) == sizeof guid.Data4;
}

// An attach is answered by registering again, which the driver waits for;
// after a detach the driver has stopped the updates and forgotten the record.
void OnTargetChange(const GUID& event, const UCHAR*, ULONG) {
  if (SameGuid(event, usbdisp::kAttachNotification)) {
    if (gDevice != nullptr && gPrimary.table.RegisterClient(gDevice, &gPrimary.record)) {
      InterlockedIncrement(&gAttachesAnswered);
    }
  } else if (SameGuid(event, usbdisp::kDetachNotification)) {
    InterlockedIncrement(&gDetachesHeard);
  }
}

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A control code that takes one 32-bit value.
NTSTATUS Value(DEVICE_OBJECT* driver, uint32_t code, uint32_t value) {
  uint8_t bytes[usbdisp::kControlValueSize];
  PutLe32(bytes, value);
  return SendControl(driver, code, bytes, sizeof bytes, bytes, sizeof bytes);
}

NTSTATUS SetAttached(DEVICE_OBJECT* driver, bool attach) {
  uint8_t bytes[usbdisp::kAttachRequestSize] = {};
  PutLe32(bytes, 1);  // the attach parameter
  bytes[usbdisp::kAttachFlagOffset] = attach ? 1 : 0;
  return SendControl(driver, usbdisp::kIoctlSetAttached, bytes, sizeof bytes, bytes, sizeof bytes);
}

NTSTATUS GetTable(DEVICE_OBJECT* driver, uint32_t code, Side* side) {
  side->record.Notify = NotifyRoutine;
  return SendControl(driver, code, &side->table, sizeof side->table, &side->table, sizeof side->table);
}

const usbdisp::PublishedMode* FindMode(uint32_t number) {
  for (const usbdisp::PublishedMode& mode : usbdisp::kPublishedModes) {
    if (mode.Number == number) return &mode;
  }
  return nullptr;
}

void Pause() {
  LARGE_INTEGER wait;
  wait.QuadPart = kPollInterval;
  KeDelayExecutionThread(KernelMode, FALSE, &wait);
}

// Waits until the worker has sent everything posted: the data pipe quiet.
bool WaitForQuietDataPipe() {
  uint64_t seen = DataPipeBytes();
  int quiet = 0;
  for (int polls = 0; polls < kMostPolls; ++polls) {
    Pause();
    const uint64_t now = DataPipeBytes();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
    if (quiet == kQuietPolls) return true;
  }
  return false;
}

// A desktop being streamed: the client's frame buffer and its drawing.
struct Stream {
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;
  uint8_t* frame;
  DemoDesktop* demo;
  bool started;
  size_t posted;
};

// Slot 1, then a frame buffer of the mode's size (turned with the record's
// rotation) and slot 4 with it; false when out of memory. With a window,
// slot 17 sets the source and the mode is set again, which sizes the
// desktop to the source as far as the mode reaches.
bool OpenStream(Side* side, const usbdisp::PublishedMode& mode, bool window, Stream* stream) {
  side->table.SetMode(gDevice, mode.Number);
  const uint32_t rotation = __atomic_load_n(&side->record.Rotation, __ATOMIC_ACQUIRE);
  const bool turned = rotation == 1 || rotation == 3;
  *stream = {turned ? mode.Height : mode.Width, turned ? mode.Width : mode.Height, mode.BitsPerPixel, nullptr,
             nullptr, false, 0};
  if (window) {
    const usbdisp::UpdateRectangle source = {0, 0, static_cast<int32_t>(kWindowWidth),
                                             static_cast<int32_t>(kWindowHeight)};
    if (!side->table.SetSourceWindow(gDevice, &source, kWindowWidth, kWindowHeight, mode.Width, mode.Height)) {
      return false;
    }
    side->table.SetMode(gDevice, mode.Number);
    stream->width = kWindowWidth < mode.Width ? kWindowWidth : mode.Width;
    stream->height = kWindowHeight < mode.Height ? kWindowHeight : mode.Height;
  }
  const size_t bytes = size_t{stream->width} * stream->height * (mode.BitsPerPixel / 8);
  stream->frame = static_cast<uint8_t*>(ExAllocatePool(NonPagedPool, bytes));
  if (stream->frame == nullptr) return false;
  RtlZeroMemory(stream->frame, bytes);
  stream->demo = NewDemoDesktop(stream->frame, stream->width, stream->height, mode.BitsPerPixel);
  if (stream->demo == nullptr) {
    ExFreePool(stream->frame);
    return false;
  }
  stream->started = side->table.StartUpdates(gDevice, stream->frame, 0, 0, 0, 0);
  return true;
}

// Draws `frames` frames and posts (slot 6) what each changed.
void DrawFrames(Side* side, Stream* stream, uint32_t frames) {
  DemoRectangle changed[kMostChanged];
  for (uint32_t f = 0; stream->started && f < frames; ++f) {
    const size_t count = DrawDemoFrame(stream->demo, changed, kMostChanged);
    for (size_t i = 0; i < count && i < kMostChanged; ++i) {
      const usbdisp::UpdateRectangle r = {changed[i].left, changed[i].top, changed[i].right, changed[i].bottom};
      side->table.PostUpdateRectangle(gDevice, &r);
      ++stream->posted;
    }
  }
}

// Waits for the worker, writes the adapter's screen as client-NAME.png,
// stops updates (slot 5) and frees the frame once the worker is off it.
// The report's tail: idle, screen and stop, each 1 when it worked.
void CloseStream(Side* side, Stream* stream, const char* name) {
  const bool quiet = WaitForQuietDataPipe();
  char path[64];
  std::snprintf(path, sizeof path, kScreenPathFormat, name);
  const bool written = WriteScreen(path);
  const bool stopped = side->table.StopUpdates(gDevice);
  std::fprintf(gResults, "start %d, %zu rectangles posted, worker idle %d, screen %d, stop %d\n", stream->started,
               stream->posted, quiet, written, stopped);
  DeleteDemoDesktop(stream->demo);
  // The worker reads the frame until a stop succeeds; a failed stop keeps it.
  if (stopped || !stream->started) ExFreePool(stream->frame);
}

// Slot 14 with the demo image, once the desktop has been sent; the image's
// pixels, which the caller frees once updates have stopped (null when none
// could be made).
uint8_t* PostImage(Side* side) {
  WaitForQuietDataPipe();
  auto* pixels = static_cast<uint8_t*>(ExAllocatePool(NonPagedPool, size_t{kImageWidth} * kImageHeight * 4));
  if (pixels == nullptr) return nullptr;
  const bool drawn = DrawDemoImage(pixels, kImageWidth, kImageHeight, kImagePngPath);
  uint8_t request[usbdisp::kImageRequestSize] = {};
  const auto address = reinterpret_cast<uintptr_t>(pixels);
  PutLe32(request + usbdisp::kImageSourcePixelsOffset, static_cast<uint32_t>(address));
  PutLe32(request + usbdisp::kImageSourcePixelsOffset + 4, static_cast<uint32_t>(uint64_t{address} >> 32));
  PutLe32(request + usbdisp::kImageSourcePitchOffset, kImageWidth * 4);
  const uint32_t source[] = {0, 0, kImageWidth, kImageHeight};
  const int32_t destination[] = {kImagePlace.Left, kImagePlace.Top, kImagePlace.Right, kImagePlace.Bottom};
  for (int i = 0; i < 4; ++i) {
    PutLe32(request + usbdisp::kImageSourceLeftOffset + 4 * i, source[i]);
    PutLe32(request + usbdisp::kImageDestinationLeftOffset + 4 * i, static_cast<uint32_t>(destination[i]));
  }
  PutLe32(request + usbdisp::kImageFormatOffset, usbdisp::kImageFormatBgrx32);
  PutLe32(request + usbdisp::kImageBytesPerPixelOffset, usbdisp::ImageFormatBytesPerPixel(usbdisp::kImageFormatBgrx32));
  // Slot 14 answers false whether or not it took the image: the screen tells.
  const bool answer = side->table.PostImageRequest(gDevice, request);
  std::fprintf(gResults, "image %ux%u at (%d,%d) drawn %d, slot 14 answered %d, ", kImageWidth, kImageHeight,
               kImagePlace.Left, kImagePlace.Top, drawn, answer);
  return pixels;
}

// One desktop from mode set to stop, as the host demo draws it.
void RunDesktop(const Desktop& desktop, Side* side) {
  const usbdisp::PublishedMode* mode = FindMode(desktop.mode);
  Stream stream;
  if (!OpenStream(side, *mode, desktop.window, &stream)) {
    std::fprintf(gResults, "client desktop %s: out of memory or the window refused\n", desktop.name);
    return;
  }
  std::fprintf(gResults, "client desktop %s mode %u rotation %u mirror %u: %ux%u %u bits, ", desktop.name,
               desktop.mode, side->record.Rotation, desktop.mirror, stream.width, stream.height, stream.bitsPerPixel);
  DrawFrames(side, &stream, kFrames + 1);
  uint8_t* image = desktop.image ? PostImage(side) : nullptr;
  CloseStream(side, &stream, desktop.name);
  // The worker reads the image until it has sent it; the stop came after.
  if (image != nullptr) ExFreePool(image);
}

// Sleep and wake while the client streams: the system goes to S3 and back
// (the driver asks for D3 and D0 itself); on the power-up notice the client
// sets its mode again, restarts updates on the same frame buffer and
// repaints, as a display driver does, then finishes the demo's frames.
void RunSleepAndWake(DEVICE_OBJECT* driver) {
  const usbdisp::PublishedMode* mode = FindMode(kDesktops[0].mode);
  Stream stream;
  if (!OpenStream(&gPrimary, *mode, false, &stream)) {
    std::fprintf(gResults, "client sleep: out of memory\n");
    return;
  }
  constexpr uint32_t kBeforeSleep = kFrames / 2 + 1;  // the first frame and half the rest
  DrawFrames(&gPrimary, &stream, kBeforeSleep);
  KeClearEvent(&gPoweredUp);
  const NTSTATUS query = SystemPowerAndWait(driver, IRP_MN_QUERY_POWER, PowerSystemSleeping3);
  const NTSTATUS sleep = SystemPowerAndWait(driver, IRP_MN_SET_POWER, PowerSystemSleeping3);
  const NTSTATUS wake = SystemPowerAndWait(driver, IRP_MN_SET_POWER, PowerSystemWorking);
  LARGE_INTEGER timeout;
  timeout.QuadPart = kPowerUpTimeout;
  const bool poweredUp = KeWaitForSingleObject(&gPoweredUp, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
  const bool stopped = gPrimary.table.StopUpdates(gDevice);
  gPrimary.table.SetMode(gDevice, mode->Number);
  stream.started = gPrimary.table.StartUpdates(gDevice, stream.frame, 0, 0, 0, 0);
  const usbdisp::UpdateRectangle whole = {0, 0, static_cast<int32_t>(stream.width),
                                          static_cast<int32_t>(stream.height)};
  if (stream.started) gPrimary.table.PostUpdateRectangle(gDevice, &whole);
  DrawFrames(&gPrimary, &stream, kFrames + 1 - kBeforeSleep);
  std::fprintf(gResults,
               "client sleep query 0x%08lx S3 0x%08lx S0 0x%08lx, powered up %d, stop %d, restart %d: %s mode %u, ",
               query, sleep, wake, poweredUp, stopped, stream.started, kAfterWake, mode->Number);
  CloseStream(&gPrimary, &stream, kAfterWake);
}

bool FileExists(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// During the removal under load an attach report is a tool's request in
// flight: it is noted and left unanswered.
void OnAttachAsked(const GUID& event, const UCHAR*, ULONG) {
  if (SameGuid(event, usbdisp::kAttachNotification)) InterlockedExchange(&gAttachAsked, 1);
}

void RunDesktops(DEVICE_OBJECT* driver) {
  for (const Desktop& desktop : kDesktops) {
    const bool secondary = desktop.mirror != kMirrorNone || desktop.window;
    if (secondary && !gSecondary.registered) {
      const NTSTATUS allow = Value(driver, usbdisp::kIoctlAllowSecondaryTable, 1);
      const NTSTATUS table = GetTable(driver, usbdisp::kIoctlGetSecondaryTable, &gSecondary);
      gSecondary.registered = NT_SUCCESS(table) && gSecondary.table.RegisterClient(gDevice, &gSecondary.record);
      const NTSTATUS active = Value(driver, usbdisp::kIoctlSetActiveClient, 1);
      std::fprintf(gResults, "client secondary allow 0x%08lx table 0x%08lx registered %d active 0x%08lx\n", allow,
                   table, gSecondary.registered, active);
      if (!gSecondary.registered) return;
    }
    const NTSTATUS rotation = Value(driver, usbdisp::kIoctlSetRotation, desktop.rotation);
    const NTSTATUS mirror = secondary ? Value(driver, usbdisp::kIoctlSetMirrorMode, desktop.mirror) : STATUS_SUCCESS;
    if (!NT_SUCCESS(rotation) || !NT_SUCCESS(mirror)) {
      std::fprintf(gResults, "client desktop %s: rotation 0x%08lx mirror 0x%08lx\n", desktop.name, rotation, mirror);
      continue;
    }
    RunDesktop(desktop, secondary ? &gSecondary : &gPrimary);
  }
  // Back as a tool finds a fresh adapter: primary, upright, unmirrored.
  const NTSTATUS mirror = Value(driver, usbdisp::kIoctlSetMirrorMode, kMirrorNone);
  const NTSTATUS active = Value(driver, usbdisp::kIoctlSetActiveClient, 0);
  const NTSTATUS rotation = Value(driver, usbdisp::kIoctlSetRotation, 0);
  std::fprintf(gResults, "client reset mirror 0x%08lx active 0x%08lx rotation 0x%08lx\n", mirror, active, rotation);
}

}  // namespace

void RunDisplayClient(DEVICE_OBJECT* driver) {
  gResults = std::fopen(kResultsPath, "w");
  if (gResults == nullptr) return;
  ListenForTargetChanges(OnTargetChange);
  KeInitializeEvent(&gPoweredUp, NotificationEvent, FALSE);
  uint64_t address = 0;
  const NTSTATUS object =
      SendControl(driver, usbdisp::kIoctlGetDeviceObject, &address, sizeof address, &address, sizeof address);
  const NTSTATUS table = GetTable(driver, usbdisp::kIoctlGetPrimaryTable, &gPrimary);
  std::fprintf(gResults, "client device object 0x%08lx table 0x%08lx\n", object, table);
  if (NT_SUCCESS(object) && NT_SUCCESS(table) && address != 0) {
    gDevice = reinterpret_cast<usbdisp::ClientDevice*>(static_cast<uintptr_t>(address));
    gPrimary.registered = gPrimary.table.RegisterClient(gDevice, &gPrimary.record);
    const NTSTATUS attach = SetAttached(driver, true);
    WaitForTargetChanges();
    std::fprintf(gResults, "client registered %d attach 0x%08lx answered %ld\n", gPrimary.registered, attach,
                 gAttachesAnswered);
    if (gPrimary.registered) {
      RunDesktops(driver);
      RunSleepAndWake(driver);
    }
    const NTSTATUS detach = SetAttached(driver, false);
    WaitForTargetChanges();
    std::fprintf(gResults, "client detach 0x%08lx heard %ld\n", detach, gDetachesHeard);
  }
  std::fprintf(gResults, "client events");
  for (long i = 0; i < gEventCount && i < kMostEvents; ++i) std::fprintf(gResults, " 0x%02x", gEvents[i]);
  std::fprintf(gResults, "\n");
  std::fclose(gResults);
  gResults = nullptr;
  ListenForTargetChanges(nullptr);
}

}  // namespace winebus

namespace winebus {

void RunRemovalUnderLoad() {
  for (int polls = 0; polls < kGoPolls && !FileExists(kGoPath) && !BusGoing(); ++polls) Pause();
  if (BusGoing() || !FileExists(kGoPath) || gDevice == nullptr) return;
  KeepScreen();
  FILE* results = std::fopen(kRemovalPath, "w");
  if (results == nullptr) return;
  ListenForTargetChanges(OnAttachAsked);
  Stream stream;
  const bool opened = OpenStream(&gPrimary, *FindMode(kDesktops[0].mode), false, &stream);
  if (FILE* streaming = std::fopen(kStreamingPath, "w")) std::fclose(streaming);
  bool reported = false;
  uint32_t frames = 0;
  for (; opened && frames < kMostLoadFrames && !SurpriseRemovalSeen(); ++frames) {
    DrawFrames(&gPrimary, &stream, 1);
    if (!reported && gAttachAsked != 0) {
      ReportAdapterGone();
      reported = true;
    }
    Pause();
  }
  StoppedCalling();
  const bool surprise = SurpriseRemovalSeen();
  const bool removed = reported && WaitForAdapterRemoved();
  ListenForTargetChanges(nullptr);
  // The driver's removal stopped the worker: the frame is the client's again.
  if (opened && removed) {
    DeleteDemoDesktop(stream.demo);
    ExFreePool(stream.frame);
  }
  std::fprintf(results,
               "removal streamed %u frames, %zu rectangles posted, started %d, attach in flight %ld, "
               "reported gone %d, surprise removal %d, removed %d\n",
               frames, opened ? stream.posted : 0, opened && stream.started, gAttachAsked, reported, surprise,
               removed);
  std::fclose(results);
}

}  // namespace winebus
