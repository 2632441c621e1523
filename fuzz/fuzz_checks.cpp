/*
 * Turns a verifier message or a wrong pool count into one line on stderr and an abort, so that
 * both kinds of finding end the process the same way.
 */
#include "fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host/host.h"

namespace usbdisp::fuzz {

void InstallVerifierAbort() {
  plat::host::SetVerifierHandler([](const std::string& message) { Abort("verifier: " + message); });
}

void Abort(const std::string& reason) {
  std::fprintf(stderr, "usbdisp fuzz finding: %s\n", reason.c_str());
  // abort() need not flush open streams, so the reason is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void CheckPoolBlocks(std::size_t expected, const char* when) {
  const std::size_t inUse = plat::host::PoolBlocksInUse();
  if (inUse == expected) return;
  std::string tags;
  // Reached only on a mismatch, so an input that passes never pays for the walk over the tags.
  for (const auto& usage : plat::host::PoolInUse()) tags += " " + plat::host::TagText(usage.tag) + "x" + std::to_string(usage.blocks);
  Abort(std::string("pool ") + when + ": " + std::to_string(inUse) + " blocks in use, expected " +
        std::to_string(expected) + ";" + tags);
}

}  // namespace usbdisp::fuzz
