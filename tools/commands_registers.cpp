// Adapter registers and raw packets: read-reg, write-reg, send-command,
// send-data, send-opcode-26.
#include <fmt/format.h>

#include "public/register_window.h"
#include "public/ioctl_codes.h"
#include "tools/commands.h"
#include "tools/json_output.h"
#include "tools/numbers.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// Both register commands quote the window through this text, so a refusal of a read and of a write
// name the same bounds.
std::string WindowText() {
  return fmt::format("0x{:04X}..0x{:04X}", usbdisp::kRegisterWindowFirst, usbdisp::kRegisterWindowLast);
}

// The address is parsed here, before the action exists, while its place in the window is looked at
// only after the driver has returned nothing. An address outside the window is therefore still
// sent to the driver, unlike in write-reg.
Action ParseReadRegister(Arguments& arguments) {
  arguments.Expect(1, 1);
  const std::uint32_t address = ParseDword(arguments[0]);
  return [address](Session& session) {
    const auto value =
        Call(session, usbdisp::kIoctlReadRegister, ValueRequest(address), usbdisp::kRegisterReadAnswerSize);
    // This check also guards value[0] below, which needs at least one byte in the answer.
    if (value.empty()) {
      // The driver completes with success and no data both for an address
      // outside its window and for a read the adapter did not answer.
      if (!usbdisp::InRegisterWindow(address)) {
        throw ToolError(fmt::format("the driver read nothing: 0x{:04X} is outside the register window {}", address,
                                    WindowText()));
      }
      throw ToolError(fmt::format("the adapter did not answer the read of 0x{:04X}", address));
    }
    if (session.json) {
      PrintJson({{"address", address}, {"value", value[0]}});
      return;
    }
    // The width of 4 counts the 0x prefix, so a value of 5 prints as 0x05.
    fmt::print("0x{:04X} = {:#04x}\n", address, value[0]);
  };
}

// All checks run while the command is parsed, so a refused address or value never becomes an
// action and no request is made for it.
Action ParseWriteRegister(Arguments& arguments) {
  arguments.Expect(2, 2);
  const std::uint32_t address = ParseDword(arguments[0]);
  const std::uint8_t value = ParseByte(arguments[1]);
  // The driver reports success for an address outside its window and writes
  // nothing; refusing here is the only way the user learns of it.
  if (!usbdisp::InRegisterWindow(address)) {
    throw ToolError(fmt::format("0x{:04X} is outside the register window {}", address, WindowText()));
  }
  return [address, value](Session& session) {
    // ParseByte yields one byte, but the request carries the value as a 32-bit little-endian
    // field: 0x3C goes out as 3C 00 00 00.
    const auto request = RequestBytes(usbdisp::kRegisterWriteRequestSize)
                             .Le32(usbdisp::kRegisterAddressOffset, address)
                             .Le32(usbdisp::kRegisterWriteValueOffset, value);
    // The output size is 0 because a write returns no data; the line printed next repeats the
    // arguments and is not read back from the adapter.
    Call(session, usbdisp::kIoctlWriteRegister, request.Bytes(), 0);
    Answer(session, {{"address", address}, {"value", value}}, fmt::format("0x{:04X} <- {:#04x}", address, value));
  };
}

// Parses each word by itself and joins the results in order, so "2600 0000" gives the same four
// bytes as "26000000". At least one word is required.
std::vector<std::uint8_t> HexWords(Arguments& arguments) {
  arguments.Expect(1, SIZE_MAX);
  std::vector<std::uint8_t> bytes;
  for (const std::string& word : arguments.From(0)) {
    const auto more = ParseHexBytes(word);
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  return bytes;
}

// The capture runs HexWords at parse time, so the action owns its bytes and does not touch the
// arguments later.
Action ParseSendCommand(Arguments& arguments) {
  return [bytes = HexWords(arguments)](Session& session) {
    Call(session, usbdisp::kIoctlSendCommand, bytes, 0);
    Answer(session, {{"pipe", "command"}, {"sent", HexString(bytes)}},
           fmt::format("sent {} bytes on the command pipe: {}", bytes.size(), HexBytes(bytes.data(), bytes.size())));
  };
}

Action ParseSendData(Arguments& arguments) {
  return [bytes = HexWords(arguments)](Session& session) {
    Call(session, usbdisp::kIoctlSendData, bytes, 0);
    Answer(session, {{"pipe", "data"}, {"bytes", bytes.size()}}, fmt::format("sent {} bytes on the data pipe", bytes.size()));
  };
}

// The "sent" text is a constant and does not come from the request or the driver, so it must be
// kept in step with what the request makes the driver send.
Action ParseSendOpcode26(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    Call(session, usbdisp::kIoctlSendOpcode26, ValueRequest(0), 0);
    Answer(session, {{"pipe", "command"}, {"sent", "26000000"}}, "sent command 0x26");
  };
}

constexpr CommandEntry kCommands[] = {
    {"read-reg", "read-reg ADDRESS [--json]", "read one adapter register", ParseReadRegister, "read-reg 0xFCB0"},
    {"write-reg", "write-reg ADDRESS VALUE [--json]", "write one adapter register", ParseWriteRegister, "write-reg 0xFC20 0x3C -- read-reg 0xFC20"},
    {"send-command", "send-command HEX... [--json]", "send a raw command packet on the command pipe", ParseSendCommand, "send-command 26000000"},
    {"send-data", "send-data HEX... [--json]", "send raw bytes on the data pipe in one transfer", ParseSendData, "send-data 0011"},
    {"send-opcode-26", "send-opcode-26 [--json]", "send the 4-byte command 0x26", ParseSendOpcode26, "send-opcode-26"},
};

}  // namespace

// The span points into a table with static storage, so it stays valid after the return.
std::span<const CommandEntry> RegisterCommands() { return kCommands; }

}  // namespace tools
