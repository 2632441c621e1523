// The screen model: an independent, per-pixel statement of what the
// adapter must show. Given the client's desktop and the settings that place
// it (mode, rotation, mirror, source window), it says what every pixel of
// the adapter's visible frame holds once the update worker has sent the
// whole desktop, and what the monitor shows through the colour table and
// the overlay. It is written from what the picture means, one pixel at a
// time, and shares no code with the driver.
//
// Where the literal placement rules would put pixels outside the frame or
// lose them, the model states the sound picture: a mirrored desktop of any
// width shows every pixel mirrored, a window is shown inside the frame and
// cut at its edges, nothing is ever written past a frame line.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/types.h"
#include "public/client_records.h"

namespace usbdisp::testing {

// The adapter's visible frame as it lies in frame memory: `height` lines of
// `width` pixels, 3 stored bytes each (blue, green, red; an 8-bit pixel
// stores its colour-table index in all three).
struct FramePicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;

  std::uint8_t* At(std::uint32_t x, std::uint32_t y) { return &bytes[(std::size_t{y} * width + x) * 3]; }
  const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
    return &bytes[(std::size_t{y} * width + x) * 3];
  }
};

// The client's frame buffer as the worker reads it: lines of
// VisibleWidth pixels of the mode's depth, one after another.
struct DesktopPixels {
  const std::uint8_t* pixels = nullptr;
  std::size_t size = 0;  // bytes the buffer holds
  std::uint32_t bitsPerPixel = 32;
};

// Where the desktop goes: the mode and the driver's settings, as the
// client and the tools chose them.
struct ScreenSettings {
  std::uint32_t modeWidth = 0;   // pixels per frame line on the adapter
  std::uint32_t modeHeight = 0;  // frame lines
  std::uint32_t visibleWidth = 0;  // the client's desktop
  std::uint32_t visibleHeight = 0;
  std::uint32_t rotation = 0;      // quarter turns, 0..3
  std::uint32_t activeClient = 0;  // mirrors and windows need the secondary client
  std::uint32_t mirrorMode = 1;    // 1 none, 2 left-right, 3 top-bottom
  bool windowActive = false;       // a source window is in force
  UpdateRectangle window{};        // the part of the desktop shown
  std::uint32_t centerX = 0;       // where the window's first pixel lands
  std::uint32_t centerY = 0;

  friend bool operator==(const ScreenSettings&, const ScreenSettings&) = default;
};

// The frame right after a mode set or a display power-up: black.
FramePicture BlackFrame(const ScreenSettings& settings);

// Paints what a whole-desktop send puts in the frame: every desktop pixel
// at its place for the settings (the window only, when one is in force),
// and nothing outside the frame. Returns false when the desktop would be
// read past the end of `desktop` (the caller's sizes disagree).
bool PaintDesktop(FramePicture& frame, const ScreenSettings& settings, const DesktopPixels& desktop);
// The same for the desktop pixels inside `area` (desktop coordinates) only,
// marking the frame pixels they land on in `painted` when it is not null.
bool PaintDesktopArea(FramePicture& frame, const ScreenSettings& settings, const DesktopPixels& desktop,
                      const UpdateRectangle& area, std::vector<bool>* painted = nullptr);

// Marks, in a frame-sized mask, the pixels just past the right edge of the
// shown desktop (or window) that a send may fill while it widens a
// rectangle to the adapter's shape (a multiple of 4 pixels, at least 28
// wide): what they show is left to the driver, so comparisons skip them.
// The strip is 3 pixels wide, up to 56 for a narrow window; a desktop
// narrower than 28 pixels is sent 28 wide, one of a single line two high.
std::vector<bool> WideningSlack(const ScreenSettings& settings);
// The same pixels as indices into the frame (y × modeWidth + x).
std::vector<std::size_t> WideningSlackPixels(const ScreenSettings& settings);
// Copies the slack pixels of `actual` into `expected`.
void IgnoreSlack(FramePicture& expected, const FramePicture& actual, const std::vector<bool>& slack);

// Marks, in a frame-sized mask, the pixels PaintDesktop writes.
std::vector<bool> DesktopCoverage(const ScreenSettings& settings);

// The stored bytes one desktop pixel becomes.
std::array<std::uint8_t, 3> StoredPixel(const std::uint8_t* pixel, std::uint32_t bitsPerPixel);

// What the monitor shows of a frame without an overlay: 8-bit frames
// through the colour table (768 bytes: 256 reds, 256 greens, 256 blues).
emu::Image ScanOutFrame(const FramePicture& frame, bool indexed8, const std::array<std::uint8_t, 768>& colourTable);

// Fills bytes with a pattern that differs from byte to byte and from seed
// to seed, so a pixel out of place shows.
void FillPattern(std::uint8_t* bytes, std::size_t size, std::uint32_t seed);

// Empty when equal; else the count of differing pixels and the first one,
// with both values. `mask`, when not empty, limits the comparison.
std::string CompareFrames(const FramePicture& expected, const FramePicture& actual,
                          const std::vector<bool>& mask = {});

// Empty when every pixel of `actual` equals `expected`, or, outside
// `exact` (a frame-sized mask), equals `expected` or `earlier`: for a frame
// part of which is still to be repainted.
std::string CompareFramesAllowing(const FramePicture& expected, const FramePicture& earlier,
                                  const std::vector<bool>& exact, const FramePicture& actual);

}  // namespace usbdisp::testing
