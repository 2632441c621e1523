/*
 * Keeps running counters and a bounded list of event texts. Faults are counted first and then
 * logged as events, so the counts stay complete even when the list is full.
 */
#include "emulator/diagnostics.h"

#include <cstdio>

namespace emu {
namespace {

// Indexed by the numeric value of Fault, so the order must follow the enum; a missing entry would
// leave a null pointer.
constexpr const char* kFaultNames[kFaultKinds] = {
    "unknown opcode",
    "bad length",
    "bad fixed field",
    "register out of range",
    "odd block count",
    "configuration access denied",
    "empty packet",
    "unknown endpoint",
    "reply overflow",
    "bad pixel opcode",
    "unknown pixel format",
    "byte count mismatch",
    "bad reserved byte",
    "frame memory overrun",
    "pin-control index",
    "I2C disabled",
    "I2C bad command",
};

}  // namespace

const char* FaultName(Fault fault) {
  const auto index = static_cast<size_t>(fault);
  return index < kFaultKinds ? kFaultNames[index] : "unknown fault";
}

void Diagnostics::Event(std::string text) {
  // A full list keeps its oldest texts and drops new ones.
  if (events_.size() >= kMaxEvents) {
    ++droppedSinceTake_;
    ++counters.eventsDropped;
    return;
  }
  events_.push_back(std::move(text));
}

void Diagnostics::Error(Fault fault, const std::string& text) {
  ++counters.protocolErrors;
  ++counters.faults[static_cast<size_t>(fault)];
  Event("protocol error: " + text);
}

std::vector<std::string> Diagnostics::TakeEvents() {
  std::vector<std::string> taken;
  taken.swap(events_);
  // After 4100 events the caller gets 4096 texts and a line saying 4 were dropped. This tally
  // restarts here, while counters.eventsDropped runs on until Clear.
  if (droppedSinceTake_ != 0) {
    taken.push_back("… " + std::to_string(droppedSinceTake_) + " more events dropped");
    droppedSinceTake_ = 0;
  }
  return taken;
}

void Diagnostics::Clear() {
  events_.clear();
  droppedSinceTake_ = 0;
  counters = AdapterCounters{};
}

// The mask limits the text to six characters and a terminator, which fits the buffer.
std::string Hex16(unsigned value) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

std::string Hex8(unsigned value) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

}  // namespace emu
