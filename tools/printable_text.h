// Text that came from a device (an EDID's monitor name) made safe for a
// terminal: printable ASCII as it is, every other byte as \xNN, and a
// backslash doubled so that the escapes cannot be faked.
#pragma once
#include <string>
#include <string_view>

namespace tools {

std::string PrintableText(std::string_view text);

}  // namespace tools
