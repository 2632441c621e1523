// The adapter's configuration memory of 256 16-bit words: config-read,
// config-write.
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

// Indexes run from 0 to 255; the range checks below derive from this count.
constexpr std::uint32_t kConfigWords = 256;
constexpr std::uint32_t kWordsPerLine = 8;
// The word that has a control code of its own.
constexpr std::uint32_t kDedicatedWord = 9;

// A ConfigWordsRequest of `entries` entries (at least one: the record is at
// least 12 bytes long).
RequestBytes ConfigWordsRequest(std::uint32_t first, std::uint32_t count, std::size_t entries) {
  // `count` goes into the header and `entries` sizes the record. They differ for a read, which
  // asks for up to 256 words but carries none, and agree for a write.
  RequestBytes request(usbdisp::kConfigWordsEntriesOffset +
                       usbdisp::kConfigWordsEntrySize * std::max<std::size_t>(entries, 1));
  request.Le16(usbdisp::kConfigWordsFirstOffset, first).Le16(usbdisp::kConfigWordsCountOffset, count);
  return request;
}

// Joins byte pairs, low byte first: 34 12 becomes 0x1234. A last odd byte is dropped, so 5 bytes
// give 2 words, and an empty answer gives none.
std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; 2 * i + 1 < bytes.size(); ++i) words.push_back(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

// Lines break by position, not by address: ten words from 5 on print as lines labelled 5 and 13.
// The line end is printed before each later label, so the last line needs the one after the loop.
void PrintWords(std::uint32_t first, const std::vector<std::uint32_t>& words, bool json) {
  if (json) {
    PrintJson({{"first", first}, {"words", words}});
    return;
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i % kWordsPerLine == 0) fmt::print("{}{:3}:", i == 0 ? "" : "\n", first + i);
    fmt::print(" {:04x}", words[i]);
  }
  fmt::print("\n");
}

// The index of a word, and how many words from it on stay within the memory.
std::uint32_t ParseIndex(std::string_view text) {
  return static_cast<std::uint32_t>(ParseNumber(text, 0, kConfigWords - 1));
}
// The upper bound depends on the first index: from 250 on at most 6 words remain. As the index is
// at most 255, at least one word always fits.
std::uint32_t ParseCount(std::string_view text, std::uint32_t first) {
  return static_cast<std::uint32_t>(ParseNumber(text, 1, kConfigWords - first));
}

Action ParseConfigRead(Arguments& arguments) {
  arguments.Expect(0, 2);
  // A single index has a control code of its own that takes the plain index; the other two forms
  // share the range request below.
  if (arguments.Size() == 1) {
    const std::uint32_t index = ParseIndex(arguments[0]);
    return [index](Session& session) {
      const auto word =
          Call(session, usbdisp::kIoctlReadConfigWord, ValueRequest(index), usbdisp::kConfigWordAnswerSize);
      if (session.json) {
        // The word is still given as a list, so a reader handles this answer like that of a range.
        PrintJson({{"first", index}, {"words", {GetLe32(word, 0)}}});
        return;
      }
      fmt::print("word {} = {:#06x}\n", index, GetLe32(word, 0));
    };
  }
  const std::uint32_t first = arguments.Size() > 0 ? ParseIndex(arguments[0]) : 0;
  const std::uint32_t count = arguments.Size() > 1 ? ParseCount(arguments[1], first) : kConfigWords;
  return [first, count](Session& session) {
    const auto request = ConfigWordsRequest(first, count, 0);
    // The answer holds bare words, without the header and the wider entries of the request.
    const auto answer = Call(session, usbdisp::kIoctlReadConfigWords, request.Bytes(),
                             usbdisp::kConfigWordsAnswerWordSize * count);
    PrintWords(first, Words(answer), session.json);
  };
}

Action ParseConfigWrite(Arguments& arguments) {
  // This bound fits the index plus 256 values, which is right just for index 0; the next check
  // applies the real limit. Three values from 254 on are refused, since 3 is more than 256 - 254.
  arguments.Expect(2, 1 + kConfigWords);
  const std::uint32_t index = ParseIndex(arguments[0]);
  if (arguments.Size() - 1 > kConfigWords - index) {
    throw ToolError(fmt::format("{} words from {} on pass the last word, {}", arguments.Size() - 1, index,
                                kConfigWords - 1));
  }
  std::vector<std::uint16_t> values;
  // The values are all parsed before the action exists, so a bad one leaves the memory unchanged.
  for (const std::string& word : arguments.From(1)) values.push_back(ParseWord(word));
  if (values.size() == 1) {
    const std::uint16_t value = values[0];
    return [index, value](Session& session) {
      // This applies to a word written alone. In "config-write 8 1 2", word 9 travels with the
      // others in the range request.
      if (index == kDedicatedWord) {
        Call(session, usbdisp::kIoctlWriteConfigWord9, ValueRequest(value), 0);
      } else {
        Call(session, usbdisp::kIoctlWriteConfigWord, ValueRequest(usbdisp::ConfigWordWriteValue(index, value)), 0);
      }
      Answer(session, {{"first", index}, {"words", {value}}}, fmt::format("word {} <- {:#06x}", index, value));
    };
  }
  return [index, values](Session& session) {
    auto request = ConfigWordsRequest(index, static_cast<std::uint32_t>(values.size()), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Each 16-bit word is written as 32 bits, which leaves the upper half of that field zero.
      request.Le32(usbdisp::kConfigWordsEntriesOffset + usbdisp::kConfigWordsEntrySize * i, values[i]);
    }
    Call(session, usbdisp::kIoctlWriteConfigWords, request.Bytes(), 0);
    // The last index is inclusive: four values from 8 on report as 8..11.
    Answer(session, {{"first", index}, {"words", values}},
           fmt::format("words {}..{} written", index, index + values.size() - 1));
  };
}

constexpr CommandEntry kCommands[] = {
    {"config-read", "config-read [INDEX | FIRST COUNT] [--json]",
     "read configuration words: one, COUNT from FIRST, or all 256",
     ParseConfigRead, "config-read 8 4"},
    {"config-write", "config-write INDEX VALUE... [--json]", "write 16-bit configuration words from INDEX (0..255) on", ParseConfigWrite, "config-write 9 0x1234 -- config-read 9"},
};

}  // namespace

std::span<const CommandEntry> ConfigCommands() { return kCommands; }

}  // namespace tools
