// Diagnostic output: every DebugPrint call becomes one log entry, optionally
// echoed to standard error (SetDebugEcho or USBDISP_DEBUG=1). The log keeps
// the most recent entries, so a machine reused for hours (a fuzzer's) does
// not grow without end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/debug.h"
#include "platform/host/host.h"
#include "platform/host/internal.h"

namespace plat::host {
namespace {

constexpr std::size_t kDebugLinesKept = 100000;

struct DebugState {
  std::mutex lock;
  std::deque<DebugLine> lines;
  bool echo = false;
};

DebugState& State() {
  static DebugState state;
  return state;
}

bool EchoFromEnvironment() {
  const char* value = std::getenv("USBDISP_DEBUG");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

std::vector<DebugLine> DebugLog() {
  DebugState& state = State();
  std::lock_guard guard(state.lock);
  return std::vector<DebugLine>(state.lines.begin(), state.lines.end());
}

void ClearDebugLog() {
  DebugState& state = State();
  std::lock_guard guard(state.lock);
  state.lines.clear();
}

void SetDebugEcho(bool echo) {
  DebugState& state = State();
  std::lock_guard guard(state.lock);
  state.echo = echo;
}

namespace internal {
void ResetDebug() {
  DebugState& state = State();
  std::lock_guard guard(state.lock);
  state.lines.clear();
  state.echo = false;
}
}  // namespace internal

}  // namespace plat::host

namespace plat {

void DebugPrintV(std::uint32_t level, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (needed > 0) {
    text.resize(static_cast<std::size_t>(needed) + 1);
    (void)std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(needed));
  }
  static const bool envEcho = host::EchoFromEnvironment();
  host::DebugState& state = host::State();
  std::lock_guard guard(state.lock);
  if (state.echo || envEcho) (void)std::fprintf(stderr, "[%u] %s", level, text.c_str());
  state.lines.push_back(host::DebugLine{level, std::move(text)});
  if (state.lines.size() > host::kDebugLinesKept) state.lines.pop_front();
}

}  // namespace plat
