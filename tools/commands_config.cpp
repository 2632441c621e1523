// The adapter's configuration memory of 256 16-bit words: config-read,
// config-write.
#include <fmt/format.h>

#include "public/ioctl_codes.h"
#include "tools/commands.h"
#include "tools/numbers.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

constexpr std::uint32_t kConfigWords = 256;
constexpr std::uint32_t kWordsPerLine = 8;
// The word that has a control code of its own.
constexpr std::uint32_t kDedicatedWord = 9;

// ConfigWordsRequest: 2 unused bytes, the first index, the count, 2 unused
// bytes; the write form then carries one 32-bit entry per word.
RequestBytes ConfigWordsHeader(std::uint32_t first, std::uint32_t count) {
  RequestBytes request;
  request.Le16(0).Le16(first).Le16(count).Le16(0);
  return request;
}

void PrintWords(std::uint32_t first, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; 2 * i + 1 < bytes.size(); ++i) {
    if (i % kWordsPerLine == 0) fmt::print("{}{:3}:", i == 0 ? "" : "\n", first + i);
    fmt::print(" {:04x}", bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  fmt::print("\n");
}

Action ParseConfigRead(Arguments& arguments) {
  arguments.Expect(0, 2);
  if (arguments.Size() == 1) {
    const std::uint32_t index = ParseDword(arguments[0]);
    return [index](Session& session) {
      const auto word = Call(session, usbdisp::kIoctlReadConfigWord, RequestBytes().Le32(index).Bytes(), 4);
      fmt::print("word {} = {:#06x}\n", index, GetLe32(word, 0));
    };
  }
  const std::uint32_t first = arguments.Size() > 0 ? ParseWord(arguments[0]) : 0;
  const std::uint32_t count = arguments.Size() > 1 ? ParseWord(arguments[1]) : kConfigWords;
  return [first, count](Session& session) {
    auto request = ConfigWordsHeader(first, count);
    request.Le32(0);  // the record is at least 12 bytes long
    PrintWords(first, Call(session, usbdisp::kIoctlReadConfigWords, request.Bytes(), 2 * count));
  };
}

Action ParseConfigWrite(Arguments& arguments) {
  arguments.Expect(2, 1 + kConfigWords);
  const std::uint8_t index = ParseByte(arguments[0]);
  std::vector<std::uint16_t> values;
  for (const std::string& word : arguments.From(1)) values.push_back(ParseWord(word));
  if (values.size() == 1) {
    const std::uint16_t value = values[0];
    return [index, value](Session& session) {
      if (index == kDedicatedWord) {
        Call(session, usbdisp::kIoctlWriteConfigWord9, RequestBytes().Le32(value).Bytes(), 0);
      } else {
        Call(session, usbdisp::kIoctlWriteConfigWord, RequestBytes().Le16(value).Byte(index).Byte(0).Bytes(), 0);
      }
      fmt::print("word {} <- {:#06x}\n", index, value);
    };
  }
  return [index, values](Session& session) {
    auto request = ConfigWordsHeader(index, static_cast<std::uint32_t>(values.size()));
    for (std::uint16_t value : values) request.Le32(value);
    Call(session, usbdisp::kIoctlWriteConfigWords, request.Bytes(), 0);
    fmt::print("words {}..{} written\n", index, index + values.size() - 1);
  };
}

constexpr CommandEntry kCommands[] = {
    {"config-read", "config-read [FIRST [COUNT]]", "read configuration words (one, some or all 256)",
     ParseConfigRead},
    {"config-write", "config-write INDEX VALUE...", "write configuration words from INDEX on", ParseConfigWrite},
};

}  // namespace

std::span<const CommandEntry> ConfigCommands() { return kCommands; }

}  // namespace tools
