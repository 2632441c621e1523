#include "sim/x_desktop/recording_player.h"

#include <cstring>
#include <thread>

#include "sim/x_desktop/client_area.h"
#include "sim/x_desktop/nearest_mode.h"

namespace sim {

RecordingPlayer::RecordingPlayer(RecordingReader& reader, KernelDisplayClient& client)
    : reader_(reader), client_(client) {}

bool RecordingPlayer::Start(std::string* error) {
  const RecordingHeader& header = reader_.Header();
  const auto mode = NearestModeNumber(header.width, header.height, header.bitsPerPixel);
  if (!mode || !client_.SetMode(*mode) || !client_.StartUpdates()) {
    *error = "the display client could not set a mode for " + std::to_string(header.width) + "x" +
             std::to_string(header.height) + " at " + std::to_string(header.bitsPerPixel) + " bits and start updates";
    return false;
  }
  mode_ = *mode;
  start_ = std::chrono::steady_clock::now();
  return true;
}

RecordingPlayer::Step RecordingPlayer::PlayNext(bool paced) {
  switch (reader_.Read(update_)) {
    case RecordingReader::Next::Fault:
      return Step::Fault;
    case RecordingReader::Next::End:
      return Step::Finished;
    case RecordingReader::Next::Final:
      final_ = std::move(update_);
      update_ = {};
      return PlayNext(paced);
    case RecordingReader::Next::Update:
      break;
  }
  if (paced) std::this_thread::sleep_until(start_ + std::chrono::microseconds(update_.micros));
  const std::size_t bytesPerPixel = reader_.Header().bitsPerPixel / 8;
  for (const RecordedArea& recorded : update_.areas) {
    const std::optional<ScreenArea> cut = AreaOnDesktop(client_, recorded.area);
    if (!cut || client_.BitsPerPixel() != reader_.Header().bitsPerPixel) continue;
    std::size_t stride = 0;
    std::uint8_t* to = DesktopPixels(client_, *cut, &stride);
    const std::size_t recordedStride = std::size_t{recorded.area.width} * bytesPerPixel;
    for (std::uint32_t row = 0; row < cut->height; ++row) {
      std::memcpy(to + row * stride, recorded.pixels.data() + row * recordedStride, cut->width * bytesPerPixel);
    }
    PostArea(client_, *cut);
    ++posted_;
  }
  ++updates_;
  return Step::Played;
}

bool RecordingPlayer::PlayAll(bool paced, std::string* error) {
  for (;;) {
    switch (PlayNext(paced)) {
      case Step::Played:
        continue;
      case Step::Finished:
        return true;
      case Step::Fault:
        *error = reader_.Error();
        return false;
    }
  }
}

}  // namespace sim
