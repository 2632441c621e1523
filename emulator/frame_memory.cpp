/*
 * Holds the frame bytes in one zeroed buffer and tracks a single range spanning the writes, so
 * Clear costs no more than what was touched. Write and WriteInPlace both widen that range through
 * MarkWritten; a store that bypassed it could survive the next Clear. Write and the two reads cut
 * a request at the end of memory, while WriteInPlace and PixelAt refuse one that does not fit.
 */
#include "emulator/frame_memory.h"

#include <algorithm>
#include <cstring>

#include "emulator/protocol.h"

namespace emu {

FrameMemory::FrameMemory() : bytes_(protocol::kFrameMemorySize, 0) {}

void FrameMemory::Clear() {
  if (dirtyBegin_ < dirtyEnd_) std::memset(bytes_.data() + dirtyBegin_, 0, dirtyEnd_ - dirtyBegin_);
  dirtyBegin_ = dirtyEnd_ = 0;
}

size_t FrameMemory::Write(uint64_t address, const std::uint8_t* data, size_t length) {
  if (address >= bytes_.size() || length == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, bytes_.size() - address));
  std::memcpy(bytes_.data() + address, data, n);
  MarkWritten(static_cast<size_t>(address), n);
  return n;
}

std::uint8_t* FrameMemory::WriteInPlace(uint64_t address, size_t length) {
  // The length is compared with the space left because address + length could wrap round and pass
  // the test.
  if (address > bytes_.size() || length > bytes_.size() - address) return nullptr;
  MarkWritten(static_cast<size_t>(address), length);
  return bytes_.data() + address;
}

void FrameMemory::MarkWritten(size_t begin, size_t length) {
  // Equal bounds mean an empty range, which is replaced and not widened: merging a first write at
  // 5000 with 0..0 would make Clear zero 5000 needless bytes.
  if (dirtyBegin_ == dirtyEnd_) {
    dirtyBegin_ = begin;
    dirtyEnd_ = begin + length;
  } else {
    dirtyBegin_ = std::min(dirtyBegin_, begin);
    dirtyEnd_ = std::max(dirtyEnd_, begin + length);
  }
}

size_t FrameMemory::ReadInto(uint64_t address, std::uint8_t* out, size_t length) const {
  if (address >= bytes_.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, bytes_.size() - address));
  std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(address), n, out);
  return n;
}

std::vector<std::uint8_t> FrameMemory::Read(uint64_t address, size_t length) const {
  std::vector<std::uint8_t> copy(address < bytes_.size() ? std::min<uint64_t>(length, bytes_.size() - address) : 0);
  ReadInto(address, copy.data(), copy.size());
  return copy;
}

const std::uint8_t* FrameMemory::PixelAt(uint64_t address) const {
  if (address + protocol::kBytesPerFramePixel > bytes_.size()) return nullptr;
  return bytes_.data() + address;
}

}  // namespace emu
