/*
 * Packs a machine's activity into bytes, reads it back, and gives the adapter and worker states
 * their display names. Encoder and decoder walk one little-endian layout in the same order: four
 * single bytes, the mode number, three 64-bit counters, then a 20-byte record per pipe. The
 * payload carries no version or field names, so a change to one side must be matched in the other.
 */
#include "tools/machine_activity.h"

#include <fmt/format.h>

#include "sim/little_endian.h"
#include "tools/wire_cursor.h"

namespace tools {

std::vector<std::uint8_t> EncodeActivity(const MachineActivity& activity) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(activity.adapter));
  bytes.push_back(static_cast<std::uint8_t>(activity.worker));
  // The count travels in one byte, so the layout has room for at most 255 pipes.
  bytes.push_back(static_cast<std::uint8_t>(activity.pipes.size()));
  // Fills the fourth single byte; the decoder reads it and ignores its value.
  bytes.push_back(0);
  sim::PutLe32(bytes, activity.modeNumber);
  sim::PutLe64(bytes, activity.rectangles);
  sim::PutLe64(bytes, activity.frames);
  sim::PutLe64(bytes, activity.protocolErrors);
  for (const PipeActivity& pipe : activity.pipes) {
    sim::PutLe32(bytes, pipe.endpoint);
    sim::PutLe64(bytes, pipe.transfers);
    sim::PutLe64(bytes, pipe.bytes);
  }
  return bytes;
}

MachineActivity DecodeActivity(std::span<const std::uint8_t> payload) {
  protocol::Cursor cursor(payload, "the activity");
  MachineActivity activity;
  const std::uint8_t adapter = cursor.U8();
  const std::uint8_t worker = cursor.U8();
  // Checked before the casts, so a byte past the last enumerator is rejected. This relies on the
  // values running from 0 without gaps.
  if (adapter > static_cast<std::uint8_t>(AdapterState::Removed) ||
      worker > static_cast<std::uint8_t>(WorkerState::Secondary)) {
    throw protocol::ProtocolError("the activity names an unknown state");
  }
  activity.adapter = static_cast<AdapterState>(adapter);
  activity.worker = static_cast<WorkerState>(worker);
  const std::uint8_t pipes = cursor.U8();
  cursor.U8();
  activity.modeNumber = cursor.U32();
  activity.rectangles = cursor.U64();
  activity.frames = cursor.U64();
  activity.protocolErrors = cursor.U64();
  for (std::uint8_t i = 0; i < pipes; ++i) {
    PipeActivity pipe;
    pipe.endpoint = static_cast<std::uint8_t>(cursor.U32());
    pipe.transfers = cursor.U64();
    pipe.bytes = cursor.U64();
    activity.pipes.push_back(pipe);
  }
  // Three pipes make 32 + 3 * 20 = 92 bytes; a 93rd is an error.
  if (cursor.Left() != 0) throw protocol::ProtocolError("the activity has bytes past its fields");
  return activity;
}

const char* AdapterStateName(AdapterState state) {
  switch (state) {
    case AdapterState::Working:
      return "working";
    case AdapterState::Asleep:
      return "asleep";
    case AdapterState::Removed:
      return "removed";
  }
  return "unknown";
}

std::string WorkerStateText(WorkerState state) {
  switch (state) {
    case WorkerState::Stopped:
      return "stopped";
    case WorkerState::Primary:
      return "running (primary)";
    case WorkerState::Secondary:
      return "running (secondary)";
  }
  return "unknown";
}

}  // namespace tools
