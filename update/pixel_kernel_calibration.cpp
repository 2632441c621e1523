// The per-processor choice of kernel forms, by measurement rather than by a
// table of processor families: whether gathers win depends on how a
// generation implements them (microcoded on some, a few cycles on others),
// and a measurement also sees a hypervisor's or a power setting's effect.
// Each form the processor allows runs a few times on a small workload of
// its family (every buffer fits the first- or second-level cache, so the
// figure is the kernel's, not the memory's), the fastest run counts, and
// the fastest form is chosen. Timed with the processor's time-stamp
// counter: only the order of the forms matters, not their seconds.
#include <cstddef>

#include "platform/memory.h"
#include "update/pixel_convert.h"
#include "update/pixel_gather.h"
#include "update/pixel_kernel_choice.h"
#include "update/pixel_scale.h"

namespace usbdisp::pixel_kernels {
namespace {

// Half the scratch is the source, half the destination.
constexpr std::size_t kHalf = kCalibrationScratchBytes / 2;
// 256 × 32 source pixels (32 KiB at 4 bytes) halved into 128 × 16, the
// overlay's commonest shrink; a 64 × 64 frame turned a quarter.
constexpr std::int32_t kWidth = 256;
constexpr std::int32_t kHeight = 32;
constexpr std::int32_t kConvertHeight = 16;
constexpr std::int32_t kTile = 64;
// The fastest of this many runs counts: a run that an interrupt or another
// thread cut into only loses. The first run also warms the caches.
constexpr int kRuns = 5;

using Workload = void (*)(std::uint8_t* destination, const std::uint8_t* source);

void ConvertWorkload(std::uint8_t* destination, const std::uint8_t* source) {
  Convert32To24(destination, source, kWidth * 3, kWidth * 4, kWidth, kConvertHeight);
}
void Scale32To24Workload(std::uint8_t* destination, const std::uint8_t* source) {
  Scale32To24(destination, source, kWidth / 2 * 3, kWidth * 4, kWidth / 2, kHeight / 2, kWidth, kHeight);
}
void Scale24Workload(std::uint8_t* destination, const std::uint8_t* source) {
  Scale24(destination, source, kWidth / 2 * 3, kWidth * 3, kWidth / 2, kHeight / 2, kWidth, kHeight);
}
void Scale16Workload(std::uint8_t* destination, const std::uint8_t* source) {
  Scale16(destination, source, kWidth / 2 * 2, kWidth * 2, kWidth / 2, kHeight / 2, kWidth, kHeight);
}
void Yuy2Workload(std::uint8_t* destination, const std::uint8_t* source) {
  ScaleYuy2(destination, source, kWidth / 2 * 2, kWidth * 2, kWidth / 2, kHeight / 2, kWidth, kHeight);
}
void RotateWorkload(std::uint8_t* destination, const std::uint8_t* source) {
  const FrameView frame{source, kTile, kTile, kTile * 4, 4};
  GatherRotated(destination, kHalf, frame, {0, 0, kTile, kTile}, kRotateClockwise);
}

constexpr Workload kWorkloads[kFamilyCount] = {ConvertWorkload, Scale32To24Workload, Scale24Workload,
                                               Scale16Workload, Yuy2Workload,        RotateWorkload};

std::uint64_t FastestRun(Workload workload, std::uint8_t* destination, const std::uint8_t* source) {
  std::uint64_t fastest = ~std::uint64_t{0};
  for (int run = 0; run < kRuns; ++run) {
    const std::uint64_t start = __builtin_ia32_rdtsc();
    workload(destination, source);
    const std::uint64_t cycles = __builtin_ia32_rdtsc() - start;
    if (cycles < fastest) fastest = cycles;
  }
  return fastest;
}

}  // namespace

bool CalibratePixelKernels(std::uint8_t* scratch, std::size_t scratchBytes) {
  if (scratch == nullptr || scratchBytes < kCalibrationScratchBytes) return false;
  for (std::size_t i = 0; i < kHalf; ++i) scratch[i] = static_cast<std::uint8_t>(i * 167 + (i >> 8));
  const std::uint32_t features = plat::AvailableVectorFeatures();
  for (std::uint32_t index = 0; index < kFamilyCount; ++index) {
    const auto family = static_cast<Family>(index);
    Form best = Form::Portable;
    std::uint64_t bestCycles = ~std::uint64_t{0};
    for (std::uint32_t candidate = 0; candidate < kFormCount; ++candidate) {
      const auto form = static_cast<Form>(candidate);
      if (LowerForm(family, form, features) != form) continue;
      // The public routine runs the form chosen for its family.
      SetChosenForm(family, form);
      const std::uint64_t cycles = FastestRun(kWorkloads[index], scratch + kHalf, scratch);
      if (cycles < bestCycles) {
        bestCycles = cycles;
        best = form;
      }
    }
    SetChosenForm(family, best);
  }
  return true;
}

}  // namespace usbdisp::pixel_kernels
