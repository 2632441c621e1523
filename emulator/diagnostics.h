// Counters and the bounded list of event texts that the adapter keeps about
// what it made of each packet.
#pragma once

#include <string>
#include <vector>

#include "emulator/types.h"

namespace emu {

class Diagnostics {
 public:
  // Beyond this many untaken events new ones are only counted.
  static constexpr size_t kMaxEvents = 4096;

  void Event(std::string text);
  void Error(Fault fault, const std::string& text);
  std::vector<std::string> TakeEvents();
  void Clear();

  AdapterCounters counters;

 private:
  std::vector<std::string> events_;
  uint64_t droppedSinceTake_ = 0;
};

// "0xFCB0", "0x20": the forms events use for addresses and bytes.
std::string Hex16(unsigned value);
std::string Hex8(unsigned value);

}  // namespace emu
