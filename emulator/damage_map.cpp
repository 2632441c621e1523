/*
 * Records which picture tiles may have changed and turns them into rectangles. MarkMemory maps
 * written bytes to the frame, the overlay window or both; MarkSpan converts each byte range to
 * pixels and lines, and MarkRect sets the tiles. Marking may cover too much, which costs only
 * extra redrawing. While all_ is set, finer marks are skipped until Take hands out the damage and
 * clears the map.
 */
#include "emulator/damage_map.h"

#include <algorithm>
#include <cstring>

#include "emulator/protocol.h"

namespace emu {

void DamageMap::MarkAll() {
  // any_ is set too, because Take wipes the tiles only when any_ is true and older marks may still
  // be there.
  all_ = true;
  any_ = true;
}

void DamageMap::MarkRect(unsigned left, unsigned top, unsigned right, unsigned bottom) {
  if (all_ || left > right || top > bottom || left >= kMaxScanOutSide || top >= kMaxScanOutSide) return;
  const unsigned c0 = left / kTileSide;
  const unsigned c1 = std::min(right, kMaxScanOutSide - 1) / kTileSide;
  const unsigned r1 = std::min(bottom, kMaxScanOutSide - 1) / kTileSide;
  for (unsigned r = top / kTileSide; r <= r1; ++r) {
    // Both ends are inclusive, hence the + 1: pixels 30 to 70 lie in tiles 0 to 2, so three bytes
    // are set.
    std::memset(tiles_.data() + size_t{r} * kTilesPerSide + c0, 1, c1 - c0 + 1);
  }
  any_ = true;
}

void DamageMap::MarkMemory(const MemoryView& view, uint64_t address, size_t length) {
  if (length == 0 || view.width == 0 || view.height == 0 || all_) return;
  // MarkSpan divides by the pitch, so a zero pitch must not reach it.
  if (view.pitch == 0) {
    MarkAll();
    return;
  }
  // Bytes the picture reads: every line from its start at y * pitch, as far
  // as the visible width reaches (which may pass the pitch).
  const uint64_t extent =
      std::max(view.pitch * view.height, view.pitch * (view.height - 1) + uint64_t{view.width} * protocol::kBytesPerFramePixel);
  const uint64_t end = address + length;
  // The same bytes may also show in the overlay, so this test and the next are independent.
  if (address < extent) MarkSpan(address, static_cast<size_t>(std::min(end, extent) - address), view, false);
  if (view.overlayOn && end > view.overlayBuffer && address < view.overlayBuffer + extent) {
    const uint64_t first = std::max(address, view.overlayBuffer);
    const uint64_t last = std::min(end, view.overlayBuffer + extent);
    MarkSpan(first - view.overlayBuffer, static_cast<size_t>(last - first), view, true);
  }
}

void DamageMap::MarkSpan(uint64_t offset, size_t length, const MemoryView& view, bool window) {
  const uint64_t lastByte = offset + length - 1;
  uint64_t top = offset / view.pitch;
  const uint64_t bottom = lastByte / view.pitch;
  uint64_t left = 0;
  uint64_t right = kMaxScanOutSide - 1;
  if (top == bottom) {
    left = (offset % view.pitch) / protocol::kBytesPerFramePixel;
    right = (lastByte % view.pitch) / protocol::kBytesPerFramePixel;
  }
  if (uint64_t{view.width} * protocol::kBytesPerFramePixel > view.pitch) {
    // The end of each picture line shows the start of the next frame line.
    left = 0;
    right = kMaxScanOutSide - 1;
    if (top > 0) --top;
  }
  uint64_t clippedBottom = bottom;
  if (window) {
    left = std::max<uint64_t>(left, view.left);
    right = std::min<uint64_t>(right, view.right);
    top = std::max<uint64_t>(top, view.top);
    clippedBottom = std::min<uint64_t>(bottom, view.bottom);
  }
  // Tested in 64 bits before the casts below, so a huge line number cannot be cut down to one
  // inside the map.
  if (left > right || top > clippedBottom || top >= kMaxScanOutSide || left >= kMaxScanOutSide) return;
  MarkRect(static_cast<unsigned>(left), static_cast<unsigned>(top),
           static_cast<unsigned>(std::min<uint64_t>(right, kMaxScanOutSide - 1)),
           static_cast<unsigned>(std::min<uint64_t>(clippedBottom, kMaxScanOutSide - 1)));
}

std::vector<DamageRect> DamageMap::Take(unsigned width, unsigned height) {
  std::vector<DamageRect> rects;
  width = std::min(width, kMaxScanOutSide);
  height = std::min(height, kMaxScanOutSide);
  if (all_) {
    if (width != 0 && height != 0) rects.push_back({0, 0, width, height});
  } else if (any_) {
    // Rounded up so a partial tile at the edge counts: a height of 1080 gives 34 rows, the last
    // only 1080 - 1056 = 24 lines high.
    const unsigned columns = (width + kTileSide - 1) / kTileSide;
    const unsigned rows = (height + kTileSide - 1) / kTileSide;
    for (unsigned r = 0; r < rows; ++r) {
      const std::uint8_t* row = tiles_.data() + size_t{r} * kTilesPerSide;
      const unsigned y = r * kTileSide;
      const unsigned h = std::min(y + kTileSide, height) - y;
      for (unsigned c = 0; c < columns;) {
        if (row[c] == 0) {
          ++c;
          continue;
        }
        unsigned c1 = c;
        while (c1 < columns && row[c1] != 0) ++c1;
        const unsigned x = c * kTileSide;
        const unsigned w = std::min(c1 * kTileSide, width) - x;
        // Extend a rectangle of the same span that ends where this run starts.
        auto above = std::find_if(rects.begin(), rects.end(), [&](const DamageRect& d) {
          return d.x == x && d.width == w && d.y + d.height == y;
        });
        if (above != rects.end()) {
          // Tiles 1 and 2 marked in rows 0 and 1 become one rectangle at (32, 0), 64 wide and 64
          // high, instead of two.
          above->height += h;
        } else {
          rects.push_back({x, y, w, h});
        }
        c = c1;
      }
    }
  }
  // Marks beyond the given size are dropped as well. With nothing marked, the fill is skipped, so
  // idle polling stays cheap.
  if (any_) std::fill(tiles_.begin(), tiles_.end(), 0);
  all_ = false;
  any_ = false;
  return rects;
}

}  // namespace emu
