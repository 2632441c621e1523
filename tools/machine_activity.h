// What a machine has done since it started, as `ctl watch` samples it once
// a second: bulk transfers and bytes per pipe, pixel rectangles the adapter
// took, frames the display clients drew through the client calls, and the
// state of the adapter and of its update worker. Travels on the control
// socket as the answer to an "activity" request.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

struct PipeActivity {
  std::uint8_t endpoint = 0;
  std::uint64_t transfers = 0;
  std::uint64_t bytes = 0;
};

// The values travel on the control socket and must not change.
enum class AdapterState : std::uint8_t { Working = 0, Asleep = 1, Removed = 2 };
enum class WorkerState : std::uint8_t { Stopped = 0, Primary = 1, Secondary = 2 };

struct MachineActivity {
  std::vector<PipeActivity> pipes;  // 0x03, 0x81, 0x02 in this order
  std::uint64_t rectangles = 0;     // pixel-rectangle headers taken by the adapter
  std::uint64_t frames = 0;         // drawing calls served: one per frame of a drawing tool
  std::uint64_t protocolErrors = 0;
  AdapterState adapter = AdapterState::Working;
  WorkerState worker = WorkerState::Stopped;  // whose frame a running worker reads, as the clients know it
  std::uint32_t modeNumber = kNoMode;
  static constexpr std::uint32_t kNoMode = 0xFFFFFFFF;
};

// The bulk pipes in the order the adapter's interface lists them.
inline constexpr std::uint8_t kActivityPipes[] = {0x03, 0x81, 0x02};

std::vector<std::uint8_t> EncodeActivity(const MachineActivity& activity);
// Throws protocol::ProtocolError for a payload that is not one.
MachineActivity DecodeActivity(std::span<const std::uint8_t> payload);

const char* AdapterStateName(AdapterState state);
// "stopped", "running (primary)", "running (secondary)"
std::string WorkerStateText(WorkerState state);

}  // namespace tools
