// A recorded desktop played through a display client: the client sets the
// catalogue mode nearest the recorded screen and starts updates, then every
// recorded update is copied into its frame buffer and its areas posted, in
// order, at the recorded times or as fast as they go.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "sim/display_client.h"
#include "sim/x_desktop/desktop_recording.h"

namespace sim {

class RecordingPlayer {
 public:
  // Both must outlive the player.
  RecordingPlayer(RecordingReader& reader, KernelDisplayClient& client);

  // False with the reason when the client cannot show the recording's depth.
  bool Start(std::string* error);
  enum class Step { Played, Finished, Fault };
  // Plays the next update; with `paced`, not before its time after Start.
  // Finished once the final frame was read and nothing follows it.
  Step PlayNext(bool paced);
  // Plays everything; false with the reader's error on a fault.
  bool PlayAll(bool paced, std::string* error);

  // The screen at the end of the recording (after Finished).
  const RecordedUpdate& FinalFrame() const { return final_; }
  std::uint64_t UpdatesPlayed() const { return updates_; }
  std::uint64_t RectanglesPosted() const { return posted_; }
  std::uint32_t ModeNumber() const { return mode_; }

 private:
  RecordingReader& reader_;
  KernelDisplayClient& client_;
  RecordedUpdate update_;
  RecordedUpdate final_;
  std::chrono::steady_clock::time_point start_;
  std::uint32_t mode_ = 0;
  std::uint64_t updates_ = 0;
  std::uint64_t posted_ = 0;
};

}  // namespace sim
