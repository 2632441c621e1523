// Puts the host back to its start state between tests.
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace plat::host {

void ResetHost() {
  internal::ResetVerifier();
  internal::ResetClock();
  internal::ResetDebug();
  internal::ResetPoolFaults();
  internal::ResetMdlFaults();
  internal::ResetRegistry();
  internal::ResetInterfaces();
  internal::ResetPower();
  internal::ResetExtendedState();
}

}  // namespace plat::host
