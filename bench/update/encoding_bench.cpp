// The desktop encodings side by side: plain, skip (only changed boxes) and
// stretch (also flat runs stretched by the adapter), on five workloads: the
// demo's animated desktop at 1024x768 and 1920x1080, typing (a cursor and
// one line of text changing, the editor posting the whole line), a window
// dragged across a flat desktop, and a full-screen change every frame.
// Per frame: DataPipe bytes and transfers, the frame rate a USB 2.0
// high-speed bus allows for them, and process CPU time (the bus discards the
// pixels and completes transfers on the worker's thread, so it is the
// worker's work; drawing the next frame is not timed).
// The workloads draw into all but the last four lines; a marker rectangle
// in the last two, changed and posted after each frame's posts, tells the frame's end
// (its 21 + 168 bytes and two transfers are not counted).
#include <cstring>
#include <functional>
#include <vector>

#include "bench/update/bench_machine.h"
#include "tools/desktop_animation.h"
#include "update/update_queue.h"
#include "update/worker_control.h"

namespace {

using usbdisp::UpdateRectangle;

constexpr std::int32_t kMarkerWidth = 28;
constexpr std::int32_t kMarkerLines = 2;
constexpr std::uint64_t kMarkerBytes = bench::kHeaderBytes + kMarkerWidth * kMarkerLines * 3;
constexpr std::uint64_t kMarkerTransfers = 2;

struct Desktop {
  std::vector<std::uint8_t> pixels;
  std::int32_t width;
  std::int32_t height;  // lines the workload may draw into
  std::uint32_t* Line(std::int32_t y) { return reinterpret_cast<std::uint32_t*>(pixels.data()) + std::size_t(y) * width; }
  void Fill(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::uint32_t rgb) {
    for (std::int32_t y = std::max(t, 0); y < std::min(b, height); ++y) {
      std::uint32_t* line = Line(y);
      for (std::int32_t x = std::max(l, 0); x < std::min(r, width); ++x) line[x] = rgb;
    }
  }
};

// Draws a frame; returns the rectangles to post. The first call draws all.
using Workload = std::function<std::vector<UpdateRectangle>(Desktop&, std::uint32_t frame)>;

Workload Demo() {
  auto animation = std::make_shared<std::unique_ptr<tools::DesktopAnimation>>();
  return [animation](Desktop& d, std::uint32_t frame) {
    if (frame == 0) {
      *animation = std::make_unique<tools::DesktopAnimation>(d.pixels.data(), d.width, d.height, 32);
    }
    const auto dirty = frame == 0 ? (*animation)->DrawFirstFrame() : (*animation)->DrawNextFrame();
    std::vector<UpdateRectangle> posts;
    for (const auto& r : dirty) posts.push_back({r.left, r.top, r.right, r.bottom});
    return posts;
  };
}

constexpr std::uint32_t kPaper = 0xFAFAF5;
constexpr std::uint32_t kInk = 0x202020;
constexpr std::int32_t kLineHeight = 16;
constexpr std::int32_t kGlyphWidth = 8;

// A glyph-like block: a few strokes of ink.
void DrawGlyph(Desktop& d, std::int32_t x, std::int32_t y, std::uint32_t seed) {
  for (std::int32_t row = 2; row < kLineHeight - 3; ++row) {
    std::uint32_t* line = d.Line(y + row);
    for (std::int32_t col = 1; col < kGlyphWidth - 1; ++col) {
      if (((seed * 2654435761u) >> ((row * 3 + col) % 29)) & 1) line[x + col] = kInk;
    }
  }
}

Workload Typing() {
  return [](Desktop& d, std::uint32_t frame) {
    const std::int32_t columns = d.width / kGlyphWidth - 4;
    const std::int32_t lines = d.height / kLineHeight - 2;
    if (frame == 0) {
      d.Fill(0, 0, d.width, d.height, kPaper);
      for (std::int32_t l = 0; l < lines; l += 1) {
        for (std::int32_t c = 0; c < columns - (l * 7) % 40; ++c) DrawGlyph(d, 16 + c * kGlyphWidth, 8 + l * kLineHeight, l * 131 + c);
      }
      return std::vector<UpdateRectangle>{{0, 0, d.width, d.height}};
    }
    // One glyph typed on the current line, the cursor after it.
    const std::int32_t line = 20 + static_cast<std::int32_t>(frame / columns) % 10;
    const std::int32_t column = static_cast<std::int32_t>(frame % columns);
    const std::int32_t top = 8 + line * kLineHeight;
    const std::int32_t x = 16 + column * kGlyphWidth;
    d.Fill(x, top, x + kGlyphWidth + 2, top + kLineHeight, kPaper);
    DrawGlyph(d, x, top, frame);
    d.Fill(x + kGlyphWidth, top + 1, x + kGlyphWidth + 2, top + kLineHeight - 1, frame % 2 ? kInk : kPaper);
    return std::vector<UpdateRectangle>{{0, top, d.width, top + kLineHeight},
                                        {x + kGlyphWidth, top, x + kGlyphWidth + 2, top + kLineHeight}};
  };
}

Workload Drag() {
  struct Window {
    std::int32_t x = 40, y = 30, dx = 6, dy = 3;
  };
  auto w = std::make_shared<Window>();
  constexpr std::int32_t kW = 320, kH = 240;
  return [w](Desktop& d, std::uint32_t frame) {
    const auto draw = [&d](std::int32_t x, std::int32_t y) {
      d.Fill(x, y, x + kW, y + kH, 0xECECEC);
      d.Fill(x, y, x + kW, y + 20, 0x2B579A);
      for (std::int32_t l = 0; l < 12; ++l) {
        for (std::int32_t c = 0; c < 30 - l % 5 * 3; ++c) DrawGlyph(d, x + 12 + c * kGlyphWidth, y + 28 + l * kLineHeight, l * 31 + c);
      }
    };
    if (frame == 0) {
      d.Fill(0, 0, d.width, d.height, 0x3A6EA5);
      draw(w->x, w->y);
      return std::vector<UpdateRectangle>{{0, 0, d.width, d.height}};
    }
    const UpdateRectangle before = {w->x, w->y, w->x + kW, w->y + kH};
    if (w->x + w->dx < 0 || w->x + kW + w->dx > d.width) w->dx = -w->dx;
    if (w->y + w->dy < 0 || w->y + kH + w->dy > d.height) w->dy = -w->dy;
    w->x += w->dx;
    w->y += w->dy;
    d.Fill(before.Left, before.Top, before.Right, before.Bottom, 0x3A6EA5);
    draw(w->x, w->y);
    return std::vector<UpdateRectangle>{{std::min(before.Left, w->x), std::min(before.Top, w->y),
                                         std::max(before.Right, w->x + kW), std::max(before.Bottom, w->y + kH)}};
  };
}

Workload FullChange() {
  return [](Desktop& d, std::uint32_t frame) {
    auto* p = reinterpret_cast<std::uint32_t*>(d.pixels.data());
    const std::size_t n = std::size_t(d.width) * d.height;
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint32_t>(i * 2654435761u + frame * 0x9E3779B9u);
    return std::vector<UpdateRectangle>{{0, 0, d.width, d.height}};
  };
}

void Encoded(benchmark::State& state, std::uint32_t mode, const Workload& workload) {
  const auto encoding = static_cast<std::uint32_t>(state.range(0));
  bench::BenchMachine machine(/*discard=*/true, /*serveOnSubmittingThread=*/true);
  if (!machine.Started()) {
    state.SkipWithError("the machine did not start");
    return;
  }
  plat::DeviceObject* fdo = machine.Device();
  usbdisp::DeviceExtension* extension = machine.Extension();
  usbdisp::SetDisplayMode(fdo, mode);
  __atomic_store_n(&extension->UpdateEncoding, encoding, __ATOMIC_RELEASE);
  const auto width = static_cast<std::int32_t>(extension->VisibleWidth);
  const auto height = static_cast<std::int32_t>(extension->VisibleHeight);
  // Two lines between the workload and the marker: the update queue joins a
  // post to a queued one it touches.
  Desktop desktop{std::vector<std::uint8_t>(std::size_t(width) * height * 4), width, height - 2 * kMarkerLines};
  if (!usbdisp::StartUpdateWorker(fdo, desktop.pixels.data())) {
    state.SkipWithError("the update worker did not start");
    return;
  }
  const UpdateRectangle marker = {width - kMarkerWidth, height - kMarkerLines, width, height};
  machine.Counts().WatchAddress(static_cast<std::uint32_t>((marker.Top * extension->ModeWidth + marker.Left) * 3));
  std::uint32_t frame = 0;
  std::uint64_t markers = 0;
  const auto sendFrame = [&] {
    for (const UpdateRectangle& r : workload(desktop, frame)) usbdisp::PostUpdateRectangle(fdo, &r);
    for (std::int32_t y = marker.Top; y < marker.Bottom; ++y) {
      std::uint32_t* line = reinterpret_cast<std::uint32_t*>(desktop.pixels.data()) + std::size_t(y) * width;
      for (std::int32_t x = marker.Left; x < marker.Right; ++x) line[x] = (frame + 1) * 0x010101u ^ std::uint32_t(x * 37);
    }
    usbdisp::PostUpdateRectangle(fdo, &marker);
    ++markers;
    machine.Counts().WaitFor([&] { return machine.Counts().Markers() >= markers; });
    ++frame;
  };
  sendFrame();  // the first frame draws everything: not counted
  const std::uint64_t bytes0 = machine.Counts().DataBytes();
  const std::uint64_t transfers0 = machine.Counts().DataTransfers();
  const std::uint64_t bus0 = machine.Counts().BusNs();
  for (auto _ : state) sendFrame();
  usbdisp::StopUpdateWorker(fdo);
  const double frames = static_cast<double>(state.iterations());
  const double markerBusNs = static_cast<double>(emu::BulkTransferTimeNs(bench::kHeaderBytes, bench::kHighSpeedPacket, false) +
                                                 emu::BulkTransferTimeNs(kMarkerBytes - bench::kHeaderBytes, bench::kHighSpeedPacket, false));
  const double bytes = static_cast<double>(machine.Counts().DataBytes() - bytes0) / frames - kMarkerBytes;
  const double transfers = static_cast<double>(machine.Counts().DataTransfers() - transfers0) / frames - kMarkerTransfers;
  const double busNs = static_cast<double>(machine.Counts().BusNs() - bus0) / frames - markerBusNs;
  state.counters["bytes_per_frame"] = bytes;
  state.counters["transfers_per_frame"] = transfers;
  state.counters["usb2_fps"] = busNs > 0 ? 1e9 / busNs : 0;
}

// The drawing is paused: only the posts and the worker's sends are timed.
template <typename Make>
void Run(benchmark::State& state, std::uint32_t mode, Make make) {
  const Workload inner = make();
  std::uint32_t drawn = 0;
  const Workload timed = [&](Desktop& d, std::uint32_t frame) {
    if (drawn++ > 0) state.PauseTiming();
    auto posts = inner(d, frame);
    if (drawn > 1) state.ResumeTiming();
    return posts;
  };
  Encoded(state, mode, timed);
}

void BM_Demo768p(benchmark::State& s) { Run(s, bench::kMode1024x768x32, Demo); }
void BM_Demo1080p(benchmark::State& s) { Run(s, bench::kMode1920x1080x32, Demo); }
void BM_Typing768p(benchmark::State& s) { Run(s, bench::kMode1024x768x32, Typing); }
void BM_WindowDrag768p(benchmark::State& s) { Run(s, bench::kMode1024x768x32, Drag); }
void BM_FullChange1080p(benchmark::State& s) { Run(s, bench::kMode1920x1080x32, FullChange); }

#define ENCODINGS ->ArgName("encoding")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()
BENCHMARK(BM_Demo768p) ENCODINGS;
BENCHMARK(BM_Demo1080p) ENCODINGS;
BENCHMARK(BM_Typing768p) ENCODINGS;
BENCHMARK(BM_WindowDrag768p) ENCODINGS;
BENCHMARK(BM_FullChange1080p) ENCODINGS;

}  // namespace

BENCHMARK_MAIN();
