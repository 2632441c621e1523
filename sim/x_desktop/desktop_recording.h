// A recorded desktop workload: the areas an X screen reported changed, with
// their pixels and times, and the screen as it was at the end.
//
// File format, version 1: one gzip stream (zlib) holding, little-endian,
//   header  "UDESKREC" (8 bytes), version u32 = 1, width u32, height u32,
//           bits per pixel u32 (16: 5-6-5, or 32: blue, green, red, unused)
//   update  kind u8 (1), time u64 (microseconds since the start, never
//           decreasing), area count u32, then per area left, top, width,
//           height (u32 each; inside the screen, not empty) and its pixels,
//           rows of width × bytes per pixel, top row first
//   final   kind u8 (2), time u64, area count u32 = 1, the whole screen as
//           one area: the screen at the end, which the updates compose
// Any number of updates (the first is the whole screen), then the final
// record, then nothing. A recording is outside input: the reader checks
// every size against these rules and the limits below before it allocates.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/x_desktop/screen_area.h"

namespace sim {

struct RecordingHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 0;
};

struct RecordedArea {
  ScreenArea area{};
  std::vector<std::uint8_t> pixels;  // rows of width × bytes per pixel
};

struct RecordedUpdate {
  bool final = false;
  std::uint64_t micros = 0;
  std::vector<RecordedArea> areas;
};

inline constexpr std::uint32_t kRecordingVersion = 1;
inline constexpr std::uint32_t kMaxRecordingSide = 4096;
inline constexpr std::uint32_t kMaxAreasPerUpdate = 65536;
// One update's pixels together: at most this many whole screens.
inline constexpr std::uint64_t kMaxScreensPerUpdate = 4;
inline constexpr std::uint64_t kMaxRecordingMicros = 24ull * 3600 * 1000 * 1000;
// What the whole stream may unpack to, so that a small file cannot keep a
// reader busy for ever.
inline constexpr std::uint64_t kMaxRecordingBytes = 16ull << 30;

class RecordingWriter {
 public:
  // Null with the reason when the file cannot be written or the header breaks the rules.
  static std::unique_ptr<RecordingWriter> Create(const std::string& path, const RecordingHeader& header,
                                                 std::string* error);
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  bool Write(const RecordedUpdate& update);
  // Flushes and closes; false when anything written did not reach the file.
  bool Close();

 private:
  RecordingWriter(gzFile file, const RecordingHeader& header) : file_(file), header_(header) {}
  bool Put(const void* bytes, std::size_t length);

  gzFile file_;
  RecordingHeader header_;
  bool failed_ = false;
};

class RecordingReader {
 public:
  static std::unique_ptr<RecordingReader> Open(const std::string& path, std::string* error);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  const RecordingHeader& Header() const { return header_; }
  enum class Next { Update, Final, End, Fault };
  // The next record; after Final, End (or Fault if anything follows). Fault
  // with Error() for a file that breaks the format or ends early.
  Next Read(RecordedUpdate& update);
  const std::string& Error() const { return error_; }

 private:
  explicit RecordingReader(gzFile file) : file_(file) {}
  bool Get(void* bytes, std::size_t length);
  Next Fail(const std::string& why);

  gzFile file_;
  RecordingHeader header_;
  std::uint64_t unpacked_ = 0;
  std::uint64_t lastMicros_ = 0;
  bool finished_ = false;
  std::string error_;
};

// The bytes of one area's pixels in a screen of this depth.
std::uint64_t AreaBytes(const ScreenArea& area, std::uint32_t bitsPerPixel);

}  // namespace sim
