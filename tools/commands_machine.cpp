// Plug and Play and power events of the machine: stop, start,
// surprise-remove, sleep, wake, plug; quit for a running machine. After a
// start or wake the tool tells whether the mode set before is still set.
#include <fmt/format.h>

#include "tools/commands.h"
#include "tools/json_output.h"

namespace tools {
namespace {

// What happens to the mode across the event: a stop or sleep notes the mode
// set, a start or wake tells whether the adapter still has it.
enum class ModeCheck { None, Note, Tell };

std::string ModeName(std::uint32_t number) {
  const auto mode = FindCatalogueMode(number);
  return mode ? ModeText(*mode) : fmt::format("mode {}", number);
}

// The mode set through the control path, if the adapter still scans out its size.
std::optional<std::uint32_t> ModeScannedOut(Session& session) {
  const auto number = session.channel.CurrentModeNumber();
  const auto mode = number ? FindCatalogueMode(*number) : std::nullopt;
  const auto video = session.channel.VideoMode();
  if (!mode || !video || video->hActive != mode->width || video->vActive != mode->height) return std::nullopt;
  return number;
}

// The line that tells the mode's fate, and the same as JSON fields.
std::string TellMode(Session& session, nlohmann::json& document) {
  const auto before = session.modeBeforePowerDown;
  const auto now = ModeScannedOut(session);
  session.modeBeforePowerDown.reset();
  document["mode_before"] = NumberOrNull(before);
  document["mode"] = NumberOrNull(now);
  document["mode_survived"] = before ? nlohmann::json(now == before) : nlohmann::json();
  if (before && now == before) return fmt::format("the mode survived: {}", ModeName(*now));
  if (before) {
    return fmt::format("the mode did not survive: {} is no longer set{}", ModeName(*before),
                       now ? fmt::format(" ({} is)", ModeName(*now)) : "; set a mode again");
  }
  return now ? fmt::format("mode set: {}", ModeName(*now)) : std::string("no mode set");
}

Action ParseEvent(Arguments& arguments, MachineEvent event, const char* name, const char* done,
                  ModeCheck check = ModeCheck::None) {
  arguments.Expect(0, 0);
  return [event, name, done, check](Session& session) {
    if (check == ModeCheck::Note) session.modeBeforePowerDown = session.channel.CurrentModeNumber();
    session.channel.Event(event);
    nlohmann::json document = {{"event", name}, {"done", done}};
    std::string text = done;
    if (check == ModeCheck::Tell) text += "\n" + TellMode(session, document);
    Answer(session, document, text);
  };
}

Action ParseStop(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Stop, "stop", "stopped", ModeCheck::Note);
}
Action ParseStart(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Start, "start", "started", ModeCheck::Tell);
}
Action ParseSurpriseRemove(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::SurpriseRemove, "surprise-remove", "surprise-removed");
}
Action ParseSleep(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Sleep, "sleep", "asleep (system S3, adapter D3)", ModeCheck::Note);
}
Action ParseWake(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Wake, "wake", "awake (system S0, adapter D0)", ModeCheck::Tell);
}
Action ParsePlug(Arguments& arguments) {
  return ParseEvent(arguments, MachineEvent::Plug, "plug", "plugged in and started");
}

Action ParseQuit(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    session.channel.Quit();
    Answer(session, {{"event", "quit"}, {"done", "the machine is shutting down"}}, "the machine is shutting down");
  };
}

constexpr CommandEntry kCommands[] = {
    {"stop", "stop [--json]", "query-stop and stop the adapter", ParseStop, "stop -- status"},
    {"start", "start [--json]", "start the adapter again and tell whether the mode survived", ParseStart, "stop -- start -- status"},
    {"surprise-remove", "surprise-remove [--json]", "pull the cable: surprise removal, then removal", ParseSurpriseRemove, "surprise-remove"},
    {"sleep", "sleep [--json]", "put the system to sleep (S3)", ParseSleep, "sleep -- wake"},
    {"wake", "wake [--json]", "wake the system (S0) and tell whether the mode survived", ParseWake, "set-mode 22 -- sleep -- wake"},
    {"plug", "plug [--json]", "plug the adapter back in after a removal", ParsePlug, "surprise-remove -- plug -- status"},
    {"quit", "quit [--json]", "end a running machine (with --connect)", ParseQuit, "--connect quit"},
};

}  // namespace

std::span<const CommandEntry> MachineCommands() { return kCommands; }

}  // namespace tools
