// Decode rate of the data endpoint for an unscaled 24-bit 1920x1080
// rectangle, sent as a header and 1 MiB transfers, next to a plain memcpy
// of the same bytes into a frame-sized buffer.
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

std::vector<uint8_t> Header() {
  auto le16 = [](std::vector<uint8_t>& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  std::vector<uint8_t> h{0x11, 0x00, 0x00, 0x00, 0x00};
  le16(h, kWidth);
  le16(h, kHeight);
  le16(h, kWidth);
  le16(h, kHeight);
  le16(h, 0x4000);
  le16(h, 0x4000);
  h.push_back(0x00);  // 24-bit
  h.push_back(static_cast<uint8_t>(kPixelBytes));
  h.push_back(static_cast<uint8_t>(kPixelBytes >> 8));
  h.push_back(static_cast<uint8_t>(kPixelBytes >> 16));
  return h;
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

}  // namespace

BENCHMARK_MAIN();
