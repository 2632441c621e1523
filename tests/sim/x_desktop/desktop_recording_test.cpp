// The desktop recording format: what is written is read back the same, its
// bytes are as documented, and a file that breaks any rule is refused with
// a reason before anything it states is allocated.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <functional>

#include "sim/little_endian.h"
#include "sim/x_desktop/desktop_recording.h"

namespace usbdisp::testing {
namespace {

// All tests here share one file path, which is removed after each test. The process id in its name
// keeps test processes that run at once from overwriting each other's file.
class RecordingFile : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }

  // The file's bytes, unpacked.
  std::vector<std::uint8_t> Unpacked() const {
    gzFile file = gzopen(path_.c_str(), "rb");
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    // gzread gives 0 at the end and -1 on an error, and either one ends the loop, so a damaged
    // stream yields the bytes unpacked before the damage.
    for (int got; (got = gzread(file, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    gzclose(file);
    return bytes;
  }
  // Packs the bytes as they are, with no check of the format, so a case can put any broken
  // recording behind valid compression.
  void WritePacked(const std::vector<std::uint8_t>& bytes) const {
    gzFile file = gzopen(path_.c_str(), "wb");
    gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(file);
  }

  std::string path_ = ::testing::TempDir() + "recording-" + std::to_string(::getpid()) + ".udrec";
};

// Fills the area with bytes that count up from `first` and wrap after 255, so areas with different
// starts can be told apart: a 1x1 area from 0x50 holds 50 51 52 53.
sim::RecordedArea Area(sim::ScreenArea place, std::uint8_t first) {
  sim::RecordedArea area{place, std::vector<std::uint8_t>(std::size_t{place.width} * place.height * 4)};
  for (std::size_t i = 0; i < area.pixels.size(); ++i) area.pixels[i] = static_cast<std::uint8_t>(first + i);
  return area;
}

TEST_F(RecordingFile, ReadsBackWhatWasWrittenInTheDocumentedBytes) {
  std::string error;
  auto writer = sim::RecordingWriter::Create(path_, {4, 2, 32}, &error);
  ASSERT_NE(writer, nullptr) << error;
  const sim::RecordedUpdate first{false, 0, {Area({0, 0, 4, 2}, 0)}};
  // The time needs more than 32 bits, so a reader or writer that cut it short would be caught. The
  // final frame below has the same time: equal times are allowed, only going back is refused.
  const sim::RecordedUpdate second{false, 0x123456789, {Area({1, 0, 1, 1}, 0x40), Area({3, 1, 1, 1}, 0x50)}};
  const sim::RecordedUpdate final{true, 0x123456789, {Area({0, 0, 4, 2}, 0x80)}};
  ASSERT_TRUE(writer->Write(first) && writer->Write(second) && writer->Write(final));
  ASSERT_TRUE(writer->Close());

  const std::vector<std::uint8_t> bytes = Unpacked();
  // After the eight letters come little-endian 32-bit fields: version, width, height and bits. A
  // record is a kind byte, an 8-byte time and a 4-byte area count (13 bytes), then 16 bytes of
  // left, top, width and height before each area's pixels. That makes 24 + 13 + 16 = 53 bytes
  // here.
  const std::vector<std::uint8_t> kHead = {'U', 'D', 'E', 'S', 'K', 'R', 'E', 'C', 1, 0, 0, 0, 4, 0, 0, 0,
                                           2,   0,   0,   0,   32,  0,   0,   0,   // header
                                           1,   0,   0,   0,   0,   0,   0,   0,   0,   1, 0, 0, 0,  // update at 0, 1 area
                                           0,   0,   0,   0,   0,   0,   0,   0,   4,   0, 0, 0, 2, 0, 0, 0};
  ASSERT_GE(bytes.size(), kHead.size());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + kHead.size()), kHead);
  // The first area's pixels, 4 x 2 x 4 = 32 bytes, lie between the two heads, so the second record
  // starts at byte 85.
  const std::size_t secondAt = kHead.size() + 32;
  const std::vector<std::uint8_t> kSecondHead = {1, 0x89, 0x67, 0x45, 0x23, 1, 0, 0, 0, 2, 0, 0, 0,
                                                 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + secondAt, bytes.begin() + secondAt + kSecondHead.size()),
            kSecondHead);
  // A 1x1 area takes 16 bytes of place and 4 of pixels. The sum is 199 bytes, so nothing may
  // follow the final frame's pixels.
  EXPECT_EQ(bytes.size(), kHead.size() + 32 + 13 + 2 * (16 + 4) + 13 + 16 + 32);

  auto reader = sim::RecordingReader::Open(path_, &error);
  ASSERT_NE(reader, nullptr) << error;
  EXPECT_EQ(reader->Header().width, 4u);
  EXPECT_EQ(reader->Header().height, 2u);
  EXPECT_EQ(reader->Header().bitsPerPixel, 32u);
  // One object takes every record in turn. The final frame has one area after an update with two,
  // so areas left over from an earlier read would show.
  sim::RecordedUpdate read;
  for (const sim::RecordedUpdate* expected : {&first, &second, &final}) {
    EXPECT_EQ(reader->Read(read), expected->final ? sim::RecordingReader::Next::Final
                                                  : sim::RecordingReader::Next::Update);
    EXPECT_EQ(read.micros, expected->micros);
    ASSERT_EQ(read.areas.size(), expected->areas.size());
    for (std::size_t i = 0; i < read.areas.size(); ++i) {
      EXPECT_EQ(read.areas[i].area.left, expected->areas[i].area.left);
      EXPECT_EQ(read.areas[i].area.width, expected->areas[i].area.width);
      EXPECT_EQ(read.areas[i].pixels, expected->areas[i].pixels);
    }
  }
  EXPECT_EQ(reader->Read(read), sim::RecordingReader::Next::End);
}

// A header, then records as the case builds them.
std::vector<std::uint8_t> Header(std::uint32_t version, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t bits) {
  std::vector<std::uint8_t> bytes = {'U', 'D', 'E', 'S', 'K', 'R', 'E', 'C'};
  sim::PutLe32(bytes, version);
  sim::PutLe32(bytes, width);
  sim::PutLe32(bytes, height);
  sim::PutLe32(bytes, bits);
  return bytes;
}

// A `count` other than 0 is written in place of the real number of areas, so a record can promise
// more than it holds. Without pixels only the places are written, which lets a case state a huge
// area without the test having to build it.
void Record(std::vector<std::uint8_t>& bytes, std::uint8_t kind, std::uint64_t micros,
            std::vector<sim::ScreenArea> areas, bool withPixels = true, std::uint32_t count = 0) {
  bytes.push_back(kind);
  sim::PutLe64(bytes, micros);
  sim::PutLe32(bytes, count != 0 ? count : static_cast<std::uint32_t>(areas.size()));
  for (const sim::ScreenArea& a : areas) {
    for (std::uint32_t v : {a.left, a.top, a.width, a.height}) sim::PutLe32(bytes, v);
    if (withPixels) bytes.resize(bytes.size() + std::size_t{a.width} * a.height * 4, 0x11);
  }
}

struct BadFile {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  bool refusedAtOpen;
};

TEST_F(RecordingFile, RefusesWhatBreaksTheFormat) {
  // A good header and one whole-screen update at time 0, but no final frame. Cases that append a
  // record to it therefore have their fault behind a record that reads well.
  const auto valid = [] {
    std::vector<std::uint8_t> bytes = Header(1, 8, 4, 32);
    Record(bytes, 1, 0, {{0, 0, 8, 4}});
    return bytes;
  };
  // Most cases break one rule just past its limit. In the huge height case, top 1 plus height
  // 0xFFFFFFFF wraps to 0 in 32 bits, so a bottom edge summed in 32 bits would seem to fit the
  // screen.
  const BadFile kCases[] = {
      {"not a recording", [] { return std::vector<std::uint8_t>(40, 'x'); }, true},
      {"a later version", [] { return Header(2, 8, 4, 32); }, true},
      {"no width", [] { return Header(1, 0, 4, 32); }, true},
      {"wider than 4096", [] { return Header(1, 4097, 4, 32); }, true},
      {"24 bits per pixel", [] { return Header(1, 8, 4, 24); }, true},
      {"header cut short", [] { auto b = Header(1, 8, 4, 32); b.resize(b.size() - 2); return b; }, true},
      {"no final frame", valid, false},
      {"unknown kind", [&] { auto b = valid(); Record(b, 7, 1, {{0, 0, 1, 1}}); return b; }, false},
      {"time going back", [&] { auto b = valid(); Record(b, 1, 5, {{0, 0, 1, 1}}); Record(b, 1, 4, {{0, 0, 1, 1}}); return b; }, false},
      {"no areas", [&] { auto b = valid(); Record(b, 1, 1, {}); return b; }, false},
      {"too many areas", [&] { auto b = valid(); Record(b, 1, 1, {}, true, sim::kMaxAreasPerUpdate + 1); return b; }, false},
      {"area past the right edge", [&] { auto b = valid(); Record(b, 1, 1, {{7, 0, 2, 1}}, false); return b; }, false},
      {"area of huge height", [&] { auto b = valid(); Record(b, 1, 1, {{0, 1, 1, 0xFFFFFFFF}}, false); return b; }, false},
      {"empty area", [&] { auto b = valid(); Record(b, 1, 1, {{0, 0, 0, 1}}, false); return b; }, false},
      {"more pixels than four screens", [&] {
         auto b = valid();
         // Five whole screens are 160 pixels, against the 128 of four screens of 8x4. Each area is
         // valid by itself; only their sum is too large.
         Record(b, 1, 1, std::vector<sim::ScreenArea>(5, {0, 0, 8, 4}));
         return b;
       }, false},
      {"pixels cut short", [&] { auto b = valid(); Record(b, 1, 1, {{0, 0, 8, 4}}); b.resize(b.size() - 1); return b; }, false},
      {"final frame of a part", [&] { auto b = valid(); Record(b, 2, 1, {{0, 0, 8, 3}}); return b; }, false},
      {"bytes after the final frame", [&] { auto b = valid(); Record(b, 2, 1, {{0, 0, 8, 4}}); b.push_back(0); return b; }, false},
  };
  for (const BadFile& c : kCases) {
    SCOPED_TRACE(c.name);
    WritePacked(c.bytes());
    std::string error;
    auto reader = sim::RecordingReader::Open(path_, &error);
    // A bad header is refused by Open, with no reader made. A bad record can only come out of
    // Read, after the good records before it.
    if (c.refusedAtOpen) {
      EXPECT_EQ(reader, nullptr);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_NE(reader, nullptr) << error;
    sim::RecordedUpdate update;
    sim::RecordingReader::Next next;
    int records = 0;
    // Final has to keep the loop going as well, because bytes after the final frame are reported
    // by the read that follows it.
    while ((next = reader->Read(update)) == sim::RecordingReader::Next::Update ||
           next == sim::RecordingReader::Next::Final) {
      // Ends the test should a reader keep handing out records and never reach the fault.
      ASSERT_LT(++records, 10);
    }
    EXPECT_EQ(next, sim::RecordingReader::Next::Fault);
    EXPECT_FALSE(reader->Error().empty());
  }
}

TEST_F(RecordingFile, TheWriterRefusesAreasOutsideTheScreenAndBadScreens) {
  std::string error;
  EXPECT_EQ(sim::RecordingWriter::Create(path_, {0, 2, 32}, &error), nullptr);
  EXPECT_EQ(sim::RecordingWriter::Create(path_, {4, 2, 24}, &error), nullptr);
  auto writer = sim::RecordingWriter::Create(path_, {4, 2, 32}, &error);
  ASSERT_NE(writer, nullptr);
  // Left 3 plus width 2 ends at 5, one past the 4-wide screen. The refusal sticks: Close then
  // fails too.
  EXPECT_FALSE(writer->Write({false, 0, {Area({3, 0, 2, 1}, 0)}}));
  EXPECT_FALSE(writer->Close());
}

}  // namespace
}  // namespace usbdisp::testing
