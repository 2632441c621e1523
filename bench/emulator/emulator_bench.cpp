// Decode rate of the data endpoint for an unscaled 24-bit 1920x1080
// rectangle, sent as a header and 1 MiB transfers, next to a plain memcpy
// of the same bytes into a frame-sized buffer; a 720x480 YUV video frame
// stretched into a 1024x576 overlay window; and the scan-out of a 1024x768
// picture with and without a keyed overlay window; and the black
// rectangle a 1080p mode set sends (a quarter-size 16-bit source stretched).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "emulator/adapter.h"

namespace {

constexpr unsigned kWidth = 1920;
constexpr unsigned kHeight = 1080;
constexpr size_t kPixelBytes = size_t{kWidth} * kHeight * 3;  // 6220800
constexpr size_t kTransfer = 1u << 20;
constexpr size_t kFrameMemory = 16u << 20;

std::vector<uint8_t> Pixels() {
  std::vector<uint8_t> pixels(kPixelBytes);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 + 7);
  return pixels;
}

struct RectangleHeader {
  uint32_t address;
  unsigned sw, sh, dw, dh;
  uint8_t format;
  uint32_t byteCount;
};

std::vector<uint8_t> Header(const RectangleHeader& r) {
  auto le16 = [](std::vector<uint8_t>& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  std::vector<uint8_t> h{0x11, static_cast<uint8_t>(r.address), static_cast<uint8_t>(r.address >> 8),
                         static_cast<uint8_t>(r.address >> 16), 0x00};
  le16(h, r.sw);
  le16(h, r.sh);
  le16(h, r.dw);
  le16(h, r.dh);
  le16(h, (r.sw << 14) / r.dw);  // 2.14 scale factors
  le16(h, (r.sh << 14) / r.dh);
  h.push_back(r.format);
  h.push_back(static_cast<uint8_t>(r.byteCount));
  h.push_back(static_cast<uint8_t>(r.byteCount >> 8));
  h.push_back(static_cast<uint8_t>(r.byteCount >> 16));
  return h;
}

std::vector<uint8_t> Header() {
  return Header({0, kWidth, kHeight, kWidth, kHeight, 0x00 /* 24-bit */, static_cast<uint32_t>(kPixelBytes)});
}

void Command(emu::Adapter& adapter, const std::vector<uint8_t>& packet) {
  adapter.BulkOut(0x03, packet.data(), packet.size());
}

// 1024x768 at 60 Hz as a mode set programs it: clock, timing, frame size,
// overlay buffers at 0x240000 and 0x480000, scanning.
void Program1024x768(emu::Adapter& a) {
  Command(a, {0x04, 0x0C, 0x00, 0xF3, 0x0C, 0xF4, 0x0D, 0xF6, 0x01, 0xF7, 0x05, 0xF5, 0x00, 0x4B, 0x07});
  Command(a, {0x04, 0x1A, 0x00, 0xC4, 0xFF, 0xC5, 0x03, 0xC6, 0x9D, 0xC7, 0x87, 0xCE, 0x3F, 0xCF, 0x05,
              0xC8, 0xFF, 0xC9, 0x02, 0xCA, 0x1C, 0xCB, 0x05, 0xCC, 0x25, 0xCD, 0x03, 0x6F, 0x03});
  Command(a, {0x04, 0x08, 0x00, 0x36, 0x00, 0x37, 0x04, 0x38, 0x00, 0x39, 0x03});
  Command(a, {0x22, 0x08, 0xFB, 0x65, 0x01, 0xFB, 0x62, 0x00, 0xFB, 0x63, 0x00, 0xFB, 0x64, 0x09,
              0xFB, 0x65, 0x02, 0xFB, 0x62, 0x00, 0xFB, 0x63, 0x00, 0xFB, 0x64, 0x12});
  Command(a, {0x22, 0x02, 0xFB, 0x65, 0x11, 0xFC, 0xB0, 0x09});
}

constexpr uint32_t kBufferA1024x768 = 1024 * 768 * 3;

// An overlay window shown from buffer A, with the keys the control value
// switches on.
void ShowWindow(emu::Adapter& a, unsigned left, unsigned top, unsigned width, unsigned height, uint8_t control) {
  const unsigned right = left + width - 1, bottom = top + height - 1;
  auto b = [](unsigned v) { return static_cast<uint8_t>(v); };
  Command(a, {0x22, 0x0B, 0xFB, 0x66, b(top), 0xFB, 0x67, b(top >> 8), 0xFB, 0x68, b(left), 0xFB, 0x69, b(left >> 8),
              0xFB, 0x6A, b(bottom), 0xFB, 0x6B, b(bottom >> 8), 0xFB, 0x6C, b(right), 0xFB, 0x6D, b(right >> 8),
              0xFB, 0x65, 0x10, 0xFB, 0x6E, 0x01, 0xFB, 0x60, control});
}

void BM_DecodeUnscaled24Bit1080p(benchmark::State& state) {
  emu::Adapter adapter;
  // Frame width 1920: pitch 5760 bytes.
  const std::vector<uint8_t> width{0x04, 0x04, 0x00, 0x36, 0x80, 0x37, 0x07};
  adapter.BulkOut(0x03, width.data(), width.size());
  const auto header = Header();
  const auto pixels = Pixels();
  for (auto _ : state) {
    adapter.BulkOut(0x02, header.data(), header.size());
    for (size_t offset = 0; offset < pixels.size(); offset += kTransfer) {
      adapter.BulkOut(0x02, pixels.data() + offset, std::min(kTransfer, pixels.size() - offset));
    }
    adapter.TakeEvents();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixelBytes));
  if (adapter.GetCounters().protocolErrors != 0) state.SkipWithError("protocol errors while decoding");
}
BENCHMARK(BM_DecodeUnscaled24Bit1080p)->Unit(benchmark::kMillisecond);

void BM_Memcpy1080p(benchmark::State& state) {
  std::vector<uint8_t> frame(kFrameMemory);
  const auto pixels = Pixels();
  for (auto _ : state) {
    std::memcpy(frame.data(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixelBytes));
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMillisecond);

// One 720x480 packed YUV frame into a 1024x576 window of buffer A:
// conversion and the adapter's stretch, per frame.
void BM_DecodeYuvFrameStretchedIntoWindow(benchmark::State& state) {
  emu::Adapter adapter;
  Program1024x768(adapter);
  constexpr unsigned kSw = 720, kSh = 480, kDw = 1024, kDh = 576;
  constexpr uint32_t kBytes = kSw * kSh * 2;
  const auto header = Header({kBufferA1024x768 + 96 * 1024 * 3, kSw, kSh, kDw, kDh, 0x8A, kBytes});
  std::vector<uint8_t> frame(kBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i % 4 == 0 || i % 4 == 2 ? i / 7 : 128 + i % 50);
  for (auto _ : state) {
    adapter.BulkOut(0x02, header.data(), header.size());
    for (size_t offset = 0; offset < frame.size(); offset += kTransfer) {
      adapter.BulkOut(0x02, frame.data() + offset, std::min(kTransfer, frame.size() - offset));
    }
    adapter.TakeEvents();
  }
  state.SetItemsProcessed(state.iterations());  // frames
  if (adapter.GetCounters().protocolErrors != 0) state.SkipWithError("protocol errors while decoding");
}
BENCHMARK(BM_DecodeYuvFrameStretchedIntoWindow)->Unit(benchmark::kMillisecond);

// The black rectangle a mode set sends for 1920x1080: a quarter-size 16-bit
// source stretched four times each way, one transfer.
void BM_DecodeModeSetClear1080p(benchmark::State& state) {
  emu::Adapter adapter;
  const std::vector<uint8_t> width{0x04, 0x04, 0x00, 0x36, 0x80, 0x37, 0x07};
  adapter.BulkOut(0x03, width.data(), width.size());
  constexpr unsigned kSw = kWidth / 4, kSh = kHeight / 4;
  constexpr uint32_t kBytes = kSw * kSh * 2;
  auto stream = Header({0, kSw, kSh, kWidth, kHeight, 0x04 /* 16-bit */, kBytes});
  stream.resize(stream.size() + kBytes, 0);
  for (auto _ : state) {
    adapter.BulkOut(0x02, stream.data(), stream.size());
    adapter.TakeEvents();
  }
  state.SetItemsProcessed(state.iterations());  // clears
  if (adapter.GetCounters().protocolErrors != 0) state.SkipWithError("protocol errors while decoding");
}
BENCHMARK(BM_DecodeModeSetClear1080p)->Unit(benchmark::kMillisecond);

// Scan-out of 1024x768: arg 0 the desktop alone, 1 a 640x360 overlay
// window, 3 the same with the destination key, 7 with both keys.
void BM_ScanOut1024x768(benchmark::State& state) {
  emu::Adapter adapter;
  Program1024x768(adapter);
  const auto control = static_cast<uint8_t>(state.range(0));
  if (control != 0) ShowWindow(adapter, 192, 204, 640, 360, control);
  if (adapter.ScanOut().width != 1024) state.SkipWithError("mode not programmed");
  for (auto _ : state) benchmark::DoNotOptimize(adapter.ScanOut());
  state.SetItemsProcessed(state.iterations());  // pictures
}
BENCHMARK(BM_ScanOut1024x768)->Arg(0)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
