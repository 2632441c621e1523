#include "fuzz/client_calls_target.h"

#include <algorithm>
#include <memory>

#include "device/device_extension.h"
#include "driver/driver_entry.h"
#include "emulator/adapter.h"
#include "fuzz/client_calls_screen.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/overlay_layout.h"
#include "hw/mode_timings.h"
#include "platform/host/host.h"
#include "public/display_modes.h"
#include "public/image_request.h"
#include "public/ioctl_codes.h"
#include "sim/display_client.h"
#include "sim/emulator_device.h"
#include "sim/machine.h"
#include "public/byte_order.h"
#include "update/overlay_request.h"

namespace usbdisp::fuzz {

namespace {

constexpr std::uint32_t kStartWidth = 800;
constexpr std::uint32_t kStartHeight = 600;
constexpr std::uint32_t kStartBits = 32;
// Overlay surfaces and image bitmaps come from one block this size; a record
// that states more memory than that gets a null pointer instead.
constexpr std::size_t kSourceBlockBytes = 8u << 20;
constexpr std::size_t kColorTableBytes = 768;
constexpr std::size_t kEdidBytes = 128;
constexpr int kMaxRepeats = 160;  // more than the update queue's slots
// A mode set with a source window in force makes the driver read the frame
// as the stated source size: the clients state at most this many pixels a
// side and keep frames that hold it, as a real client's would.
constexpr std::uint32_t kMaxSourceSide = 2048;
constexpr std::size_t kFrameFloorBytes = std::size_t{kMaxSourceSide} * kMaxSourceSide * 4;

std::uint32_t StartModeNumber() {
  const std::uint32_t number = PublishedModeNumber(kStartWidth, kStartHeight, kStartBits);
  if (number == 0) Abort("no starting mode in the catalogue");
  return number;
}

// The adapter, a tool's handle and both display clients, started with the
// primary's updates running; kept for the life of the process.
struct ClientMachine {
  emu::Adapter adapter;
  sim::EmulatorDevice device{adapter};
  std::unique_ptr<sim::Machine> machine;
  std::unique_ptr<sim::KernelDisplayClient> clients[2];
  plat::FileObject* file = nullptr;
  // Never written after it is filled here, so the worker may read it at any
  // time; it lives as long as the machine, so a record still pending in the
  // driver never points at freed memory.
  std::vector<std::uint8_t> sourceBlock;
  std::uint32_t startMode = StartModeNumber();
  // The mode each client last set through its catalogue.
  std::uint32_t clientModes[2] = {startMode, startMode};
  ScreenCheck screen;

  ClientMachine() : sourceBlock(kSourceBlockBytes) {
    for (std::size_t i = 0; i < sourceBlock.size(); ++i) sourceBlock[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    Build();
  }

  void Build() {
    StartFuzzMachine(adapter, device, &machine, &file);
    for (auto role : {sim::ClientRole::Primary, sim::ClientRole::Secondary}) {
      auto client = std::make_unique<sim::KernelDisplayClient>(*machine, role);
      if (client->Connect() != plat::kStatusSuccess || !client->Register()) Abort("a display client did not register");
      client->KeepFrameAtLeast(kFrameFloorBytes);
      // Each client has a frame buffer from the start, so either can be
      // made to send its desktop after an input (the secondary's mode set
      // is refused by the driver while the primary is active).
      client->SetMode(startMode);
      clients[role == sim::ClientRole::Secondary ? 1 : 0] = std::move(client);
    }
  }

  DeviceExtension* Extension() { return ExtensionOf(machine->FunctionDevice()); }

  bool SetValue(std::uint32_t code, std::uint32_t value) {
    std::vector<std::uint8_t> input(sizeof value);
    PutLe32(input.data(), value);
    std::vector<std::uint8_t> output;
    const sim::RequestResult result = machine->Io().DeviceIoControl(file, code, input, output);
    if (!result.completed) Abort("a tool's setting did not complete within its deadline");
    return plat::NtSuccess(result.status);
  }
  bool SetActiveClient(std::uint32_t value) { return SetValue(kIoctlSetActiveClient, value); }

  // A turn, and the active client's mode set again as a client does when it
  // sees the turn in its record. Held back: a turn with no mode set after
  // it leaves the desktop's sizes unturned, and the worker then sends a
  // picture as tall as the desktop is wide, past the visible frame (an 8-bit
  // 1280x720 desktop turned 3 sends lines 720 to 1279 into overlay memory).
  void SetRotation(std::uint32_t value) {
    const std::uint32_t before = Extension()->Rotation;
    if (!SetValue(kIoctlSetRotation, value) || value == before) return;
    const int active = Extension()->ActiveClient != 0 ? 1 : 0;
    if (!clients[active]->FrameBuffer().empty()) clients[active]->SetMode(clientModes[active]);
  }

  // The active client's desktop, sent whole, against the screen model; and
  // the adapter's complaints.
  void CheckScreen() {
    DeviceExtension* extension = Extension();
    sim::KernelDisplayClient& active = *clients[extension->ActiveClient != 0 ? 1 : 0];
    const std::string difference = screen.Run(*machine, adapter, file, active);
    if (!difference.empty()) Abort("the adapter's frame is not the screen model's: " + difference);
    const std::vector<std::string> complaints = TakeComplaints();
    if (!complaints.empty()) {
      Abort("the adapter recorded a " + complaints.front() + "; the last transfers:" + AdapterEventsBeforeComplaint(*machine, 40));
    }
  }

  // Every input starts with the primary active and upright, in a mode, its
  // worker running.
  void Prepare() {
    SetActiveClient(0);
    const bool turned = Extension()->Rotation != 0;
    SetValue(kIoctlSetRotation, 0);
    sim::KernelDisplayClient& primary = *clients[0];
    if (turned || primary.FrameBuffer().empty()) primary.SetMode(startMode);
    primary.StartUpdates();
  }

  // Both tables stop what they started, so no worker reads a frame buffer
  // the next input's mode set replaces.
  void Settle() {
    for (auto& client : clients) client->StopUpdates();
  }

  // An input may leave the adapter unable to go on (a latched gone state);
  // the machine is then taken down with every check and built anew.
  void RebuildIfBroken() {
    DeviceExtension* extension = Extension();
    if (IsWorking(extension) && !IsDeviceGone(extension)) return;
    TearDown();
    Build();
  }

  // The driver holds the clients' records until removal: the device goes
  // first, the clients after it.
  void TearDown() {
    Settle();
    machine->Io().Close(file);
    file = nullptr;
    const sim::RequestResult removed = machine->Remove();
    if (!removed.completed) Abort("removal did not complete");
    machine->UnloadDriver();
    for (auto& client : clients) client.reset();
    machine.reset();
  }

  // A pointer into the source block whose stated extent ends at the block's
  // end, so a read past what the record states leaves the block; null when
  // the record states more than the block holds.
  std::uint64_t SourceAddress(std::uint64_t statedBytes) {
    if (statedBytes > sourceBlock.size()) return 0;
    return reinterpret_cast<std::uintptr_t>(sourceBlock.data() + sourceBlock.size() - statedBytes);
  }
};

ClientMachine* gShared = nullptr;

ClientMachine& Shared() {
  if (gShared == nullptr) {
    CollectComplaints();
    gShared = new ClientMachine();
    TakeComplaints();  // the boot's, if any, belong to no input
  }
  return *gShared;
}

UpdateRectangle ReadRectangle(FuzzInput& in) {
  UpdateRectangle rectangle{};
  rectangle.Left = static_cast<std::int32_t>(in.Le32());
  rectangle.Top = static_cast<std::int32_t>(in.Le32());
  rectangle.Right = static_cast<std::int32_t>(in.Le32());
  rectangle.Bottom = static_cast<std::int32_t>(in.Le32());
  return rectangle;
}

void PutAddress(std::uint8_t* record, std::uint32_t offset, std::uint64_t address) {
  PutLe32(record + offset, static_cast<std::uint32_t>(address));
  PutLe32(record + offset + sizeof(std::uint32_t), static_cast<std::uint32_t>(address >> 32));
}

// The surface an overlay record states: its pitch times its height.
void PointOverlayAtSurface(ClientMachine& m, std::uint8_t* record) {
  const OverlayRecord overlay = ReadOverlayRecord(record);
  const std::uint64_t stated = std::uint64_t{overlay.Pitch} * overlay.SurfaceHeight;
  PutAddress(record, OverlayFields().bits, m.SourceAddress(stated));
}

// The bitmap an image record states: rows up to its source bottom at its
// pitch, the last one up to its source right edge. A record with a negative
// edge is refused before any pixel is read.
void PointImageAtBitmap(ClientMachine& m, std::uint8_t* record) {
  const auto bottom = static_cast<std::int32_t>(GetLe32(record + kImageSourceBottomOffset));
  const auto right = static_cast<std::int32_t>(GetLe32(record + kImageSourceRightOffset));
  const std::uint64_t pitch = GetLe32(record + kImageSourcePitchOffset);
  const std::uint64_t bytesPerPixel = GetLe32(record + kImageBytesPerPixelOffset);
  std::uint64_t stated = 0;
  if (bottom > 0 && right > 0) {
    const std::uint64_t lastRow = static_cast<std::uint64_t>(right) * bytesPerPixel;
    stated = (static_cast<std::uint64_t>(bottom) - 1) * pitch + lastRow;
    if (stated < lastRow) stated = UINT64_MAX;  // wrapped: more than any block
  }
  PutAddress(record, kImageSourcePixelsOffset, m.SourceAddress(stated));
}

// Held back: a desktop narrower than the narrowest send (28 pixels) under a
// left-right mirror, or one line high under a top-bottom mirror, is placed
// by its widened rectangle, so the desktop lands off its mirrored place (a
// 292x1 desktop flipped shows its line on the frame's second line). A mode
// set takes a window's source size as the desktop, so sources are at least
// this large (or 0).
constexpr std::uint32_t kNarrowestMirroredWidth = 28;
constexpr std::uint32_t kLowestFlippedHeight = 2;

std::uint32_t SourceSide(std::uint32_t value, std::uint32_t least) {
  const std::uint32_t side = value % (kMaxSourceSide + 1);
  return side == 0 ? 0 : std::max(side, least);
}

void SetMode(ClientMachine& m, int which, FuzzInput& in) {
  sim::KernelDisplayClient& client = *m.clients[which];
  const std::uint8_t index = in.Byte();
  if (index < kPublishedModes.size()) {
    if (client.SetMode(kPublishedModes[index].Number)) m.clientModes[which] = kPublishedModes[index].Number;
    return;
  }
  // A number the driver has no timing for must change nothing; one it has
  // would leave the client's frame buffer the wrong size, so it goes through
  // the client instead.
  const std::uint32_t number = in.Le32();
  if (FindModeTiming(number) == nullptr) {
    client.Table().SetMode(client.Device(), number);
  } else if (client.SetMode(number)) {
    m.clientModes[which] = number;
  }
}

void Queries(ClientMachine& m, sim::KernelDisplayClient& client) {
  const ClientFunctionTable& table = client.Table();
  plat::DeviceObject* device = client.Device();
  std::uint8_t edid[kEdidBytes];
  table.GetEdid(device, edid);
  DeviceInfo info{};
  table.GetDeviceInfo(device, &info);
  ScalingRecord scaling{};
  table.AccessScalingRecord(device, &scaling, false);
  table.LoadColorTable(device, m.sourceBlock.data() + m.sourceBlock.size() - kColorTableBytes);
  table.Idle(device);
  table.AlwaysTrue(device);
  table.GetActiveClient(device);
  table.IsActive(device);
  table.Slot15(device);
}

void CallOne(ClientMachine& m, FuzzInput& in) {
  const auto call = static_cast<ClientCall>(in.Byte() % kClientCallKinds);
  const int which = in.Byte() & 1;
  sim::KernelDisplayClient& client = *m.clients[which];
  const ClientFunctionTable& table = client.Table();
  plat::DeviceObject* device = client.Device();
  switch (call) {
    case ClientCall::SetMode:
      SetMode(m, which, in);
      break;
    case ClientCall::StartUpdates:
      client.StartUpdates();
      break;
    case ClientCall::StopUpdates:
      client.StopUpdates();
      break;
    case ClientCall::PostRectangle: {
      const int repeats = 1 + in.Byte() % kMaxRepeats;
      const UpdateRectangle rectangle = ReadRectangle(in);
      for (int i = 0; i < repeats; ++i) table.PostUpdateRectangle(device, &rectangle);
      break;
    }
    case ClientCall::SourceWindow: {
      const UpdateRectangle window = ReadRectangle(in);
      const std::uint32_t sourceWidth = SourceSide(in.Le32(), kNarrowestMirroredWidth);
      const std::uint32_t sourceHeight = SourceSide(in.Le32(), kLowestFlippedHeight);
      const std::uint32_t displayWidth = in.Le32();
      const std::uint32_t displayHeight = in.Le32();
      table.SetSourceWindow(device, &window, sourceWidth, sourceHeight, displayWidth, displayHeight);
      break;
    }
    case ClientCall::OverlayRequest: {
      std::vector<std::uint8_t> record = in.Bytes(kOverlayRequestSize);
      PointOverlayAtSurface(m, record.data());
      table.PostOverlayRequest(device, record.data());
      break;
    }
    case ClientCall::ImageRequest: {
      std::vector<std::uint8_t> record = in.Bytes(kImageRequestSize);
      PointImageAtBitmap(m, record.data());
      table.PostImageRequest(device, record.data());
      break;
    }
    case ClientCall::SetActiveClient:
      m.SetActiveClient(in.Byte());
      break;
    case ClientCall::DisplayPower:
      table.SetDisplayPower(device, (in.Byte() & 1) != 0);
      break;
    case ClientCall::Queries:
      Queries(m, client);
      break;
    case ClientCall::SetRotation:
      m.SetRotation(in.Byte() % 5);
      break;
    case ClientCall::SetMirrorMode:
      m.SetValue(kIoctlSetMirrorMode, in.Byte() % 5);
      break;
  }
}

}  // namespace

int RunClientCallsInput(const std::uint8_t* data, std::size_t size) {
  ClientMachine& m = Shared();
  m.Prepare();
  FuzzInput in(data, size);
  for (int i = 0; i < kMaxClientCalls && !in.Empty(); ++i) CallOne(m, in);
  m.CheckScreen();
  m.Settle();
  m.RebuildIfBroken();
  return 0;
}

void ReleaseClientCallsMachine() {
  if (gShared == nullptr) return;
  gShared->TearDown();
  delete gShared;
  gShared = nullptr;
}

std::vector<std::uint8_t> EncodeClientCallsInput(const std::vector<ClientCallRecord>& calls) {
  FuzzInputWriter out;
  for (const ClientCallRecord& record : calls) {
    out.Byte(static_cast<std::uint8_t>(record.call));
    out.Byte(record.secondary ? 1 : 0);
    out.Bytes(record.arguments);
  }
  return out.Data();
}

}  // namespace usbdisp::fuzz
