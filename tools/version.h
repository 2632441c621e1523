// The tool's version, shown by `usbdisp --version`.
#pragma once

namespace tools {

inline constexpr char kToolVersion[] = "0.2.0";

}  // namespace tools
