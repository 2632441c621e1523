#include "client/client_records.h"

#include <array>

#include "device/io_reference.h"
#include "platform/sync.h"

namespace usbdisp {

namespace {

void WriteField(DisplayClient* client, ClientField field, std::uint32_t value) {
  switch (field) {
    case ClientField::Rotation:
      StoreShared(client->Rotation, value);
      break;
    case ClientField::ActiveClient:
      StoreShared(client->ActiveClient, value);
      break;
    case ClientField::Option:
      StoreShared(client->Option, value);
      break;
  }
}

// Both records as they stand now: a registration may store one meanwhile,
// in a client's thread.
std::array<DisplayClient*, 2> RegisteredClients(const DeviceExtension* extension) {
  return {LoadShared(extension->PrimaryClient), LoadShared(extension->SecondaryClient)};
}

void Notify(DisplayClient* client, std::uint32_t eventCode) {
  if (client != nullptr && client->Notify != nullptr) client->Notify(client, eventCode, 0);
}

}  // namespace

bool RegisterDisplayClient(plat::DeviceObject* device, ClientSide side, DisplayClient* client) {
  DeviceExtension* extension = ExtensionOf(device);
  if (client == nullptr) return false;
  const WorkingReference reference(extension);
  if (!reference.Held()) return false;
  WriteField(client, ClientField::Rotation, LoadShared(extension->Rotation));
  WriteField(client, ClientField::ActiveClient, LoadShared(extension->ActiveClient));
  if (side == ClientSide::Primary) {
    StoreShared(extension->PrimaryClient, client);
    plat::SetEvent(&extension->AttachAckEvent);
    return true;
  }
  DisplayClient* primary = LoadShared(extension->PrimaryClient);
  if (!LoadShared(extension->SecondTableAllowed) && primary != nullptr) {
    StoreShared(client->SharedContext, LoadShared(primary->SharedContext));
  }
  StoreShared(extension->SecondaryClient, client);
  return true;
}

void WriteToRegisteredClients(DeviceExtension* extension, ClientField field, std::uint32_t value) {
  for (DisplayClient* client : RegisteredClients(extension)) {
    if (client != nullptr) WriteField(client, field, value);
  }
}

void NotifyClient(DeviceExtension* extension, ClientSide side, std::uint32_t eventCode) {
  Notify(side == ClientSide::Primary ? LoadShared(extension->PrimaryClient) : LoadShared(extension->SecondaryClient),
         eventCode);
}

void NotifyClients(DeviceExtension* extension, std::uint32_t eventCode) {
  for (DisplayClient* client : RegisteredClients(extension)) Notify(client, eventCode);
}

}  // namespace usbdisp
