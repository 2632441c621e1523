#include "platform/sync.h"

namespace plat {

// A processor may spin only briefly; a longer wait gives the processor up
// where the level lets the thread sleep, and spins only where it cannot.
void Delay(std::uint32_t microseconds) {
  if (microseconds > kMaxStallMicroseconds && CurrentIrql() <= Irql::Apc) {
    DelayExecution(microseconds);
    return;
  }
  StallExecution(microseconds);
}

}  // namespace plat
