// Decoder of the data endpoint's byte stream: 21-byte pixel-rectangle
// headers, each followed by its pixel bytes, split over bulk transfers at
// any byte. Pixels land in frame memory at 3 bytes each, scaled nearest
// neighbour by the header's 2.14 factors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/damage_map.h"
#include "emulator/diagnostics.h"
#include "emulator/pixel_formats.h"
#include "emulator/protocol.h"

namespace emu {

// The frame layout the registers describe when a header arrives.
struct FrameSettings {
  uint32_t pitch;  // bytes per frame line
  bool indexed8;   // format 0x00 carries one colour-table index per pixel...
  // ...but only below this address: the overlay buffers hold colour in
  // every mode, so a 24-bit video frame stays 24-bit in an 8-bit mode.
  uint64_t colourFrom = UINT64_MAX;
};

struct RectangleHeader {
  uint32_t address;
  uint16_t sourceWidth, sourceHeight, destWidth, destHeight;
  uint16_t hScale, vScale;
  std::uint8_t format;
  std::uint8_t reserved;
  uint32_t byteCount;
};

RectangleHeader ParseRectangleHeader(const std::uint8_t* bytes);

class PixelStream {
 public:
  void Reset();
  // One bulk transfer's bytes. A byte that should start a header but is not
  // the rectangle opcode drops the rest of that transfer: the stream picks up
  // again at the next transfer.
  void Feed(const std::uint8_t* data, size_t length, const FrameSettings& frame, WatchedMemory& memory,
            Diagnostics& diag);
  bool BetweenRectangles() const { return !inRectangle_ && headerFill_ == 0; }

 private:
  void BeginRectangle(const FrameSettings& frame, Diagnostics& diag);
  size_t FeedDirect(const std::uint8_t* data, size_t length, WatchedMemory& memory, Diagnostics& diag);
  size_t FeedLines(const std::uint8_t* data, size_t length, WatchedMemory& memory, Diagnostics& diag);
  void EmitSourceLine(const std::uint8_t* line, WatchedMemory& memory, Diagnostics& diag);
  void ConvertDestinationLine(const std::uint8_t* line, std::uint8_t* out);
  uint32_t SourceLineOf(uint32_t destLine) const;
  void WriteRow(uint64_t address, const std::uint8_t* bytes, size_t length, WatchedMemory& memory, Diagnostics& diag);

  std::array<std::uint8_t, protocol::kRectHeaderLength> header_{};
  size_t headerFill_ = 0;
  bool inRectangle_ = false;

  // The rectangle being received.
  RectangleHeader rect_{};
  PixelKind kind_ = PixelKind::Bgr24;
  bool decodable_ = false;  // false: its bytes are only counted off
  bool direct_ = false;     // unscaled 24-bit: lines are copied as they come
  uint64_t pitch_ = 0;
  size_t lineBytes_ = 0;
  uint32_t remaining_ = 0;  // pixel bytes still to come
  uint64_t consumed_ = 0;   // pixel bytes taken so far
  bool overrunReported_ = false;

  // Line assembly for converted or scaled rectangles.
  std::vector<std::uint8_t> line_;
  size_t lineFill_ = 0;
  uint32_t sourceLine_ = 0;
  uint32_t nextDestLine_ = 0;
  std::vector<uint32_t> columns_;  // source pixel of each destination pixel
  bool unscaledColumns_ = false;   // columns_[j] == j for every j
  // Stretched lines convert each source pixel once into sourcePixels_ and
  // sample that, instead of converting every destination pixel.
  bool stretched_ = false;
  std::vector<std::uint8_t> sourcePixels_;
  std::vector<std::uint8_t> destLine_;
};

}  // namespace emu
