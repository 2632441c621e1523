// The pixel clock and frame rate of every row of the timing table, with the
// active area its registers program, for checking the table two ways.
#pragma once
#include <cstdint>

namespace usbdisp::testing {

struct TimingExpectation {
  const char* name;
  std::uint32_t modeNumber;  // the first ModeNumber of the row
  double pixelClockMHz;
  double frameRateHz;
  unsigned activeWidth;
  unsigned activeHeight;
};

inline constexpr TimingExpectation kTimingExpectations[] = {
    {"640x480@60", 0, 25.2, 60.00, 640, 480},
    {"640x480@75", 1, 31.5, 75.00, 640, 480},
    {"800x600@60", 8, 40, 60.32, 800, 600},
    {"800x600@75", 9, 49.5, 75.00, 800, 600},
    {"1024x768@60", 16, 65, 60.00, 1024, 768},
    {"1024x768@75", 17, 78.75, 75.03, 1024, 768},
    {"1280x1024@60", 24, 108, 60.02, 1280, 1024},
    {"1280x1024@75", 25, 135, 75.02, 1280, 1024},
    {"320x240", 32, 6, 59.29, 320, 240},
    {"800x480", 36, 38.5, 59.98, 800, 480},
    {"1152x864", 40, 81.6, 59.98, 1152, 864},
    {"1280x720", 44, 74.25, 60.00, 1280, 720},
    {"1280x800", 48, 83.4545, 59.78, 1280, 800},
    {"1280x768", 52, 79.5, 59.87, 1280, 768},
    {"1280x960", 56, 108, 60.00, 1280, 960},
    {"1360x768", 60, 85.5, 60.02, 1360, 768},
    {"1366x768 programs 1376", 64, 87.75, 60.28, 1376, 768},
    {"1400x1050 programs 1408", 68, 121.7561, 59.98, 1408, 1050},
    {"1440x900", 72, 106.4, 59.83, 1440, 900},
    {"1600x1200", 76, 162, 60.00, 1600, 1200},
    {"1680x1050", 80, 146.25, 59.95, 1680, 1050},
    {"1920x1080", 84, 148.5, 59.92, 1920, 1080},
    {"1920x1200", 88, 154, 59.95, 1920, 1200},
    {"1600x900", 92, 97.75, 59.98, 1600, 900},
};

// Frame rates are given to two decimals.
inline constexpr double kFrameRateTolerance = 0.006;
inline constexpr double kPixelClockToleranceMHz = 1e-4;

}  // namespace usbdisp::testing
