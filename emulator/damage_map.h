// Which parts of the picture may have changed since a viewer last asked: a
// bitmap of square tiles, cheap enough to mark from the pixel path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/frame_memory.h"
#include "emulator/types.h"

namespace emu {

// Where frame-memory bytes appear in the picture. Nothing shows while
// width is 0. A window pixel (x, y) of the overlay is read from the shown
// buffer at y * pitch + x * 3, the frame's own layout.
struct MemoryView {
  unsigned width = 0, height = 0;
  uint64_t pitch = 0;
  bool overlayOn = false;
  uint64_t overlayBuffer = 0;
  unsigned left = 0, top = 0, right = 0, bottom = 0;  // overlay window, inclusive
};

class DamageMap {
 public:
  static constexpr unsigned kTileSide = 32;
  static constexpr unsigned kTilesPerSide = kMaxScanOutSide / kTileSide;

  DamageMap() { MarkAll(); }  // a new viewer needs the whole picture

  void MarkAll();
  // Pixels left..right of lines top..bottom, inclusive; clipped to the map.
  void MarkRect(unsigned left, unsigned top, unsigned right, unsigned bottom);
  // The picture area showing [address, address + length) of frame memory.
  void MarkMemory(const MemoryView& view, uint64_t address, size_t length);
  // Rectangles covering every damaged tile, cut to a width x height
  // picture, tiles of one line of tiles merged into runs and runs of equal
  // span merged downwards. Clears the map.
  std::vector<DamageRect> Take(unsigned width, unsigned height);

 private:
  void MarkSpan(uint64_t offset, size_t length, const MemoryView& view, bool window);

  std::vector<std::uint8_t> tiles_ = std::vector<std::uint8_t>(size_t{kTilesPerSide} * kTilesPerSide, 0);
  bool all_ = false;
  bool any_ = false;
};

// Frame memory whose writes mark the picture area they show.
struct WatchedMemory {
  FrameMemory& memory;
  DamageMap& damage;
  const MemoryView& view;

  size_t Write(uint64_t address, const std::uint8_t* data, size_t length) {
    const size_t n = memory.Write(address, data, length);
    damage.MarkMemory(view, address, n);
    return n;
  }
  // Bytes to write in place (see FrameMemory::WriteInPlace), marked now.
  std::uint8_t* WriteInPlace(uint64_t address, size_t length) {
    std::uint8_t* bytes = memory.WriteInPlace(address, length);
    if (bytes != nullptr) damage.MarkMemory(view, address, length);
    return bytes;
  }
};

}  // namespace emu
