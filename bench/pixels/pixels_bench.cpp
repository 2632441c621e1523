// The update engine's pixel kernels beside their references, hot (buffers
// left in the caches by the previous iteration) and cold (flushed from every
// cache level before each iteration, outside the timing).
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <libyuv/convert_from_argb.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/pixels/ratio_reporter.h"
#include "update/pixel_convert.h"
#include "update/pixel_gather.h"
#include "update/pixel_scale.h"

namespace usbdisp::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Stride for the flush loop below. One clflush evicts the whole line holding its address, so a
// stride longer than the processor's line would leave lines cached and make a cold run partly hot.
constexpr std::size_t kCacheLine = 64;

// A repeatable pattern, so each run works on the same pixels. The product with 131 repeats every
// 256 bytes, and the shifted term moves the pattern on by one every 512: byte 0 is 0, byte 1 is
// 131, byte 512 is 1.
Bytes Filled(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return bytes;
}

void FlushSpan(const std::uint8_t* first, std::size_t length) {
  for (std::size_t offset = 0; offset < length; offset += kCacheLine) _mm_clflush(first + offset);
}

void Flush(const Bytes& bytes) { FlushSpan(bytes.data(), bytes.size()); }

// Runs `body` once per iteration; cold runs call `flush` first, untimed.
template <class FlushFunction, class Body>
void MeasureWith(benchmark::State& state, bool cold, FlushFunction flush, Body body) {
  // Setup belongs before this loop, in the caller, since whatever runs inside it outside the
  // paused section is charged to the kernel.
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      flush();
      // The fence holds the timer back until the evictions are complete. Without it their cost
      // could leak into the timed part.
      _mm_mfence();
      state.ResumeTiming();
    }
    body();
    // Makes the compiler assume the written buffers are read, so the kernel's stores cannot be
    // optimised away.
    benchmark::ClobberMemory();
  }
}

// The same, flushing whole buffers.
template <class Body>
void Measure(benchmark::State& state, bool cold, std::initializer_list<const Bytes*> buffers, Body body) {
  // The list holds pointers, so no buffer is copied, and capturing it by reference is sound
  // because MeasureWith finishes before this call returns. An empty list with cold set to false is
  // valid: the flush is then not called.
  MeasureWith(state, cold, [&] { for (const Bytes* buffer : buffers) Flush(*buffer); }, body);
}

// The word ends up in benchmark names, and main builds its goal names from the same function, so
// the two stay in step.
const char* Temperature(bool cold) { return cold ? "cold" : "hot"; }

constexpr int kFullWidth = 1920;
constexpr int kFullHeight = 1080;

// Registers the converter and its two references under one temperature. The bodies run later, from
// RunSpecifiedBenchmarks in main, so they capture by value and allocate their own buffers.
void RegisterFullFrameConversion(bool cold) {
  const std::string suffix = std::string("/") + Temperature(cold);
  benchmark::RegisterBenchmark(("convert32to24_1080p" + suffix).c_str(), [cold](benchmark::State& state) {
    const Bytes source = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    Bytes destination(std::size_t{kFullWidth} * kFullHeight * 3);
    Measure(state, cold, {&source, &destination}, [&] {
      // The steps are bytes per row without padding: 5760 for the 24-bit destination and 7680 for
      // the 32-bit source.
      Convert32To24(destination.data(), source.data(), kFullWidth * 3, kFullWidth * 4, kFullWidth, kFullHeight);
    });
  });
  benchmark::RegisterBenchmark(("memcpy_1080p_source" + suffix).c_str(), [cold](benchmark::State& state) {
    const Bytes source = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    // The copy keeps four bytes a pixel, so it writes 8294400 bytes where the converter writes
    // 6220800.
    Bytes destination(source.size());
    Measure(state, cold, {&source, &destination},
            [&] { std::memcpy(destination.data(), source.data(), source.size()); });
  });
  benchmark::RegisterBenchmark(("libyuv_argb_to_rgb24_1080p" + suffix).c_str(), [cold](benchmark::State& state) {
    const Bytes source = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    Bytes destination(std::size_t{kFullWidth} * kFullHeight * 3);
    Measure(state, cold, {&source, &destination}, [&] {
      // libyuv takes the source before the destination, the reverse of Convert32To24.
      libyuv::ARGBToRGB24(source.data(), kFullWidth * 4, destination.data(), kFullWidth * 3, kFullWidth,
                          kFullHeight);
    });
  });
}

// A small rectangle of a 1920-wide frame into a packed staging area, against
// copying the same source rows. Cold runs flush only the rectangle's rows
// and the staging area: flushing the whole frame per iteration would cost a
// hundred times the work measured.
void RegisterRectangle(int width, bool cold) {
  // main spells this name again for its goals, including the 100 that stands for kHeight. Change
  // the height or the wording in both places.
  const std::string name = "rect" + std::to_string(width) + "x100/" + Temperature(cold);
  constexpr int kLeft = 500;
  constexpr int kTop = 300;
  constexpr int kHeight = 100;
  constexpr std::size_t kFrameStep = std::size_t{kFullWidth} * 4;
  // Evicts just the bytes the kernel reads: at width 100, 400 bytes from each of 100 rows lying
  // 7680 bytes apart.
  const auto flushRows = [width](const std::uint8_t* first, const Bytes& staging) {
    for (int line = 0; line < kHeight; ++line) FlushSpan(first + line * kFrameStep, std::size_t(width) * 4);
    Flush(staging);
  };
  benchmark::RegisterBenchmark(("convert32to24_" + name).c_str(), [=](benchmark::State& state) {
    const Bytes frame = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    Bytes staging(std::size_t(width) * kHeight * 3);
    // Address of the pixel at column 500, row 300: (300 * 1920 + 500) * 4 = byte 2306000. Left
    // plus width and top plus height have to stay inside the 1920x1080 frame.
    const std::uint8_t* first = frame.data() + (std::size_t(kTop) * kFullWidth + kLeft) * 4;
    // Staging rows follow each other directly, so at width 99 they start every 297 bytes and their
    // alignment changes from row to row.
    MeasureWith(state, cold, [&] { flushRows(first, staging); },
                [&] { Convert32To24(staging.data(), first, width * 3, kFullWidth * 4, width, kHeight); });
  });
  benchmark::RegisterBenchmark(("copyrows_" + name).c_str(), [=](benchmark::State& state) {
    const Bytes frame = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    Bytes staging(std::size_t(width) * kHeight * 4);
    const std::uint8_t* first = frame.data() + (std::size_t(kTop) * kFullWidth + kLeft) * 4;
    MeasureWith(state, cold, [&] { flushRows(first, staging); }, [&] {
      // The rows are copied one at a time because they are contiguous in staging but a full frame
      // step apart in the source.
      for (int line = 0; line < kHeight; ++line) {
        std::memcpy(staging.data() + std::size_t(line) * width * 4, first + std::size_t(line) * kFullWidth * 4,
                    std::size_t(width) * 4);
      }
    });
  });
}

// One scaler run. Mind the order in the initialisers: the formats go destination first, while the
// byte counts and dimensions go source first. The formats are not used when yuv is set.
struct ScaleCase {
  const char* name;
  std::uint32_t destinationFormat, sourceFormat;
  int sourceBytes, destinationBytes;
  int sourceWidth, sourceHeight, destinationWidth, destinationHeight;
  bool yuv;
};
// Only 800x600 to 1280x1024 enlarges. The YUY2 widths are all even, since that format stores
// pixels in pairs sharing their colour samples.
const ScaleCase kScaleCases[] = {
    {"scale32to24_640x480_to_320x240", kScaleFormatRgb24, kScaleFormatRgb32, 4, 3, 640, 480, 320, 240, false},
    {"scale32to24_1920x1080_to_960x540", kScaleFormatRgb24, kScaleFormatRgb32, 4, 3, 1920, 1080, 960, 540, false},
    {"scale32to24_1280x720_to_853x480", kScaleFormatRgb24, kScaleFormatRgb32, 4, 3, 1280, 720, 853, 480, false},
    {"scale32to24_2560x1440_to_1920x1080", kScaleFormatRgb24, kScaleFormatRgb32, 4, 3, 2560, 1440, 1920, 1080, false},
    {"scale24_1920x1080_to_960x540", kScaleFormatRgb24, kScaleFormatRgb24, 3, 3, 1920, 1080, 960, 540, false},
    {"scale16_1920x1080_to_960x540", kScaleFormatRgb565, kScaleFormatRgb565, 2, 2, 1920, 1080, 960, 540, false},
    {"scale16_800x600_to_1280x1024", kScaleFormatRgb565, kScaleFormatRgb565, 2, 2, 800, 600, 1280, 1024, false},
    {"scale16_640x480_to_320x240", kScaleFormatRgb565, kScaleFormatRgb565, 2, 2, 640, 480, 320, 240, false},
    {"scaleyuy2_1280x720_to_600x340", 0, 0, 2, 2, 1280, 720, 600, 340, true},
    {"scaleyuy2_720x480_to_352x240", 0, 0, 2, 2, 720, 480, 352, 240, true},
};

void RegisterScaler(const ScaleCase& c) {
  // The case is captured by value, and its name is also the key under which the reporter finds the
  // time.
  benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) {
    const Bytes source = Filled(std::size_t(c.sourceWidth) * c.sourceHeight * c.sourceBytes);
    Bytes destination(std::size_t(c.destinationWidth) * c.destinationHeight * c.destinationBytes);
    const int destinationStep = c.destinationWidth * c.destinationBytes;
    const int sourceStep = c.sourceWidth * c.sourceBytes;
    // Scalers are measured hot only, so there is nothing to flush.
    Measure(state, false, {}, [&] {
      if (c.yuv) {
        ScaleYuy2(destination.data(), source.data(), destinationStep, sourceStep, c.destinationWidth,
                  c.destinationHeight, c.sourceWidth, c.sourceHeight);
      } else {
        ScaleAndConvert(destination.data(), source.data(), destinationStep, sourceStep, c.destinationFormat,
                        c.sourceFormat, c.destinationWidth, c.destinationHeight, c.sourceWidth, c.sourceHeight);
      }
    });
  });
}

// The floor under halving a full frame: the data it moves and nothing else.
// Each output line reads, 16 bytes at a time, the whole source line it
// samples (every second one) and writes its own bytes; timed per output
// pixel like the scalers.
struct MovedBytesCase {
  const char* name;
  int sourceBytes, destinationBytes;
};
const MovedBytesCase kMovedBytesCases[] = {
    {"scale_moved_bytes_1920x1080x4_to_960x540x3", 4, 3},
    {"scale_moved_bytes_1920x1080x3_to_960x540x3", 3, 3},
    {"scale_moved_bytes_1920x1080x2_to_960x540x2", 2, 2},
};
constexpr std::size_t kVectorBytes = 16;

// Registers one lower bound for halving 1920x1080, with no scaling arithmetic in it.
void RegisterMovedBytes(const MovedBytesCase& c) {
  benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) {
    const std::size_t sourceLineBytes = std::size_t{kFullWidth} * c.sourceBytes;
    const std::size_t destinationLineBytes = std::size_t{kFullWidth / 2} * c.destinationBytes;
    const Bytes source = Filled(sourceLineBytes * kFullHeight);
    Bytes destination(destinationLineBytes * (kFullHeight / 2));
    Measure(state, false, {}, [&] {
      // Every load is folded into this value and the value is what gets stored, so the compiler
      // cannot drop the loads as unused. The pixels written have no meaning.
      __m128i sum = _mm_setzero_si128();
      for (int line = 0; line < kFullHeight / 2; ++line) {
        const std::uint8_t* in = source.data() + 2 * line * sourceLineBytes;
        std::uint8_t* out = destination.data() + line * destinationLineBytes;
        // Only whole vectors are moved. The present line sizes divide evenly, for instance 7680 /
        // 16 = 480 loads and 2880 / 16 = 180 stores; another width could leave a tail uncounted.
        for (std::size_t offset = 0; offset + kVectorBytes <= sourceLineBytes; offset += kVectorBytes) {
          sum = _mm_or_si128(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + offset)));
        }
        for (std::size_t offset = 0; offset + kVectorBytes <= destinationLineBytes; offset += kVectorBytes) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + offset), sum);
        }
      }
    });
  });
}

constexpr int kRotateWidth = 1024;
constexpr int kRotateHeight = 768;

void RegisterRotation(std::uint32_t rotation, bool cold) {
  const std::string name =
      "gather_rotated_r" + std::to_string(rotation) + "_1024x768x32/" + Temperature(cold);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    const Bytes frame = Filled(std::size_t{kRotateWidth} * kRotateHeight * 4);
    Bytes staging(frame.size());
    const FrameView view{frame.data(), kRotateWidth, kRotateHeight, kRotateWidth * 4, 4};
    // Every rotation but the half turn swaps the sides, so the picture is 768x1024 instead of
    // 1024x768. The pixel count is the same, which is why staging can take the frame's size.
    const bool quarter = rotation != kRotateHalf;
    const PixelRectangle picture{0, 0, quarter ? kRotateHeight : kRotateWidth, quarter ? kRotateWidth : kRotateHeight};
    Measure(state, cold, {&frame, &staging},
            [&] { GatherRotated(staging.data(), staging.size(), view, picture, rotation); });
  });
}

// One copy per temperature serves as the reference for all three rotations.
void RegisterFrameCopy(bool cold) {
  benchmark::RegisterBenchmark((std::string("memcpy_1024x768x32/") + Temperature(cold)).c_str(),
                               [cold](benchmark::State& state) {
                                 const Bytes frame = Filled(std::size_t{kRotateWidth} * kRotateHeight * 4);
                                 Bytes staging(frame.size());
                                 Measure(state, cold, {&frame, &staging},
                                         [&] { std::memcpy(staging.data(), frame.data(), frame.size()); });
                               });
}

}  // namespace
}  // namespace usbdisp::bench

int main(int argc, char** argv) {
  using namespace usbdisp::bench;
  benchmark::Initialize(&argc, argv);
  std::vector<RatioGoal> ratios;
  std::vector<PixelGoal> pixels;
  // Subject and reference are paired within one temperature, so a cold kernel is never held
  // against a hot copy. The goal strings must equal the registered names exactly: the reporter
  // silently leaves out a pair it cannot find.
  for (bool cold : {false, true}) {
    const std::string t = std::string("/") + Temperature(cold);
    RegisterFullFrameConversion(cold);
    ratios.push_back({"convert32to24_1080p" + t, "memcpy_1080p_source" + t, 1.0});
    ratios.push_back({"convert32to24_1080p" + t, "libyuv_argb_to_rgb24_1080p" + t, 1.0});
    // A 100-pixel row is 400 source bytes, exactly 25 vectors of 16. Widths 99 and 101 give 396
    // and 404 bytes, which leave a remainder.
    for (int width : {100, 99, 101}) {
      RegisterRectangle(width, cold);
      const std::string name = "rect" + std::to_string(width) + "x100" + t;
      ratios.push_back({"convert32to24_" + name, "copyrows_" + name, 1.3});
    }
    for (std::uint32_t rotation : {1u, 2u, 3u}) {
      RegisterRotation(rotation, cold);
      ratios.push_back({"gather_rotated_r" + std::to_string(rotation) + "_1024x768x32" + t, "memcpy_1024x768x32" + t,
                        10.0});
    }
    RegisterFrameCopy(cold);
  }
  for (const ScaleCase& c : kScaleCases) {
    RegisterScaler(c);
    // The goal is per output pixel: 320x240 is 76800 pixels, so 0.4 ns allows 30720 ns per
    // iteration.
    pixels.push_back({c.name, double(c.destinationWidth) * c.destinationHeight, 0.4});
  }
  for (const MovedBytesCase& c : kMovedBytesCases) {
    RegisterMovedBytes(c);
    // A goal of 0 makes the reporter print the figure as a reference, without a verdict.
    pixels.push_back({c.name, double(kFullWidth / 2) * (kFullHeight / 2), 0});
  }
  // The reporter takes its own copies of both lists, so goals added after this line would not be
  // seen.
  RatioReporter reporter(ratios, pixels);
  // Runs the registered bodies and then prints the summary. A missed goal shows up only in that
  // text; the exit status stays 0.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
