#include "sim/x_desktop/desktop_recording.h"

#include <algorithm>
#include <cstring>

#include "sim/little_endian.h"

namespace sim {
namespace {

constexpr char kMagic[8] = {'U', 'D', 'E', 'S', 'K', 'R', 'E', 'C'};
constexpr std::uint8_t kUpdateKind = 1;
constexpr std::uint8_t kFinalKind = 2;
constexpr std::size_t kHeaderBytes = sizeof kMagic + 4 * 4;
constexpr std::size_t kRecordHeadBytes = 1 + 8 + 4;
constexpr std::size_t kAreaHeadBytes = 4 * 4;
// gzread and gzwrite take an unsigned count: larger copies go in pieces.
constexpr std::size_t kMaxPiece = 1u << 30;

bool ValidHeader(const RecordingHeader& header) {
  return header.width >= 1 && header.width <= kMaxRecordingSide && header.height >= 1 &&
         header.height <= kMaxRecordingSide && (header.bitsPerPixel == 16 || header.bitsPerPixel == 32);
}

std::uint64_t ScreenBytes(const RecordingHeader& header) {
  return AreaBytes({0, 0, header.width, header.height}, header.bitsPerPixel);
}

}  // namespace

std::uint64_t AreaBytes(const ScreenArea& area, std::uint32_t bitsPerPixel) {
  return std::uint64_t{area.width} * area.height * (bitsPerPixel / 8);
}

std::unique_ptr<RecordingWriter> RecordingWriter::Create(const std::string& path, const RecordingHeader& header,
                                                         std::string* error) {
  if (!ValidHeader(header)) {
    *error = "a recording takes screens of 1 to 4096 pixels a side at 16 or 32 bits per pixel";
    return nullptr;
  }
  gzFile file = gzopen(path.c_str(), "wb6");
  if (file == nullptr) {
    *error = "cannot write '" + path + "'";
    return nullptr;
  }
  std::unique_ptr<RecordingWriter> writer(new RecordingWriter(file, header));
  std::vector<std::uint8_t> head(kMagic, kMagic + sizeof kMagic);
  PutLe32(head, kRecordingVersion);
  PutLe32(head, header.width);
  PutLe32(head, header.height);
  PutLe32(head, header.bitsPerPixel);
  writer->Put(head.data(), head.size());
  return writer;
}

RecordingWriter::~RecordingWriter() {
  if (file_ != nullptr) gzclose(file_);
}

bool RecordingWriter::Put(const void* bytes, std::size_t length) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  while (!failed_ && length > 0) {
    const std::size_t piece = std::min(length, kMaxPiece);
    if (gzwrite(file_, at, static_cast<unsigned>(piece)) != static_cast<int>(piece)) failed_ = true;
    at += piece;
    length -= piece;
  }
  return !failed_;
}

bool RecordingWriter::Write(const RecordedUpdate& update) {
  std::vector<std::uint8_t> head{update.final ? kFinalKind : kUpdateKind};
  PutLe64(head, update.micros);
  PutLe32(head, static_cast<std::uint32_t>(update.areas.size()));
  Put(head.data(), head.size());
  for (const RecordedArea& area : update.areas) {
    if (!InsideScreen(area.area, header_.width, header_.height) ||
        area.pixels.size() != AreaBytes(area.area, header_.bitsPerPixel)) {
      failed_ = true;
      break;
    }
    std::vector<std::uint8_t> place;
    PutLe32(place, area.area.left);
    PutLe32(place, area.area.top);
    PutLe32(place, area.area.width);
    PutLe32(place, area.area.height);
    Put(place.data(), place.size());
    Put(area.pixels.data(), area.pixels.size());
  }
  return !failed_;
}

bool RecordingWriter::Close() {
  const bool closed = gzclose(file_) == Z_OK;
  file_ = nullptr;
  return closed && !failed_;
}

std::unique_ptr<RecordingReader> RecordingReader::Open(const std::string& path, std::string* error) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read '" + path + "'";
    return nullptr;
  }
  std::unique_ptr<RecordingReader> reader(new RecordingReader(file));
  std::uint8_t head[kHeaderBytes];
  if (!reader->Get(head, sizeof head) || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
    *error = "'" + path + "' is not a desktop recording";
    return nullptr;
  }
  const std::uint32_t version = GetLe32(head + 8);
  if (version != kRecordingVersion) {
    *error = "'" + path + "' is a recording of version " + std::to_string(version) + "; this reads version 1";
    return nullptr;
  }
  reader->header_ = {GetLe32(head + 12), GetLe32(head + 16), GetLe32(head + 20)};
  if (!ValidHeader(reader->header_)) {
    *error = "'" + path + "' states a screen of a size or depth a recording cannot have";
    return nullptr;
  }
  return reader;
}

RecordingReader::~RecordingReader() { gzclose(file_); }

bool RecordingReader::Get(void* bytes, std::size_t length) {
  if (length > kMaxRecordingBytes - unpacked_) return false;
  auto* at = static_cast<std::uint8_t*>(bytes);
  while (length > 0) {
    const std::size_t piece = std::min(length, kMaxPiece);
    if (gzread(file_, at, static_cast<unsigned>(piece)) != static_cast<int>(piece)) return false;
    unpacked_ += piece;
    at += piece;
    length -= piece;
  }
  return true;
}

RecordingReader::Next RecordingReader::Fail(const std::string& why) {
  error_ = why;
  finished_ = true;
  return Next::Fault;
}

RecordingReader::Next RecordingReader::Read(RecordedUpdate& update) {
  update.areas.clear();
  if (finished_) {
    if (!error_.empty()) return Next::Fault;
    std::uint8_t extra = 0;
    return Get(&extra, 1) ? Fail("bytes follow the final frame") : Next::End;
  }
  std::uint8_t head[kRecordHeadBytes];
  if (!Get(head, sizeof head)) return Fail("the recording ends before its final frame");
  const std::uint8_t kind = head[0];
  const std::uint64_t micros = GetLe32(head + 1) | std::uint64_t{GetLe32(head + 5)} << 32;
  const std::uint32_t count = GetLe32(head + 9);
  if (kind != kUpdateKind && kind != kFinalKind) return Fail("a record of unknown kind " + std::to_string(kind));
  if (micros < lastMicros_ || micros > kMaxRecordingMicros) return Fail("a record's time goes back or is too late");
  if (count == 0 || count > kMaxAreasPerUpdate || (kind == kFinalKind && count != 1)) {
    return Fail("a record of " + std::to_string(count) + " areas");
  }
  lastMicros_ = micros;
  update.final = kind == kFinalKind;
  update.micros = micros;
  std::uint64_t updateBytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t place[kAreaHeadBytes];
    if (!Get(place, sizeof place)) return Fail("the recording ends inside a record");
    const ScreenArea area{GetLe32(place), GetLe32(place + 4), GetLe32(place + 8), GetLe32(place + 12)};
    if (!InsideScreen(area, header_.width, header_.height)) return Fail("an area outside the screen");
    if (update.final && (area.width != header_.width || area.height != header_.height)) {
      return Fail("a final frame that is not the whole screen");
    }
    const std::uint64_t bytes = AreaBytes(area, header_.bitsPerPixel);
    updateBytes += bytes;
    if (updateBytes > kMaxScreensPerUpdate * ScreenBytes(header_)) return Fail("a record with too many pixels");
    RecordedArea& recorded = update.areas.emplace_back();
    recorded.area = area;
    recorded.pixels.resize(bytes);
    if (!Get(recorded.pixels.data(), recorded.pixels.size())) return Fail("the recording ends inside an area");
  }
  if (update.final) {
    finished_ = true;
    return Next::Final;
  }
  return Next::Update;
}

}  // namespace sim
