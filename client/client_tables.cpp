#include "client/client_tables.h"

#include "client/client_gate.h"
#include "client/client_records.h"
#include "client/client_updates.h"
#include "client/desktop_window.h"
#include "client/device_queries.h"
#include "client/image_post.h"
#include "client/worker_requests.h"
#include "device/io_reference.h"
#include "device/power_gate.h"
#include "update/worker_control.h"
#include "transport/command_protocol.h"
#include "update/update_queue.h"

namespace usbdisp {

namespace {

constexpr ClientSide kPrimary = ClientSide::Primary;
constexpr ClientSide kSecondary = ClientSide::Secondary;

// An entry behind its table's gate: when its client is not the active one or
// the device is not working it returns at once (false, or nothing);
// otherwise Work runs under a working reference. An entry
// that talks to the adapter also passes the power gate, waiting within its
// limit while the adapter is powered down.
enum class Talks : bool { No, ToAdapter };
template <ClientSide Side, auto Work, Talks Talking = Talks::No>
struct Gated;
template <ClientSide Side, Talks Talking, typename Result, typename... Args,
          Result (*Work)(plat::DeviceObject*, Args...)>
struct Gated<Side, Work, Talking> {
  static Result Entry(plat::DeviceObject* device, Args... args) {
    DeviceExtension* extension = ExtensionOf(device);
    if (!IsSideActive(extension, Side)) return Result();
    const WorkingReference reference(extension);
    if (!reference.Held()) return Result();
    if constexpr (Talking == Talks::ToAdapter) {
      const PowerGatePass pass(extension);
      if (!pass.Entered()) return Result();
      return Work(device, args...);
    } else {
      return Work(device, args...);
    }
  }
};

void LoadColorTable(plat::DeviceObject* device, const std::uint8_t* colorTable) {
  if (colorTable != nullptr) UploadColorTable(device, colorTable);
}

void DoNothing(plat::DeviceObject*) {}
bool Answer(plat::DeviceObject*) { return true; }
bool Refuse(plat::DeviceObject*) { return false; }

void PostRectangle(plat::DeviceObject* device, const UpdateRectangle* rectangle) {
  if (rectangle != nullptr) PostUpdateRectangle(device, rectangle);
}

// The four unnamed values belong to the slot's signature only; the frame buffer alone is passed
// on.
template <ClientSide Side>
bool StartUpdates(plat::DeviceObject* device, void* frameBuffer, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) {
  return StartClientUpdates(device, Side, frameBuffer);
}

template <ClientSide Side>
bool StopUpdates(plat::DeviceObject* device) {
  return StopClientUpdates(device, Side);
}

template <ClientSide Side>
bool Register(plat::DeviceObject* device, DisplayClient* client) {
  return RegisterDisplayClient(device, Side, client);
}

// Ungated, so the inactive client can also ask which side is active.
std::uint32_t GetActiveClient(plat::DeviceObject* device) { return LoadShared(ExtensionOf(device)->ActiveClient); }

bool RefuseSourceWindow(plat::DeviceObject*, const UpdateRectangle*, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) {
  return false;
}

template <ClientSide Side>
constexpr ClientFunctionTable MakeTable() {
  constexpr bool kSecond = Side == kSecondary;
  // The initialiser is positional: the first line is slot 1, GetDeviceInfo is slot 18. Moving a
  // line renumbers the slots after it, and entries with equal signatures, such as Answer and
  // Refuse, can be swapped without a compile error.
  return ClientFunctionTable{
      Gated<Side, SetDisplayModeWithWorkerStopped, Talks::ToAdapter>::Entry,
      Gated<Side, LoadColorTable, Talks::ToAdapter>::Entry,
      Gated<Side, DoNothing>::Entry,
      Gated<Side, StartUpdates<Side>>::Entry,
      StopUpdates<Side>,
      Gated<Side, PostRectangle>::Entry,
      Register<Side>,
      Answer,
      GetActiveClient,
      AccessScalingRecord,
      Gated<Side, PostOverlayRequest>::Entry,
      Gated<Side, Answer>::Entry,
      Gated<Side, SetDisplayPower>::Entry,
      Gated<Side, PostImageRequest>::Entry,
      kSecond ? Gated<Side, Answer>::Entry : Gated<Side, Refuse>::Entry,
      GetClientEdid,
      kSecond ? Gated<Side, SetSourceWindow>::Entry : RefuseSourceWindow,
      GetDeviceInfo,
      nullptr,
      nullptr,
  };
}

}  // namespace

// The extern declarations in the header give these tables external linkage; a const at namespace
// scope would otherwise be local to this file.
const ClientFunctionTable PrimaryTable = MakeTable<kPrimary>();
const ClientFunctionTable SecondaryTable = MakeTable<kSecondary>();

}  // namespace usbdisp
