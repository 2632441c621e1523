// The adapter's I2C bus and the monitor lines: i2c-read, i2c-write,
// i2c-command-read, i2c-command-write, i2c-detect, i2c-dump, probe-companion,
// monitor-lines. Device addresses are 7-bit, as i2c-tools write them; the
// request records carry the 8-bit (write) form.
#include <algorithm>

#include <fmt/format.h>

#include "public/ioctl_codes.h"
#include "tools/commands.h"
#include "tools/json_output.h"
#include "tools/numbers.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// A read names its length in one byte (0 stands for 256) or in 16 bits;
// the driver reads at most this many bytes at once.
constexpr std::uint32_t kReadMaximum = 256;
// The raw write carries at least its 4-byte command header.
constexpr std::size_t kCommandWriteMinimum = 4;
// The upper limit for ParseAddress without --8bit and the end of the i2c-detect grid.
constexpr std::uint8_t kLastSevenBitAddress = 0x7F;
// In the 8-bit form the lowest bit chooses the direction: clear for a write, set for a read.
constexpr std::uint8_t kReadBit = 0x01;
// i2c-detect scans what i2cdetect scans by default: the reserved addresses
// at both ends are left alone.
constexpr std::uint8_t kFirstScannedAddress = 0x03;
constexpr std::uint8_t kLastScannedAddress = 0x77;
// With 16 columns the row label gives the high hex digit of an address and the column the low one.
constexpr std::uint32_t kGridColumns = 16;
// Equal to kReadMaximum, so the whole dump fits in a single read.
constexpr std::uint32_t kDumpBytes = 256;
// The five leading spaces cover the four characters of a row label such as "50: " and put each
// digit above the second digit of its cell.
constexpr char kGridHeader[] = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f";
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kLastPrintable = 0x7E;
constexpr std::uint8_t kErasedByte = 0xFF;

// The 7-bit address of a word, or with --8bit its even 8-bit form.
std::uint8_t ParseAddress(std::string_view text, bool eightBit) {
  const std::uint8_t value = ParseByte(text);
  if (eightBit) {
    // An odd value is a read address: 0xa3 is refused and the message offers 0xa2.
    if ((value & kReadBit) != 0) {
      throw ToolError(fmt::format("'{}' is a read address; give the write form {:#04x} (the driver sets the read bit)",
                                  text, value & ~kReadBit));
    }
    // Both forms leave this function as 7 bits: 0xa2 with --8bit returns 0x51, the same as 0x51
    // without it.
    return value >> 1;
  }
  // A larger value is probably the 8-bit form, so the message offers the halved address: for 0xa2
  // it suggests 0x51.
  if (value > kLastSevenBitAddress) {
    throw ToolError(fmt::format("'{}' is not a 7-bit address (0x00..0x7f); give {:#04x}, or add --8bit", text,
                                value >> 1));
  }
  return value;
}

// Turns the 7-bit address into the write form the records carry: 0x51 becomes 0xa2. Addresses up
// to 0x7f still fit, the last becoming 0xfe.
std::uint8_t WireAddress(std::uint8_t address) { return static_cast<std::uint8_t>(address << 1); }

// An I2cRequest of `entries` entries (at least one: the record is at least
// 12 bytes long).
RequestBytes I2cRequest(std::uint8_t address, std::uint8_t reg, std::uint32_t count, std::size_t entries) {
  RequestBytes request(usbdisp::kI2cEntriesOffset + usbdisp::kI2cEntrySize * std::max<std::size_t>(entries, 1));
  // The count field has 16 bits, so 256 is stored as it is, unlike in the command read, which has
  // one byte for it.
  request.Byte(usbdisp::kI2cAddressOffset, WireAddress(address))
      .Byte(usbdisp::kI2cRegisterOffset, reg)
      .Le16(usbdisp::kI2cCountOffset, count);
  return request;
}

// A read sends no data, so it asks for zero entries; I2cRequest still makes room for one.
std::vector<std::uint8_t> ReadRequest(std::uint8_t address, std::uint8_t reg, std::uint32_t count) {
  return I2cRequest(address, reg, count, 0).Bytes();
}

// The answer whatever its status: a device that does not acknowledge fails.
ControlResult ReadDevice(Session& session, std::uint8_t address, std::uint8_t reg, std::uint32_t count) {
  // The count appears twice: in the record it tells the driver how much to read, and as the last
  // argument it sets the room for the answer.
  return session.channel.Control(usbdisp::kIoctlI2cRead, ReadRequest(address, reg, count), count);
}

// Converts every word during parsing, so a bad byte stops the command before the device is
// touched.
std::vector<std::uint8_t> Bytes(std::span<const std::string> words) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& word : words) bytes.push_back(ParseByte(word));
  return bytes;
}

Action ParseI2cRead(Arguments& arguments) {
  const bool eightBit = arguments.TakeFlag("--8bit");
  arguments.Expect(3, 3);
  const std::uint8_t address = ParseAddress(arguments[0], eightBit);
  const std::uint8_t reg = ParseByte(arguments[1]);
  // The range check comes before the cast, so the narrowing loses nothing. Zero is refused: the
  // user writes 256 for a full read.
  const auto count = static_cast<std::uint32_t>(ParseNumber(arguments[2], 1, kReadMaximum));
  return [address, reg, count](Session& session) {
    const auto bytes = Call(session, usbdisp::kIoctlI2cRead, ReadRequest(address, reg, count), count);
    if (session.json) {
      // The address is reported in its 7-bit form, whichever form was typed, and as a JSON number:
      // 0x51 appears as 81.
      PrintJson({{"address", address}, {"register", reg}, {"data", HexString(bytes)}});
      return;
    }
    fmt::print("{:#04x} from {:#04x}: {}\n", address, reg, HexBytes(bytes.data(), bytes.size()));
  };
}

Action ParseI2cWrite(Arguments& arguments) {
  const bool eightBit = arguments.TakeFlag("--8bit");
  // Address and register take two words, so 3 to 258 words mean 1 to 256 data bytes.
  arguments.Expect(3, 2 + kReadMaximum);
  const std::uint8_t address = ParseAddress(arguments[0], eightBit);
  const std::uint8_t reg = ParseByte(arguments[1]);
  const auto bytes = Bytes(arguments.From(2));
  return [address, reg, bytes](Session& session) {
    // The data length is used both as the count field and as the number of entries, and the two
    // must agree for the loop below to fill the record exactly.
    auto request = I2cRequest(address, reg, static_cast<std::uint32_t>(bytes.size()), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Every data byte gets an entry of its own and is written as a little-endian 32-bit value,
      // so the byte comes first and three zero bytes follow.
      request.Le32(usbdisp::kI2cEntriesOffset + usbdisp::kI2cEntrySize * i, bytes[i]);
    }
    Call(session, usbdisp::kIoctlI2cWrite, request.Bytes(), 0);
    Answer(session, {{"address", address}, {"register", reg}, {"data", HexString(bytes)}},
           fmt::format("{:#04x} from {:#04x} <- {}", address, reg, HexBytes(bytes.data(), bytes.size())));
  };
}

Action ParseI2cCommandRead(Arguments& arguments) {
  const bool eightBit = arguments.TakeFlag("--8bit");
  arguments.Expect(4, 4);
  const std::uint8_t address = ParseAddress(arguments[0], eightBit);
  const std::uint8_t first = ParseByte(arguments[1]);
  const std::uint8_t second = ParseByte(arguments[2]);
  const auto count = static_cast<std::uint32_t>(ParseNumber(arguments[3], 1, kReadMaximum));
  return [address, first, second, count](Session& session) {
    // The count field here is one byte wide, so 256 is sent as 256 % 256 = 0, which stands for
    // 256; 16 stays 16. The output size in the call below keeps the real count.
    const auto request = RequestBytes(usbdisp::kI2cCommandRequestSize)
                             .Byte(usbdisp::kI2cCommandAddressOffset, WireAddress(address))
                             .Byte(usbdisp::kI2cCommandFirstOffset, first)
                             .Byte(usbdisp::kI2cCommandSecondOffset, second)
                             .Byte(usbdisp::kI2cCommandCountOffset, count % kReadMaximum);
    const auto bytes = Call(session, usbdisp::kIoctlI2cCommandRead, request.Bytes(), count);
    Answer(session, {{"address", address}, {"command", {first, second}}, {"data", HexString(bytes)}},
           HexBytes(bytes.data(), bytes.size()));
  };
}

Action ParseI2cCommandWrite(Arguments& arguments) {
  // There is no --8bit here: the bytes go out as typed, starting with the address byte in its
  // 8-bit form. Fewer than four words are refused.
  arguments.Expect(kCommandWriteMinimum, SIZE_MAX);
  // The capture is initialised when the lambda is made, so the words are converted during parsing
  // and not when the action runs.
  return [bytes = Bytes(arguments.From(0))](Session& session) {
    Call(session, usbdisp::kIoctlI2cCommandWrite, bytes, 0);
    Answer(session, {{"sent", HexString(bytes)}}, fmt::format("sent {}", HexBytes(bytes.data(), bytes.size())));
  };
}

// Each address is probed with a one-byte read from its register 0.
Action ParseI2cDetect(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    std::vector<std::uint32_t> answered;
    std::string grid = kGridHeader;
    // The rows run from 0x00 to 0x70. The counter has 32 bits, so the step to 0x80 ends the loop
    // without wrapping.
    for (std::uint32_t row = 0; row <= kLastSevenBitAddress; row += kGridColumns) {
      grid += fmt::format("\n{:02x}: ", row);
      for (std::uint32_t column = 0; column < kGridColumns; ++column) {
        const auto address = static_cast<std::uint8_t>(row + column);
        // Addresses outside the scanned range are not probed. They get three spaces, the width of
        // a cell, to keep the columns straight.
        if (address < kFirstScannedAddress || address > kLastScannedAddress) {
          grid += "   ";
        } else if (plat::NtSuccess(ReadDevice(session, address, 0, 1).status)) {
          grid += fmt::format("{:02x} ", address);
          answered.push_back(address);
        } else {
          // A failing read is an ordinary result here, so the scan goes on. A bus where nothing
          // answers gives an empty address list and no error.
          grid += "-- ";
        }
      }
    }
    Answer(session, {{"addresses", answered}}, grid);
  };
}

// Zero and 0xff, common in unused memory, become a quiet dot, and other unprintable bytes a
// question mark. A real '.' or '?' looks the same here; the hex columns tell them apart.
char DumpCharacter(std::uint8_t byte) {
  if (byte == 0 || byte == kErasedByte) return '.';
  if (byte < kFirstPrintable || byte > kLastPrintable) return '?';
  return static_cast<char>(byte);
}

Action ParseI2cDump(Arguments& arguments) {
  const bool eightBit = arguments.TakeFlag("--8bit");
  arguments.Expect(1, 1);
  const std::uint8_t address = ParseAddress(arguments[0], eightBit);
  return [address](Session& session) {
    const ControlResult result = ReadDevice(session, address, 0, kDumpBytes);
    if (!plat::NtSuccess(result.status)) {
      throw ToolError(fmt::format("device {:#04x} did not answer ({})", address, StatusText(result.status)));
    }
    // The loops below index all 256 bytes, so a successful but short answer has to be refused
    // first.
    if (result.output.size() != kDumpBytes) {
      throw ToolError(fmt::format("device {:#04x} gave {} of {} bytes", address, result.output.size(), kDumpBytes));
    }
    std::string grid = fmt::format("{}    0123456789abcdef", kGridHeader);
    for (std::uint32_t row = 0; row < kDumpBytes; row += kGridColumns) {
      std::string text;
      // The row offset moves in steps of 16 and the column stays below 16, so the last index is
      // 240 + 15 = 255.
      for (std::uint32_t column = 0; column < kGridColumns; ++column) text += DumpCharacter(result.output[row + column]);
      grid += fmt::format("\n{:02x}: {}    {}", row, HexBytes(result.output.data() + row, kGridColumns), text);
    }
    Answer(session, {{"address", address}, {"data", HexString(result.output)}}, grid);
  };
}

Action ParseProbeCompanion(Arguments& arguments) {
  arguments.Expect(0, 0);
  return [](Session& session) {
    // The channel is used directly because a failing status is itself the answer to the probe.
    const ControlResult result =
        session.channel.Control(usbdisp::kIoctlProbeCompanion, ValueRequest(0), 0);
    const bool answered = plat::NtSuccess(result.status);
    if (session.json) {
      PrintJson({{"companion_answered", answered}, {"status", StatusText(result.status)}});
      return;
    }
    // A missing companion is an error only in the printed form; with --json the action ends
    // normally and reports false with the status text.
    if (!answered) throw ToolError("no companion device answered (" + StatusText(result.status) + ")");
    fmt::print("the companion device answered\n");
  };
}

Action ParseMonitorLines(Arguments& arguments) {
  arguments.Expect(1, 1);
  if (arguments[0] != "on" && arguments[0] != "off") {
    throw ToolError(fmt::format("'{}' is neither 'on' nor 'off'", arguments[0]));
  }
  // The check above lets only two words through, so anything that is not "on" means "off" here.
  // The comparison is case-sensitive.
  const bool raise = arguments[0] == "on";
  return [raise](Session& session) {
    Call(session, usbdisp::kIoctlSetMonitorLines, ValueRequest(raise ? 1 : 0), 0);
    Answer(session, {{"monitor_lines", raise ? "on" : "off"}}, fmt::format("monitor lines {}", raise ? "raised" : "lowered"));
  };
}

// In the i2c-command-write example 0xa2 is the 8-bit form of 0x51, the address the following
// i2c-read uses.
constexpr CommandEntry kCommands[] = {
    {"i2c-read", "i2c-read ADDRESS REGISTER COUNT [--8bit] [--json]", "read COUNT (1..256) bytes from an I2C device",
     ParseI2cRead, "i2c-read 0x51 0 16"},
    {"i2c-write", "i2c-write ADDRESS REGISTER BYTE... [--8bit] [--json]", "write bytes to an I2C device from REGISTER on",
     ParseI2cWrite, "i2c-write 0x51 0x10 0x41 0x42 -- i2c-read 0x51 0x10 2"},
    {"i2c-command-read", "i2c-command-read ADDRESS CMD1 CMD2 COUNT [--8bit] [--json]",
     "send two command bytes, then read COUNT (1..256) bytes", ParseI2cCommandRead, "i2c-command-read 0x51 0 0 4"},
    {"i2c-command-write", "i2c-command-write BYTE BYTE BYTE BYTE... [--json]",
     "send raw bytes on the I2C bus (the 8-bit address byte first)", ParseI2cCommandWrite,
     "i2c-command-write 0xa2 0x10 0x41 0x42 -- i2c-read 0x51 0x10 2"},
    {"i2c-detect", "i2c-detect [--json]", "scan the bus: a grid of the 7-bit addresses that answer", ParseI2cDetect, "i2c-detect"},
    {"i2c-dump", "i2c-dump ADDRESS [--8bit] [--json]", "the 256 bytes of an I2C device as a grid", ParseI2cDump, "i2c-dump 0x51"},
    {"probe-companion", "probe-companion [--json]", "look for the I2C companion device", ParseProbeCompanion, "probe-companion --json"},
    {"monitor-lines", "monitor-lines on|off [--json]", "raise or lower the monitor lines", ParseMonitorLines, "monitor-lines off"},
};

}  // namespace

// The array has static storage, so the returned span does not dangle.
std::span<const CommandEntry> I2cCommands() { return kCommands; }

}  // namespace tools
