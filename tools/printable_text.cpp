/*
 * Builds the result byte by byte: a printable byte gives one character, a backslash two and any
 * other byte four, as 0x1B gives \x1b.
 */
#include "tools/printable_text.h"

#include <fmt/format.h>

namespace tools {

std::string PrintableText(std::string_view text) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kLastPrintable = 0x7E;
  std::string printable;
  for (const char c : text) {
    // A plain char may be signed, which would make 0xE9 negative in the range test.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      printable += "\\\\";
    } else if (byte >= kFirstPrintable && byte <= kLastPrintable) {
      printable += c;
    } else {
      printable += fmt::format("\\x{:02x}", byte);
    }
  }
  return printable;
}

}  // namespace tools
