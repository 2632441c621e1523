// The display clients as a console user steers them: active-client,
// rotation, mirror, option, attach, detach, attached. Each setting command
// reads the value back when given none.
#include <array>

#include <fmt/format.h>

#include "public/ioctl_codes.h"
#include "tools/commands.h"
#include "tools/json_output.h"
#include "tools/numbers.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::uint32_t kPrimaryClient = 0;
constexpr std::uint32_t kSecondaryClient = 1;
constexpr std::uint32_t kDegreesPerQuarterTurn = 90;
// Attach is refused for parameter 0; detach carries no parameter of its own.
constexpr std::uint32_t kDetachParameter = 0;
// One control code serves both attach and detach; this byte in the request tells them apart.
constexpr std::uint8_t kAttachFlag = 1;
constexpr std::uint8_t kDetachFlag = 0;

// One table serves both directions, so a name that MirrorText prints can be typed back through
// ParseMirror.
struct MirrorName {
  std::uint32_t mode;
  const char* name;
};
constexpr std::array<MirrorName, 3> kMirrorNames = {{
    {usbdisp::kMirrorNormal, "none"},
    {usbdisp::kMirrorLeftRight, "left-right"},
    {usbdisp::kMirrorTopBottom, "top-bottom"},
}};

// The mode may come from the driver, so a value outside the table gets a word instead of an error;
// the callers print the number beside it.
std::string MirrorText(std::uint32_t mode) {
  for (const MirrorName& entry : kMirrorNames) {
    if (entry.mode == mode) return entry.name;
  }
  return "unknown";
}

std::uint32_t ParseMirror(const std::string& word) {
  for (const MirrorName& entry : kMirrorNames) {
    if (word == entry.name) return entry.mode;
  }
  // Decides which error a bad word gets. "left" holds letters no number has and gets the list of
  // names, while "7" goes on to ParseNumber with the bounds of the mirror modes. A word made of
  // hex letters, such as "bad", also goes to ParseNumber.
  const bool number = !word.empty() && word.find_first_not_of("0123456789xXabcdefABCDEF") == std::string::npos;
  if (!number) throw ToolError(fmt::format("'{}' is not a mirror mode (none, left-right, top-bottom or 1..3)", word));
  return static_cast<std::uint32_t>(ParseNumber(word, usbdisp::kMirrorNormal, usbdisp::kMirrorTopBottom));
}

// Any non-zero value selects the secondary client.
const char* ClientText(std::uint32_t activeClient) { return activeClient == kPrimaryClient ? "primary" : "secondary"; }

// Sends no input and reads the answer as one little-endian 32-bit value at offset 0.
std::uint32_t ReadValue(Session& session, std::uint32_t code) {
  return GetLe32(Call(session, code, {}, usbdisp::kControlValueSize), 0);
}

// No answer bytes are expected. A failed call throws, so the caller prints no value that was
// refused.
void WriteValue(Session& session, std::uint32_t code, std::uint32_t value) {
  Call(session, code, ValueRequest(value), 0);
}

bool IsRegistered(Session& session, std::uint32_t code) { return ReadValue(session, code) != 0; }

// A setting with a get and a set code: `NAME [VALUE] [--json]`, printed
// the same way after either.
struct Setting {
  std::uint32_t getCode;
  std::uint32_t setCode;
  // Called with the value just written or just read, so it must not assume the value passed the
  // command's own range check.
  void (*print)(std::uint32_t value, bool json);
};

// The word is parsed here, before the run, and the action keeps copies of the setting and the
// value. The value is optional because 0 is a real setting: "rotation 0" writes 0, while
// "rotation" alone reads.
Action SettingAction(Arguments& arguments, const Setting& setting, std::uint32_t (*parse)(const std::string&)) {
  arguments.Expect(0, 1);
  std::optional<std::uint32_t> value;
  if (arguments.Size() == 1) value = parse(arguments[0]);
  return [setting, value](Session& session) {
    if (value) WriteValue(session, setting.setCode, *value);
    // After a write this prints the value that was sent; the driver is not asked again.
    setting.print(value ? *value : ReadValue(session, setting.getCode), session.json);
  };
}

void PrintActiveClient(std::uint32_t value, bool json) {
  if (json) {
    PrintJson({{"active_client", value}, {"client", ClientText(value)}});
  } else {
    fmt::print("active client: {} ({})\n", value, ClientText(value));
  }
}

// The degrees are derived from the value: 3 quarter turns print as 270.
void PrintRotation(std::uint32_t value, bool json) {
  if (json) {
    PrintJson({{"rotation", value}, {"degrees", value * kDegreesPerQuarterTurn}});
  } else {
    fmt::print("rotation: {} ({} degrees)\n", value, value * kDegreesPerQuarterTurn);
  }
}

void PrintMirror(std::uint32_t value, bool json) {
  if (json) {
    PrintJson({{"mirror_mode", value}, {"mirror", MirrorText(value)}});
  } else {
    fmt::print("mirror mode: {} ({})\n", value, MirrorText(value));
  }
}

Action ParseActiveClient(Arguments& arguments) {
  static constexpr Setting kSetting{usbdisp::kIoctlGetActiveClient, usbdisp::kIoctlSetActiveClient, PrintActiveClient};
  // Writing accepts just 0 and 1, though a value read back may be another non-zero number, which
  // ClientText still calls secondary. The lambda captures nothing, so it converts to the plain
  // function pointer SettingAction takes.
  return SettingAction(arguments, kSetting, [](const std::string& word) {
    return static_cast<std::uint32_t>(ParseNumber(word, kPrimaryClient, kSecondaryClient));
  });
}

Action ParseRotation(Arguments& arguments) {
  static constexpr Setting kSetting{usbdisp::kIoctlGetRotation, usbdisp::kIoctlSetRotation, PrintRotation};
  return SettingAction(arguments, kSetting, [](const std::string& word) {
    return static_cast<std::uint32_t>(ParseNumber(word, 0, usbdisp::kMaxRotation));
  });
}

Action ParseMirrorMode(Arguments& arguments) {
  static constexpr Setting kSetting{usbdisp::kIoctlGetMirrorMode, usbdisp::kIoctlSetMirrorMode, PrintMirror};
  return SettingAction(arguments, kSetting, ParseMirror);
}

// The driver has no code that reads the option back, so a value is required.
Action ParseOption(Arguments& arguments) {
  arguments.Expect(1, 1);
  const std::uint32_t value = ParseDword(arguments[0]);
  return [value](Session& session) {
    // Control is used instead of Call because the status has to be looked at here: one value of it
    // gets an explanation of its own.
    const ControlResult result =
        session.channel.Control(usbdisp::kIoctlSetClientOption, ValueRequest(value), 0);
    // This test must come before the general one, which would otherwise report the bare status.
    // The same status means something else after an attach, so the two texts cannot be shared.
    if (result.status == plat::kStatusInvalidParameter) {
      throw ToolError(fmt::format("the active client is busy ({})", StatusText(result.status)));
    }
    if (!plat::NtSuccess(result.status)) throw ToolError("the driver answered " + StatusText(result.status));
    if (session.json) {
      PrintJson({{"client_option", value}});
    } else {
      fmt::print("client option: {:#x}\n", value);
    }
  };
}

// Parameter and flag go to the same offsets at which ParseAttached reads them from the driver's
// answer.
std::vector<std::uint8_t> AttachRequest(std::uint32_t parameter, std::uint8_t flag) {
  return RequestBytes(usbdisp::kAttachRequestSize)
      .Le32(usbdisp::kAttachParameterOffset, parameter)
      .Byte(usbdisp::kAttachFlagOffset, flag)
      .Bytes();
}

// Without a word the parameter is 1. The value is settled while parsing, so a bad one is refused
// before the display is touched.
Action ParseAttach(Arguments& arguments) {
  arguments.Expect(0, 1);
  // 0 means "no display" to the driver, so an attach always names one.
  const std::uint32_t parameter =
      arguments.Size() == 1 ? static_cast<std::uint32_t>(ParseNumber(arguments[0], 1, UINT32_MAX)) : 1;
  return [parameter](Session& session) {
    const ControlResult result = session.channel.Control(usbdisp::kIoctlSetAttached,
                                                         AttachRequest(parameter, kAttachFlag), 0);
    // The two statuses with a known cause are told apart first; other failures fall through to the
    // general message. Nothing is printed as attached until all three tests have passed.
    if (result.status == plat::kStatusAddressAlreadyAssociated) {
      throw ToolError(fmt::format("the display is already attached ({})", StatusText(result.status)));
    }
    if (result.status == plat::kStatusInvalidParameter) {
      throw ToolError(fmt::format("no primary display client registered in time ({})", StatusText(result.status)));
    }
    if (!plat::NtSuccess(result.status)) throw ToolError("the driver answered " + StatusText(result.status));
    if (session.json) {
      PrintJson({{"attached", true}, {"parameter", parameter}});
    } else {
      fmt::print("attached (parameter {})\n", parameter);
    }
  };
}

// No status needs explaining here, so Call's own error is enough. The request has the same layout
// as for attach, with both fields 0.
Action ParseDetach(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    Call(session, usbdisp::kIoctlSetAttached, AttachRequest(kDetachParameter, kDetachFlag), 0);
    if (session.json) {
      PrintJson({{"attached", false}});
    } else {
      fmt::print("detached; the display clients are forgotten\n");
    }
  };
}

// The state comes from three separate requests, so it is not one snapshot: a client may register
// between them. All three are read before the first line is printed, so a failure leaves no half
// answer on standard output.
Action ParseAttached(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    const auto answer = Call(session, usbdisp::kIoctlGetAttached, {}, usbdisp::kAttachAnswerSize);
    // The flag byte is indexed directly below, and reading past the end of a vector is undefined.
    // The answer therefore has to reach that byte, but its exact length is not enforced.
    if (answer.size() <= usbdisp::kAttachFlagOffset) {
      throw ToolError(fmt::format("the driver answered {} bytes, not {}", answer.size(), usbdisp::kAttachAnswerSize));
    }
    const std::uint32_t parameter = GetLe32(answer, usbdisp::kAttachParameterOffset);
    const bool attached = answer[usbdisp::kAttachFlagOffset] != 0;
    const bool primary = IsRegistered(session, usbdisp::kIoctlIsPrimaryRegistered);
    const bool secondary = IsRegistered(session, usbdisp::kIoctlIsSecondaryRegistered);
    if (session.json) {
      PrintJson({{"attached", attached},
                 {"parameter", parameter},
                 {"primary_registered", primary},
                 {"secondary_registered", secondary}});
      return;
    }
    fmt::print("attached:         {} (parameter {})\n", attached ? "yes" : "no", parameter);
    fmt::print("primary client:   {}\n", primary ? "registered" : "none");
    fmt::print("secondary client: {}\n", secondary ? "registered" : "none");
  };
}

// The order here is the order in the usage list. The usage text also appears in the errors of
// Arguments, and its ranges are written by hand, so change it together with the Expect and
// ParseNumber bounds of the command. Details are left out and stay null, which CommandHelp skips.
constexpr CommandEntry kCommands[] = {
    {"active-client", "active-client [0|1] [--json]", "the client whose calls take effect: 0 primary, 1 secondary",
     ParseActiveClient, "active-client"},
    {"rotation", "rotation [0-3] [--json]", "quarter turns of the desktop on the adapter",
     ParseRotation, "rotation"},
    {"mirror", "mirror [MODE] [--json]", "none, left-right or top-bottom (1-3), while the secondary is active",
     ParseMirrorMode, "mirror"},
    {"option", "option VALUE [--json]", "hand a 32-bit option to the display clients", ParseOption, "option 1"},
    {"attach", "attach [PARAMETER] [--json]", "attach the display (parameter 1 by default) and wait for the client",
     ParseAttach, "attach"},
    {"detach", "detach [--json]", "detach the display: updates stop, the clients are forgotten", ParseDetach, "attach -- detach"},
    {"attached", "attached [--json]", "the attach state and which clients are registered", ParseAttached, "attached"},
};

}  // namespace

// The span refers to a table with static storage, so the pointers AllCommands collects from it
// stay valid for the whole run.
std::span<const CommandEntry> ClientCommands() { return kCommands; }

}  // namespace tools
