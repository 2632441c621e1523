// The adapter's I2C bus and the monitor lines: i2c-read, i2c-write,
// i2c-command-read, i2c-command-write, probe-companion, monitor-lines.
#include <fmt/format.h>

#include "public/ioctl_codes.h"
#include "tools/commands.h"
#include "tools/numbers.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// A raw read names its length in one byte; 0 stands for 256.
constexpr std::uint32_t kRawReadMaximum = 256;

// I2cRequest: device address, unused, first register, unused, count, two
// unused bytes; the write form then carries one 32-bit entry per byte.
RequestBytes I2cHeader(std::uint8_t device, std::uint8_t reg, std::uint32_t count) {
  RequestBytes request;
  request.Byte(device).Byte(0).Byte(reg).Byte(0).Le16(count).Le16(0);
  return request;
}

std::vector<std::uint8_t> Bytes(std::span<const std::string> words) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& word : words) bytes.push_back(ParseByte(word));
  return bytes;
}

Action ParseI2cRead(Arguments& arguments) {
  arguments.Expect(3, 3);
  const std::uint8_t device = ParseByte(arguments[0]);
  const std::uint8_t reg = ParseByte(arguments[1]);
  const std::uint16_t count = ParseWord(arguments[2]);
  return [device, reg, count](Session& session) {
    auto request = I2cHeader(device, reg, count);
    request.Le32(0);  // the record is at least 12 bytes long
    const auto bytes = Call(session, usbdisp::kIoctlI2cRead, request.Bytes(), count);
    fmt::print("{:#04x} from {:#04x}: {}\n", device, reg, HexBytes(bytes.data(), bytes.size()));
  };
}

Action ParseI2cWrite(Arguments& arguments) {
  arguments.Expect(3, SIZE_MAX);
  const std::uint8_t device = ParseByte(arguments[0]);
  const std::uint8_t reg = ParseByte(arguments[1]);
  const auto bytes = Bytes(arguments.From(2));
  return [device, reg, bytes](Session& session) {
    auto request = I2cHeader(device, reg, static_cast<std::uint32_t>(bytes.size()));
    for (std::uint8_t byte : bytes) request.Le32(byte);
    Call(session, usbdisp::kIoctlI2cWrite, request.Bytes(), 0);
    fmt::print("{:#04x} from {:#04x} <- {}\n", device, reg, HexBytes(bytes.data(), bytes.size()));
  };
}

Action ParseI2cCommandRead(Arguments& arguments) {
  arguments.Expect(4, 4);
  const std::uint8_t device = ParseByte(arguments[0]);
  const std::uint8_t first = ParseByte(arguments[1]);
  const std::uint8_t second = ParseByte(arguments[2]);
  const std::uint32_t count = static_cast<std::uint32_t>(ParseNumber(arguments[3], 1, kRawReadMaximum));
  return [device, first, second, count](Session& session) {
    const auto request = RequestBytes().Byte(device).Byte(first).Byte(second).Byte(count % kRawReadMaximum);
    const auto bytes = Call(session, usbdisp::kIoctlI2cCommandRead, request.Bytes(), count);
    fmt::print("{}\n", HexBytes(bytes.data(), bytes.size()));
  };
}

Action ParseI2cCommandWrite(Arguments& arguments) {
  arguments.Expect(1, SIZE_MAX);
  return [bytes = Bytes(arguments.From(0))](Session& session) {
    Call(session, usbdisp::kIoctlI2cCommandWrite, bytes, 0);
    fmt::print("sent {}\n", HexBytes(bytes.data(), bytes.size()));
  };
}

Action ParseProbeCompanion(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    const ControlResult result =
        session.channel.Control(usbdisp::kIoctlProbeCompanion, RequestBytes().Le32(0).Bytes(), 0);
    if (!plat::NtSuccess(result.status)) {
      throw ToolError("no companion device answered (" + StatusText(result.status) + ")");
    }
    fmt::print("the companion device answered\n");
  };
}

Action ParseMonitorLines(Arguments& arguments) {
  arguments.Expect(1, 1);
  if (arguments[0] != "on" && arguments[0] != "off") {
    throw ToolError(fmt::format("'{}' is neither 'on' nor 'off'", arguments[0]));
  }
  const bool raise = arguments[0] == "on";
  return [raise](Session& session) {
    Call(session, usbdisp::kIoctlSetMonitorLines, RequestBytes().Le32(raise ? 1 : 0).Bytes(), 0);
    fmt::print("monitor lines {}\n", raise ? "raised" : "lowered");
  };
}

constexpr CommandEntry kCommands[] = {
    {"i2c-read", "i2c-read ADDRESS REGISTER COUNT", "read COUNT bytes from an I2C device", ParseI2cRead},
    {"i2c-write", "i2c-write ADDRESS REGISTER BYTE...", "write bytes to an I2C device", ParseI2cWrite},
    {"i2c-command-read", "i2c-command-read ADDRESS CMD1 CMD2 COUNT",
     "send two command bytes, then read COUNT (1..256) bytes", ParseI2cCommandRead},
    {"i2c-command-write", "i2c-command-write BYTE...", "send raw bytes on the I2C bus (address first)",
     ParseI2cCommandWrite},
    {"probe-companion", "probe-companion", "look for the I2C companion device", ParseProbeCompanion},
    {"monitor-lines", "monitor-lines on|off", "raise or lower the monitor lines", ParseMonitorLines},
};

}  // namespace

std::span<const CommandEntry> I2cCommands() { return kCommands; }

}  // namespace tools
