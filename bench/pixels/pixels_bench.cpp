// The update engine's pixel kernels beside their references, hot (buffers
// left in the caches by the previous iteration) and cold (flushed from every
// cache level before each iteration, outside the timing). Each kernel runs
// in every form the processor has, side by side, and as "auto", the form
// the calibration chose at the start of the run.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pixels/machine_info.h"
#include "bench/pixels/ratio_reporter.h"
#include "update/pixel_convert.h"
#include "update/pixel_gather.h"
#include "update/pixel_kernel_choice.h"
#include "update/pixel_scale.h"

namespace usbdisp::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
using pixel_kernels::Family;
using pixel_kernels::Form;
constexpr std::size_t kCacheLine = 64;

// The calibration's choice, per family, made once before the benchmarks.
Form calibrated[pixel_kernels::kFamilyCount];

struct NamedForm {
  std::string name;
  Form form;
};

// The forms of a family that this processor runs, then "auto".
std::vector<NamedForm> FormsOf(Family family) {
  // Indexed by the numeric value of Form, so the order must follow the enumerators, and a new form
  // needs a name here and in Calibrate's table.
  static const char* const kNames[] = {"portable", "ssse3", "avx2", "gather"};
  std::vector<NamedForm> forms;
  for (std::uint32_t index = 0; index < pixel_kernels::kFormCount; ++index) {
    const auto form = static_cast<Form>(index);
    // LowerForm hands back the same form only where the family can run it with these processor
    // features. One that would be lowered to another is left out, so a kernel is not listed twice
    // under different names.
    if (pixel_kernels::LowerForm(family, form, plat::AvailableVectorFeatures()) == form) {
      forms.push_back({kNames[index], form});
    }
  }
  // The calibrated form is copied now, not looked up when the benchmark runs, so Calibrate has to
  // come before registration. It repeats one of the forms above under a second name.
  forms.push_back({"auto", calibrated[static_cast<std::uint32_t>(family)]});
  return forms;
}

// Registers `body` to run with the family's kernels in `form`.
template <class Body>
void RegisterInForm(const std::string& name, Family family, Form form, Body body) {
  // The lambda runs long after this function has returned, so it holds copies of the form and the
  // body.
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    // The chosen form is shared by the whole process and the previous benchmark may have left
    // another one in place, so it is set at the start of each run and not at registration.
    pixel_kernels::SetChosenForm(family, form);
    body(state);
  });
}

Bytes Filled(std::size_t count) {
  Bytes bytes(count);
  // i * 131 alone repeats every 256 bytes. The shifted term adds one more for each 512-byte block,
  // so byte 0 is 0 and byte 512 is 1, and neighbouring blocks differ.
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
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      flush();
      // Waits until the flushes have taken effect, so that none of their work runs on into the
      // timed part.
      _mm_mfence();
      state.ResumeTiming();
    }
    body();
    // Makes the compiler assume the written memory is read, so the stores of a kernel whose result
    // nobody uses are not optimised away.
    benchmark::ClobberMemory();
  }
}

// The same, flushing whole buffers.
template <class Body>
void Measure(benchmark::State& state, bool cold, std::initializer_list<const Bytes*> buffers, Body body) {
  // The list holds pointers, so the buffers must outlive the call. With cold false the list is
  // never walked and may be empty, as the scaler benchmarks pass it.
  MeasureWith(state, cold, [&] { for (const Bytes* buffer : buffers) Flush(*buffer); }, body);
}

const char* Temperature(bool cold) { return cold ? "cold" : "hot"; }

constexpr int kFullWidth = 1920;
constexpr int kFullHeight = 1080;

// Each subject's figure in every form, against its reference.
void AddGoals(std::vector<RatioGoal>& goals, const std::string& subject, Family family, const std::string& reference,
              double goal) {
  // Goals refer to benchmarks by name. The string built here, such as
  // "convert32to24_1080p/hot/avx2", has to stay identical to the one given to RegisterInForm, and
  // the reference to the name of its own benchmark.
  for (const NamedForm& form : FormsOf(family)) goals.push_back({subject + "/" + form.name, reference, goal});
}

void RegisterFullFrameConversion(bool cold, std::vector<RatioGoal>& goals) {
  const std::string suffix = std::string("/") + Temperature(cold);
  for (const NamedForm& form : FormsOf(Family::Convert32To24)) {
    RegisterInForm("convert32to24_1080p" + suffix + "/" + form.name, Family::Convert32To24, form.form,
                   [cold](benchmark::State& state) {
                     // Buffers are made inside the benchmark, outside its timed loop, so the
                     // registered benchmarks do not all hold frames at once. Here the source is
                     // 1920 * 1080 * 4 = 8294400 bytes and the destination 6220800.
                     const Bytes source = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
                     Bytes destination(std::size_t{kFullWidth} * kFullHeight * 3);
                     Measure(state, cold, {&source, &destination}, [&] {
                       Convert32To24(destination.data(), source.data(), kFullWidth * 3, kFullWidth * 4, kFullWidth,
                                     kFullHeight);
                     });
                   });
  }
  benchmark::RegisterBenchmark(("memcpy_1080p_source" + suffix).c_str(), [cold](benchmark::State& state) {
    // The copy moves all four bytes of each pixel and so writes a third more than the conversion,
    // which reads the same source but stores three.
    const Bytes source = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    Bytes destination(source.size());
    Measure(state, cold, {&source, &destination},
            [&] { std::memcpy(destination.data(), source.data(), source.size()); });
  });
  benchmark::RegisterBenchmark(("libyuv_argb_to_rgb24_1080p" + suffix).c_str(), [cold](benchmark::State& state) {
    const Bytes source = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    Bytes destination(std::size_t{kFullWidth} * kFullHeight * 3);
    Measure(state, cold, {&source, &destination}, [&] {
      // libyuv takes the source first and each step right after its pointer, the reverse of
      // Convert32To24's order.
      libyuv::ARGBToRGB24(source.data(), kFullWidth * 4, destination.data(), kFullWidth * 3, kFullWidth,
                          kFullHeight);
    });
  });
  AddGoals(goals, "convert32to24_1080p" + suffix, Family::Convert32To24, "memcpy_1080p_source" + suffix, 1.0);
  AddGoals(goals, "convert32to24_1080p" + suffix, Family::Convert32To24, "libyuv_argb_to_rgb24_1080p" + suffix, 1.0);
}

// A small rectangle of a 1920-wide frame into a packed staging area, against
// copying the same source rows. Cold runs flush only the rectangle's rows
// and the staging area: flushing the whole frame per iteration would cost a
// hundred times the work measured.
void RegisterRectangle(int width, bool cold, std::vector<RatioGoal>& goals) {
  const std::string name = "rect" + std::to_string(width) + "x100/" + Temperature(cold);
  constexpr int kLeft = 500;
  constexpr int kTop = 300;
  constexpr int kHeight = 100;
  constexpr std::size_t kFrameStep = std::size_t{kFullWidth} * 4;
  // Captures the width by value because the benchmarks below keep a copy of this lambda after the
  // function has returned. At width 100 it flushes 100 rows of 400 bytes plus the staging area,
  // out of a frame of 8294400 bytes.
  const auto flushRows = [width](const std::uint8_t* first, const Bytes& staging) {
    for (int line = 0; line < kHeight; ++line) FlushSpan(first + line * kFrameStep, std::size_t(width) * 4);
    Flush(staging);
  };
  for (const NamedForm& form : FormsOf(Family::Convert32To24)) {
    RegisterInForm("convert32to24_" + name + "/" + form.name, Family::Convert32To24, form.form,
                   [=](benchmark::State& state) {
                     const Bytes frame = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
                     Bytes staging(std::size_t(width) * kHeight * 3);
                     // The rectangle's first pixel is (300 * 1920 + 500) * 4 = 2306000 bytes into
                     // the frame.
                     const std::uint8_t* first = frame.data() + (std::size_t(kTop) * kFullWidth + kLeft) * 4;
                     MeasureWith(state, cold, [&] { flushRows(first, staging); }, [&] {
                       // The source advances by the full frame's 7680 bytes per row while the
                       // destination is packed: width 99 gives a step of 297 bytes and 101 gives
                       // 303, so output rows start at changing alignments.
                       Convert32To24(staging.data(), first, width * 3, kFullWidth * 4, width, kHeight);
                     });
                   });
  }
  benchmark::RegisterBenchmark(("copyrows_" + name).c_str(), [=](benchmark::State& state) {
    const Bytes frame = Filled(std::size_t{kFullWidth} * kFullHeight * 4);
    // Four bytes per pixel here, since the rows are copied unconverted; the conversion's staging
    // area has three.
    Bytes staging(std::size_t(width) * kHeight * 4);
    const std::uint8_t* first = frame.data() + (std::size_t(kTop) * kFullWidth + kLeft) * 4;
    MeasureWith(state, cold, [&] { flushRows(first, staging); }, [&] {
      for (int line = 0; line < kHeight; ++line) {
        std::memcpy(staging.data() + std::size_t(line) * width * 4, first + std::size_t(line) * kFullWidth * 4,
                    std::size_t(width) * 4);
      }
    });
  });
  AddGoals(goals, "convert32to24_" + name, Family::Convert32To24, "copyrows_" + name, 1.3);
}

// Selects the scaler under test and, through TraitsOf, its kernel family and the pixel sizes on
// both sides.
enum class Member { Rgb32To24, Rgb24, Rgb565, Yuy2 };

// The names point at string literals, so copies of a case taken by the benchmark lambdas stay
// valid for the whole run.
struct ScaleCase {
  const char* name;
  Member member;
  int sourceWidth, sourceHeight, destinationWidth, destinationHeight;
  const char* movedBytes;  // the reference of the same bytes moved, or nullptr
};
// A movedBytes string has to equal a name in kMovedBytesCases. Only the 1920x1080 halvings have
// one, because those references are built for that shape alone.
const ScaleCase kScaleCases[] = {
    {"scale32to24_640x480_to_320x240", Member::Rgb32To24, 640, 480, 320, 240, nullptr},
    {"scale32to24_1920x1080_to_960x540", Member::Rgb32To24, 1920, 1080, 960, 540,
     "scale_moved_bytes_1920x1080x4_to_960x540x3"},
    {"scale32to24_1280x720_to_853x480", Member::Rgb32To24, 1280, 720, 853, 480, nullptr},
    {"scale32to24_2560x1440_to_1920x1080", Member::Rgb32To24, 2560, 1440, 1920, 1080, nullptr},
    {"scale24_1920x1080_to_960x540", Member::Rgb24, 1920, 1080, 960, 540, "scale_moved_bytes_1920x1080x3_to_960x540x3"},
    {"scale16_1920x1080_to_960x540", Member::Rgb565, 1920, 1080, 960, 540, "scale_moved_bytes_1920x1080x2_to_960x540x2"},
    {"scale16_800x600_to_1280x1024", Member::Rgb565, 800, 600, 1280, 1024, nullptr},
    {"scale16_640x480_to_320x240", Member::Rgb565, 640, 480, 320, 240, nullptr},
    {"scaleyuy2_1280x720_to_600x340", Member::Yuy2, 1280, 720, 600, 340, nullptr},
    {"scaleyuy2_720x480_to_352x240", Member::Yuy2, 720, 480, 352, 240, nullptr},
};

struct MemberTraits {
  Family family;
  int sourceBytes, destinationBytes;
};
MemberTraits TraitsOf(Member member) {
  switch (member) {
    case Member::Rgb32To24: return {Family::Scale32To24, 4, 3};
    case Member::Rgb24: return {Family::Scale24, 3, 3};
    case Member::Rgb565: return {Family::Scale16, 2, 2};
    default: return {Family::ScaleYuy2, 2, 2};
  }
}

void RunScaler(const ScaleCase& c, std::uint8_t* destination, const std::uint8_t* source) {
  const MemberTraits traits = TraitsOf(c.member);
  // Steps are in bytes and rows are packed: 1280x720 to 853x480 in Rgb32To24 gives a source step
  // of 5120 and a destination step of 853 * 3 = 2559.
  const int destinationStep = c.destinationWidth * traits.destinationBytes;
  const int sourceStep = c.sourceWidth * traits.sourceBytes;
  const auto sourceWidth = static_cast<std::uint32_t>(c.sourceWidth);
  const auto sourceHeight = static_cast<std::uint32_t>(c.sourceHeight);
  switch (c.member) {
    case Member::Rgb32To24:
      Scale32To24(destination, source, destinationStep, sourceStep, c.destinationWidth, c.destinationHeight,
                  sourceWidth, sourceHeight);
      break;
    case Member::Rgb24:
      Scale24(destination, source, destinationStep, sourceStep, c.destinationWidth, c.destinationHeight, sourceWidth,
              sourceHeight);
      break;
    case Member::Rgb565:
      Scale16(destination, source, destinationStep, sourceStep, c.destinationWidth, c.destinationHeight, sourceWidth,
              sourceHeight);
      break;
    case Member::Yuy2:
      ScaleYuy2(destination, source, destinationStep, sourceStep, c.destinationWidth, c.destinationHeight,
                sourceWidth, sourceHeight);
      break;
  }
}

// libyuv's nearest-neighbour scaler of the same shape: 32-bit pixels stay
// 32-bit (libyuv has no scaler that converts), 24-bit ones go through its
// RGB scaler, 16-bit ones through its 16-bit plane scaler, and YUY2, which
// libyuv does not scale, through the same 16-bit scaler: the same 2-byte
// pixels sampled, without the pairs' colour bytes.
void RunLibyuvScaler(const ScaleCase& c, std::uint8_t* destination, const std::uint8_t* source) {
  const int sw = c.sourceWidth;
  const int sh = c.sourceHeight;
  const int dw = c.destinationWidth;
  const int dh = c.destinationHeight;
  switch (c.member) {
    case Member::Rgb32To24:
      // The output keeps four bytes per pixel where Scale32To24 writes three, so this destination
      // needs the larger buffer that RegisterScaler allocates.
      libyuv::ARGBScale(source, sw * 4, sw, sh, destination, dw * 4, dw, dh, libyuv::kFilterNone);
      break;
    case Member::Rgb24:
      libyuv::RGBScale(source, sw * 3, sw, sh, destination, dw * 3, dw, dh, libyuv::kFilterNone);
      break;
    case Member::Rgb565:
    case Member::Yuy2:
      // The 16-bit plane scaler counts its steps in 16-bit elements, not bytes, so the plain
      // widths are passed without a factor of two.
      libyuv::ScalePlane_16(reinterpret_cast<const std::uint16_t*>(source), sw, sw, sh,
                            reinterpret_cast<std::uint16_t*>(destination), dw, dw, dh, libyuv::kFilterNone);
      break;
  }
}

void RegisterScaler(const ScaleCase& c, std::vector<RatioGoal>& goals) {
  const MemberTraits traits = TraitsOf(c.member);
  // Both buffers are sized at four bytes per pixel whatever the format, which is enough for the
  // scalers here and for libyuv's 32-bit output. A 640x480 Rgb565 source thus uses 614400 of
  // 1228800 bytes.
  const std::size_t sourceSize = std::size_t(c.sourceWidth) * c.sourceHeight * 4;
  const std::size_t destinationSize = std::size_t(c.destinationWidth) * c.destinationHeight * 4;
  for (const NamedForm& form : FormsOf(traits.family)) {
    RegisterInForm(std::string(c.name) + "/" + form.name, traits.family, form.form, [=](benchmark::State& state) {
      const Bytes source = Filled(sourceSize);
      Bytes destination(destinationSize);
      // Scalers are measured hot only, so there are no buffers to flush. Capturing the case by
      // value copies the whole struct, not the reference.
      Measure(state, false, {}, [&] { RunScaler(c, destination.data(), source.data()); });
    });
  }
  const std::string libyuvName = std::string("libyuv_nearest_") + c.name;
  benchmark::RegisterBenchmark(libyuvName.c_str(), [=](benchmark::State& state) {
    const Bytes source = Filled(sourceSize);
    Bytes destination(destinationSize);
    Measure(state, false, {}, [&] { RunLibyuvScaler(c, destination.data(), source.data()); });
  });
  // The moved-bytes goal allows a ratio of 1.3 and exists for the halvings; the libyuv goal of 1.0
  // applies to each case in the table.
  if (c.movedBytes != nullptr) AddGoals(goals, c.name, traits.family, c.movedBytes, 1.3);
  AddGoals(goals, c.name, traits.family, libyuvName, 1.0);
}

// The floor under halving a full frame: the data it moves and nothing else.
// Each output line reads, 16 bytes at a time, the whole source line it
// samples (every second one) and writes its own bytes.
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

void RegisterMovedBytes(const MovedBytesCase& c) {
  benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) {
    // With the three cases listed, both line lengths are multiples of 16, so the vector loops
    // leave no tail. For 4 to 3 bytes that is 7680 / 16 = 480 loads and 2880 / 16 = 180 stores per
    // output line.
    const std::size_t sourceLineBytes = std::size_t{kFullWidth} * c.sourceBytes;
    const std::size_t destinationLineBytes = std::size_t{kFullWidth / 2} * c.destinationBytes;
    const Bytes source = Filled(sourceLineBytes * kFullHeight);
    Bytes destination(destinationLineBytes * (kFullHeight / 2));
    Measure(state, false, {}, [&] {
      // Each load is folded into this value and the value is what gets stored, so the compiler
      // cannot drop the loads as unused. The bytes written have no meaning as a picture.
      __m128i sum = _mm_setzero_si128();
      for (int line = 0; line < kFullHeight / 2; ++line) {
        const std::uint8_t* in = source.data() + 2 * line * sourceLineBytes;
        std::uint8_t* out = destination.data() + line * destinationLineBytes;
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

void RegisterRotation(std::uint32_t rotation, bool cold, std::vector<RatioGoal>& goals) {
  const std::string name = "gather_rotated_r" + std::to_string(rotation) + "_1024x768x32/" + Temperature(cold);
  for (const NamedForm& form : FormsOf(Family::Rotate)) {
    RegisterInForm(name + "/" + form.name, Family::Rotate, form.form, [=](benchmark::State& state) {
      const Bytes frame = Filled(std::size_t{kRotateWidth} * kRotateHeight * 4);
      Bytes staging(frame.size());
      const FrameView view{frame.data(), kRotateWidth, kRotateHeight, kRotateWidth * 4, 4};
      // A rotation other than the half turn swaps the sides: the picture is 768 wide and 1024 high
      // over the 1024x768 frame. The pixel count stays the same, so a staging area of the frame's
      // size fits either way.
      const bool quarter = rotation != kRotateHalf;
      const PixelRectangle picture{0, 0, quarter ? kRotateHeight : kRotateWidth,
                                   quarter ? kRotateWidth : kRotateHeight};
      Measure(state, cold, {&frame, &staging},
              [&] { GatherRotated(staging.data(), staging.size(), view, picture, rotation); });
    });
  }
  // The reference is registered by RegisterFrameCopy, which must build the same string for the
  // same temperature.
  AddGoals(goals, name, Family::Rotate, std::string("memcpy_1024x768x32/") + Temperature(cold), 10.0);
}

// Called once per temperature, outside the loop over rotations, because the three rotations share
// this reference. It takes no goals, being measured only for comparison.
void RegisterFrameCopy(bool cold) {
  benchmark::RegisterBenchmark((std::string("memcpy_1024x768x32/") + Temperature(cold)).c_str(),
                               [cold](benchmark::State& state) {
                                 const Bytes frame = Filled(std::size_t{kRotateWidth} * kRotateHeight * 4);
                                 Bytes staging(frame.size());
                                 Measure(state, cold, {&frame, &staging},
                                         [&] { std::memcpy(staging.data(), frame.data(), frame.size()); });
                               });
}

// Measures the forms as the driver's start does, and says what it chose.
void Calibrate() {
  // Both tables are indexed by enumerator value, so their order must match Family and Form, with
  // one family name for each index below kFamilyCount.
  static const char* const kFamilyNames[] = {"convert32to24", "scale32to24", "scale24",
                                             "scale16",       "scaleyuy2",   "rotate"};
  static const char* const kFormNames[] = {"portable", "ssse3", "avx2", "gather"};
  Bytes scratch(pixel_kernels::kCalibrationScratchBytes);
  const auto start = std::chrono::steady_clock::now();
  pixel_kernels::CalibratePixelKernels(scratch.data(), scratch.size());
  const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  std::printf("calibration (%.0f us) chose:", took);
  for (std::uint32_t family = 0; family < pixel_kernels::kFamilyCount; ++family) {
    // Saved now because each benchmark registered in a form overwrites the chosen form when it
    // runs. This copy is what "auto" puts back.
    calibrated[family] = pixel_kernels::ChosenForm(static_cast<Family>(family));
    std::printf(" %s %s%s", kFamilyNames[family], kFormNames[static_cast<std::uint32_t>(calibrated[family])],
                family + 1 < pixel_kernels::kFamilyCount ? "," : "\n");
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace usbdisp::bench

int main(int argc, char** argv) {
  using namespace usbdisp::bench;
  // The order matters: Initialize takes the library's flags out of the arguments, Calibrate fills
  // the table that registration copies from, and the goals are complete before the reporter
  // receives them.
  benchmark::Initialize(&argc, argv);
  PrintMachine();
  Calibrate();
  std::vector<RatioGoal> goals;
  for (bool cold : {false, true}) {
    RegisterFullFrameConversion(cold, goals);
    for (int width : {100, 99, 101}) RegisterRectangle(width, cold, goals);
    for (std::uint32_t rotation : {1u, 2u, 3u}) RegisterRotation(rotation, cold, goals);
    RegisterFrameCopy(cold);
  }
  for (const ScaleCase& c : kScaleCases) RegisterScaler(c, goals);
  for (const MovedBytesCase& c : kMovedBytesCases) RegisterMovedBytes(c);
  RatioReporter reporter(goals);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
