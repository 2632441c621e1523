// Plug and Play and power events of the machine: stop, start,
// surprise-remove, sleep, wake, plug; quit for a running machine.
#include <fmt/format.h>

#include "tools/commands.h"

namespace tools {
namespace {

Action ParseEvent(Arguments& arguments, MachineEvent event, const char* done) {
  arguments.Expect(0, 0);
  return [event, done](Session& session) {
    session.channel.Event(event);
    fmt::print("{}\n", done);
  };
}

Action ParseStop(Arguments& arguments) { return ParseEvent(arguments, MachineEvent::Stop, "stopped"); }
Action ParseStart(Arguments& arguments) { return ParseEvent(arguments, MachineEvent::Start, "started"); }
Action ParseSurpriseRemove(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::SurpriseRemove, "surprise-removed");
}
Action ParseSleep(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Sleep, "asleep (system S3, adapter D3)");
}
Action ParseWake(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Wake, "awake (system S0, adapter D0)");
}
Action ParsePlug(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Plug, "plugged in and started");
}

Action ParseQuit(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    session.channel.Quit();
    fmt::print("the machine is shutting down\n");
  };
}

constexpr CommandEntry kCommands[] = {
    {"stop", "stop", "query-stop and stop the adapter", ParseStop, "stop -- status"},
    {"start", "start", "start the adapter again", ParseStart, "stop -- start -- status"},
    {"surprise-remove", "surprise-remove", "pull the cable: surprise removal, then removal", ParseSurpriseRemove, "surprise-remove"},
    {"sleep", "sleep", "put the system to sleep (S3)", ParseSleep, "sleep -- wake"},
    {"wake", "wake", "wake the system (S0)", ParseWake, "set-mode 22 -- sleep -- wake"},
    {"plug", "plug", "plug the adapter back in after a removal", ParsePlug, "surprise-remove -- plug -- status"},
    {"quit", "quit", "end a running machine (with --connect)", ParseQuit, "--connect quit"},
};

}  // namespace

std::span<const CommandEntry> MachineCommands() { return kCommands; }

}  // namespace tools
