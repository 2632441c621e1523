// Plug and Play and power events of the embedded machine: stop, start,
// surprise-remove, sleep, wake.
#include <fmt/format.h>

#include "tools/commands.h"

namespace tools {
namespace {

template <void (EmbeddedMachine::*kEvent)(), bool kForgetsMode>
Action ParseEvent(Arguments& arguments, const char* done) {
  arguments.Expect(0, 0);
  return [done](Session& session) {
    (session.machine.*kEvent)();
    // The adapter loses its mode; the next one is for a client or tool to set.
    if (kForgetsMode) session.currentMode.reset();
    fmt::print("{}\n", done);
  };
}

Action ParseStop(Arguments& arguments) { return ParseEvent<&EmbeddedMachine::Stop, true>(arguments, "stopped"); }
Action ParseStart(Arguments& arguments) { return ParseEvent<&EmbeddedMachine::Start, false>(arguments, "started"); }
Action ParseSurpriseRemove(Arguments& arguments) {
  return ParseEvent<&EmbeddedMachine::SurpriseRemove, true>(arguments, "surprise-removed");
}
Action ParseSleep(Arguments& arguments) {
  return ParseEvent<&EmbeddedMachine::Sleep, true>(arguments, "asleep (system S3, adapter D3)");
}
Action ParseWake(Arguments& arguments) {
  return ParseEvent<&EmbeddedMachine::Wake, false>(arguments, "awake (system S0, adapter D0)");
}

constexpr CommandEntry kCommands[] = {
    {"stop", "stop", "query-stop and stop the adapter", ParseStop},
    {"start", "start", "start the adapter again", ParseStart},
    {"surprise-remove", "surprise-remove", "pull the cable: surprise removal, then removal", ParseSurpriseRemove},
    {"sleep", "sleep", "put the system to sleep (S3)", ParseSleep},
    {"wake", "wake", "wake the system (S0)", ParseWake},
};

}  // namespace

std::span<const CommandEntry> MachineCommands() { return kCommands; }

}  // namespace tools
