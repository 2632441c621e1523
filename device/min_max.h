// The smaller and larger of two values of one type, usable in constant
// expressions; the core has no <algorithm>.
#pragma once

namespace usbdisp {

template <typename T>
constexpr T Min(T a, T b) {
  return a < b ? a : b;
}
template <typename T>
constexpr T Max(T a, T b) {
  return a < b ? b : a;
}

}  // namespace usbdisp
