// What a handle opened on a pipe keeps in its file object: the pipe's index
// in the selected interface, never a pointer into the interface record, which
// a stop frees and a later start replaces.
#pragma once
#include <cstdint>

#include "platform/usb.h"

namespace usbdisp {

// Index + 1, so that a handle opened on the device as a whole (context null)
// stays distinguishable from pipe 0.
inline void* PipeContextFromIndex(std::uint32_t index) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index) + 1);
}

[[nodiscard]] inline bool PipeIndexFromContext(const void* context, std::uint32_t* index) {
  if (context == nullptr) return false;
  *index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context) - 1);
  return true;
}

// The pipe the index names in the current configuration, or null when the
// interface is gone or has fewer pipes now.
inline const plat::UsbPipeInformation* PipeOfIndex(const plat::UsbInterfaceInformation* info, std::uint32_t index) {
  return info != nullptr && index < info->NumberOfPipes ? info->Pipes + index : nullptr;
}

}  // namespace usbdisp
