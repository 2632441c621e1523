/*
 * Clears all registers, then lays the listed power-on values over the zeros.
 */
#include "emulator/register_file.h"

namespace emu {

void RegisterFile::PowerOn() {
  values_.fill(0);
  for (const auto& entry : reg::kPowerOnValues) Set(entry.address, entry.value);
}

}  // namespace emu
