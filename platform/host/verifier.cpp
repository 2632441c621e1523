// The verifier's stop: every misuse the backend detects ends here. By default
// it prints the fault and aborts; tests may record faults instead.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/sync.h"

#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace plat::host {
namespace {

// Sends each reported misuse to one process-wide handler, or prints it and aborts when none is
// set. CheckCaller turns a broken calling rule into such a report, and the text helpers format
// values for the messages. The handler is shared by all threads and guarded by the lock.
struct VerifierState {
  std::mutex lock;
  VerifierHandler handler;
};

VerifierState& State() {
  static VerifierState state;
  return state;
}

}  // namespace

void SetVerifierHandler(VerifierHandler handler) {
  VerifierState& state = State();
  std::lock_guard guard(state.lock);
  state.handler = std::move(handler);
}

void VerifierFail(const std::string& message) {
  VerifierHandler handler;
  {
    // The handler is copied out and called after the lock is released, so it may itself replace
    // the handler or report another fault without deadlock.
    VerifierState& state = State();
    std::lock_guard guard(state.lock);
    handler = state.handler;
  }
  if (handler) {
    handler(message);
    return;
  }
  (void)std::fprintf(stderr, "VERIFIER STOP: %s\n", message.c_str());
  (void)std::fflush(stderr);
  std::abort();
}

namespace internal {

void CheckCaller(const char* service, Irql ceiling) {
  // A handler may return, so execution can go on to the level check and one call may report twice.
  if (CurrentThreadTerminated()) {
    VerifierFail(std::string(service) + ": called by a system thread after it terminated");
  }
  const Irql level = CurrentIrql();
  if (level > ceiling) {
    VerifierFail(std::string(service) + ": called at IRQL " + std::to_string(static_cast<int>(level)) +
                 ", above the highest it allows (" + std::to_string(static_cast<int>(ceiling)) + ")");
  }
}

void ResetVerifier() { SetVerifierHandler(nullptr); }

std::string Hex(std::uint64_t value) {
  // Enough for 0x, 16 digits and the terminator, 19 characters in all.
  char text[24];
  (void)std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string PointerText(const void* pointer) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace internal
}  // namespace plat::host
