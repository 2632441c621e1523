// One fuzz input as a run of display-client calls on a started adapter whose
// worker is sending: mode sets, start and stop, posted rectangles, source
// windows, overlay and image records with any field values, the active
// client, rotation and mirroring, display power and the queries. The primary
// and secondary clients and the machine are built once and reused.
//
// After each input the active client's desktop is sent whole through the
// worker and the adapter's visible frame must be what the screen model
// says; the adapter must have recorded no protocol error. Either finding
// aborts with what differed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace usbdisp::fuzz {

// Calls one input holds at most.
constexpr int kMaxClientCalls = 16;

int RunClientCallsInput(const std::uint8_t* data, std::size_t size);
// Removes the adapter and unloads the driver with every check, then drops
// the clients; a program calls it before it exits.
void ReleaseClientCallsMachine();

// Layout of one call in an input, for seed corpora.
enum class ClientCall : std::uint8_t {
  SetMode,          // mode index byte (a published mode), or past the catalogue a raw 32-bit number
  StartUpdates,
  StopUpdates,
  PostRectangle,    // repeat byte, left, top, right, bottom
  SourceWindow,     // left, top, right, bottom, source width, height (each taken modulo 2049), display width, height
  OverlayRequest,   // the record's bytes; its bits point at a surface of the size it states
  ImageRequest,     // the record's bytes; its pixels point at a bitmap of the size it states
  SetActiveClient,  // value byte
  DisplayPower,     // on byte
  Queries,          // EDID, device information, scaling record, colour table, slots 3, 8, 9, 12, 15
  SetRotation,      // value byte, taken modulo 5 (4 is refused)
  SetMirrorMode,    // value byte, taken modulo 5 (0 and 4 are refused)
};
constexpr int kClientCallKinds = 12;

struct ClientCallRecord {
  ClientCall call = ClientCall::StartUpdates;
  bool secondary = false;
  std::vector<std::uint8_t> arguments;  // in the layout above
};
std::vector<std::uint8_t> EncodeClientCallsInput(const std::vector<ClientCallRecord>& calls);

}  // namespace usbdisp::fuzz
