// The registered DisplayClient records: registration through slot 7, the
// settings the driver writes into every registered record, and the event
// codes their Notify routines are called with.
#pragma once
#include <cstdint>

#include "client/client_gate.h"

namespace usbdisp {

// Slot 7. Stores the record, writes Rotation and ActiveClient into it; the
// primary's registration acknowledges a pending attach, the secondary's
// takes the primary's SharedContext. False when the device is not working
// or there is no record.
[[nodiscard]] bool RegisterDisplayClient(plat::DeviceObject* device, ClientSide side, DisplayClient* client);

// The record fields the driver keeps up to date in every registered client.
enum class ClientField : std::uint8_t { Rotation, ActiveClient, Option };
void WriteToRegisteredClients(DeviceExtension* extension, ClientField field, std::uint32_t value);

// Calls the Notify routine of one side's registered record with an event
// code; nothing when that side has no record. Called without a lock held.
void NotifyClient(DeviceExtension* extension, ClientSide side, std::uint32_t eventCode);
// The same for both registered records, the primary's first.
void NotifyClients(DeviceExtension* extension, std::uint32_t eventCode);

}  // namespace usbdisp
