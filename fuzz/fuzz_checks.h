// What every harness checks after an input: the verifier stays silent and no
// pool is left behind. A finding aborts, so libFuzzer keeps the input.
#pragma once
#include <cstddef>
#include <string>

namespace usbdisp::fuzz {

// Routes verifier reports to Abort; called once per process.
void InstallVerifierAbort();
// Prints the reason and aborts.
[[noreturn]] void Abort(const std::string& reason);
// Aborts when the pool blocks in use differ from `expected`.
void CheckPoolBlocks(std::size_t expected, const char* when);

}  // namespace usbdisp::fuzz
