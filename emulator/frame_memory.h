// The adapter's 16 MiB frame memory. Every access is clamped to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

class FrameMemory {
 public:
  FrameMemory();
  size_t Size() const { return bytes_.size(); }
  void Clear();
  // Writes as much of [address, address + length) as lies inside; returns
  // the number of bytes written.
  size_t Write(uint64_t address, const std::uint8_t* data, size_t length);
  // [address, address + length) for writing in place, counted as written;
  // nullptr unless all of it lies inside.
  std::uint8_t* WriteInPlace(uint64_t address, size_t length);
  // Copy of [address, address + length), cut at the end of memory.
  std::vector<std::uint8_t> Read(uint64_t address, size_t length) const;
  // The same into `out`, which holds `length` bytes; returns the bytes copied.
  size_t ReadInto(uint64_t address, std::uint8_t* out, size_t length) const;
  // Pointer to a whole 3-byte pixel, or nullptr when it is not all inside.
  const std::uint8_t* PixelAt(uint64_t address) const;

 private:
  void MarkWritten(size_t begin, size_t length);

  std::vector<std::uint8_t> bytes_;
  // Bytes ever written since the last clear lie in [dirtyBegin_, dirtyEnd_):
  // a clear zeroes only those, not all 16 MiB.
  size_t dirtyBegin_ = 0;
  size_t dirtyEnd_ = 0;
};

}  // namespace emu
