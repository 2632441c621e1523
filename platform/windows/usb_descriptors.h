// Checks on a configuration descriptor's bytes before the USB stack's
// helpers walk them: the helpers trust wTotalLength and every bLength.
#pragma once
#include <cstdint>

namespace plat::windows {

// wTotalLength of a configuration descriptor of at least 4 bytes.
std::uint32_t ConfigurationTotalLength(const std::uint8_t* configuration);

// Whether the descriptors from `first` to `end` follow one another exactly:
// each at least 2 bytes, interface and endpoint descriptors at least their
// standard sizes, none running past `end`.
bool IsWellFormedChain(const std::uint8_t* first, const std::uint8_t* end);

// Whether `candidate` is the start of an interface descriptor in the chain
// from `first` to `end` (which must be well formed).
bool IsInterfaceInChain(const std::uint8_t* first, const std::uint8_t* end, const std::uint8_t* candidate);

}  // namespace plat::windows
