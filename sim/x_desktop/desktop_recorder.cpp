#include "sim/x_desktop/desktop_recorder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPumpLimit = std::chrono::milliseconds(20);

class Recorder {
 public:
  Recorder(XScreen& screen, RecordingWriter& writer)
      : screen_(screen), writer_(writer), bytesPerPixel_(screen.BitsPerPixel() / 8),
        stride_(std::size_t{screen.Width()} * bytesPerPixel_), shadow_(stride_ * screen.Height()) {}

  // An update of these areas, their pixels read from the screen or, when
  // given, taken from a whole frame read earlier.
  bool Record(const std::vector<ScreenArea>& areas, std::uint64_t micros, RecordingTotals* totals,
              const std::uint8_t* frame = nullptr) {
    RecordedUpdate update;
    update.micros = micros;
    for (const ScreenArea& area : areas) {
      RecordedArea& recorded = update.areas.emplace_back();
      recorded.area = area;
      recorded.pixels.resize(AreaBytes(area, screen_.BitsPerPixel()));
      const std::size_t rowBytes = std::size_t{area.width} * bytesPerPixel_;
      if (frame == nullptr) {
        if (!screen_.Read(area, recorded.pixels.data(), rowBytes)) return false;
      } else {
        for (std::uint32_t row = 0; row < area.height; ++row) {
          std::memcpy(recorded.pixels.data() + row * rowBytes,
                      frame + (area.top + row) * stride_ + area.left * bytesPerPixel_, rowBytes);
        }
      }
      Shadow(recorded);
      totals->pixelBytes += recorded.pixels.size();
    }
    totals->areas += areas.size();
    ++totals->updates;
    return writer_.Write(update);
  }

  // The rows and columns where the final screen differs from what the
  // updates composed: nothing when they agree.
  std::vector<ScreenArea> Difference(const std::vector<std::uint8_t>& screen) const {
    std::uint32_t left = screen_.Width(), right = 0, top = screen_.Height(), bottom = 0;
    for (std::uint32_t y = 0; y < screen_.Height(); ++y) {
      const std::uint8_t* a = screen.data() + y * stride_;
      const std::uint8_t* b = shadow_.data() + y * stride_;
      if (std::memcmp(a, b, stride_) == 0) continue;
      top = std::min(top, y);
      bottom = y + 1;
      for (std::uint32_t x = 0; x < screen_.Width(); ++x) {
        if (std::memcmp(a + x * bytesPerPixel_, b + x * bytesPerPixel_, bytesPerPixel_) == 0) continue;
        left = std::min(left, x);
        right = std::max(right, x + 1);
      }
    }
    if (bottom == 0) return {};
    return {{left, top, right - left, bottom - top}};
  }

 private:
  void Shadow(const RecordedArea& recorded) {
    const std::size_t rowBytes = std::size_t{recorded.area.width} * bytesPerPixel_;
    for (std::uint32_t row = 0; row < recorded.area.height; ++row) {
      std::memcpy(shadow_.data() + (recorded.area.top + row) * stride_ + recorded.area.left * bytesPerPixel_,
                  recorded.pixels.data() + row * rowBytes, rowBytes);
    }
  }

  XScreen& screen_;
  RecordingWriter& writer_;
  std::size_t bytesPerPixel_;
  std::size_t stride_;
  std::vector<std::uint8_t> shadow_;
};

}  // namespace

bool RecordDesktop(XScreen& screen, RecordingWriter& writer, std::chrono::milliseconds duration,
                   const std::atomic<bool>& stop, RecordingTotals* totals, std::string* error) {
  Recorder recorder(screen, writer);
  const ScreenArea whole{0, 0, screen.Width(), screen.Height()};
  const auto start = Clock::now();
  const auto since = [&start] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  };
  const auto failed = [&](const char* why) {
    *error = screen.Gone() ? "the X server " + screen.Name() + " went away" : why;
    return false;
  };
  std::vector<ScreenArea> areas;
  // Damage from before the start is covered by the whole screen.
  screen.WaitForDamage(std::chrono::milliseconds(0), areas);
  if (!recorder.Record({whole}, 0, totals)) return failed("the recording could not be written");
  while (!stop.load() && Clock::now() - start < duration) {
    const XScreen::Wait outcome = screen.WaitForDamage(kPumpLimit, areas);
    if (outcome == XScreen::Wait::Gone) return failed("");
    if (outcome == XScreen::Wait::Changed && !recorder.Record(areas, since(), totals)) {
      return failed("the recording could not be written");
    }
  }
  std::vector<std::uint8_t> last(AreaBytes(whole, screen.BitsPerPixel()));
  if (!screen.Read(whole, last.data(), std::size_t{whole.width} * (screen.BitsPerPixel() / 8))) return failed("");
  const std::uint64_t end = since();
  const std::vector<ScreenArea> late = recorder.Difference(last);
  if (!late.empty() && !recorder.Record(late, end, totals, last.data())) return failed("the recording could not be written");
  RecordedUpdate final{true, end, {}};
  final.areas.push_back({whole, std::move(last)});
  if (!writer.Write(final) || !writer.Close()) return failed("the recording could not be written");
  return true;
}

}  // namespace sim
