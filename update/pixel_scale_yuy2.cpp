// The packed 4:2:2 YUV scaler. Addresses are pixel numbers in 2-byte units;
// a pixel's U and V live in the 4-byte pair that holds it.
#include <cstddef>

#include "update/pixel_sampling.h"
#include "update/pixel_scale.h"
#include "update/pixel_scale_kernels.h"

namespace usbdisp {
namespace {

using sampling::kColumnChunk;
using sampling::Ratio;
using sampling::Sample;

constexpr std::int64_t kBytesPerPixel = 2;
constexpr std::int64_t kBytesPerPair = 4;
constexpr std::int64_t kUOffset = 1;
constexpr std::int64_t kVOffset = 3;
// Lines this many pixel numbers apart share no pair, so columns may be
// worked in chunks across all lines (the halvings may each lose one). Lines
// that one chunk covers are worked in order whatever their distance.
constexpr std::int64_t kPairMargin = 3;

// The first byte of the pair holding pixel number p. Rounds toward minus
// infinity, so a negative number (a bottom-up source) still names its own
// pair instead of one four gigabytes away.
inline std::int64_t PairStart(std::int64_t pixel) { return (pixel >> 1) * kBytesPerPair; }

inline void CopyPixel(std::uint8_t* destination, const std::uint8_t* source, std::int64_t q, std::int64_t p) {
  destination[q * kBytesPerPixel] = source[p * kBytesPerPixel];
  const std::int64_t sourcePair = PairStart(p);
  const std::int64_t destinationPair = PairStart(q);
  destination[destinationPair + kUOffset] = source[sourcePair + kUOffset];
  destination[destinationPair + kVOffset] = source[sourcePair + kVOffset];
}

struct Yuy2Job {
  std::uint8_t* destination;
  const std::uint8_t* source;
  std::int32_t destinationStep;
  std::int32_t sourceStep;
  std::int32_t width;
  std::int32_t height;
  std::int32_t sourceWidth;  // read by the column table only, where ColumnsFit bounds it
  float xRatio;
  float yRatio;
};

// Pixel number of the first pixel of destination line i: (i × step) / 2,
// a signed, truncating halving.
inline std::int64_t DestinationLineStart(const Yuy2Job& job, std::int32_t line) {
  return static_cast<std::int64_t>(line) * job.destinationStep / 2;
}
inline std::int64_t SourceLineStart(const Yuy2Job& job, std::int32_t line) {
  return static_cast<std::int64_t>(job.sourceStep / 2) * Sample(line, job.yRatio);
}

void ScalePixelByPixel(const Yuy2Job job) {
  for (std::int32_t line = 0; line < job.height; ++line) {
    const std::int64_t q0 = DestinationLineStart(job, line);
    const std::int64_t p0 = SourceLineStart(job, line);
    for (std::int32_t k = 0; k < job.width; ++k) {
      CopyPixel(job.destination, job.source, q0 + k, p0 + Sample(k, job.xRatio));
    }
  }
}

void ScaleByColumnTable(const Yuy2Job job) {
  const pixel_kernels::FormScope scope(pixel_kernels::Family::ScaleYuy2);
  const scale_kernels::Yuy2Row copyPairs = scale_kernels::PickYuy2Row(scope.Chosen());
  sampling::Column columns[kColumnChunk];
  for (std::int32_t first = 0; first < job.width; first += kColumnChunk) {
    const std::int32_t count = sampling::ChunkLength(first, job.width);
    for (std::int32_t k = 0; k < count; ++k) columns[k] = static_cast<sampling::Column>(Sample(first + k, job.xRatio));
    for (std::int32_t line = 0; line < job.height; ++line) {
      const std::int64_t q0 = DestinationLineStart(job, line) + first;
      const std::int64_t p0 = SourceLineStart(job, line);
      std::int32_t k = 0;
      if ((q0 & 1) != 0) {  // the line starts on a pair's second pixel
        CopyPixel(job.destination, job.source, q0, p0 + columns[0]);
        k = 1;
      }
      const std::int32_t pairs = (count - k) / 2;
      const auto pairPhase = static_cast<std::uint32_t>((p0 & 1) * kBytesPerPixel);
      // The line's pairs end with the one holding its last pixel.
      const auto lastPixel = static_cast<std::int32_t>(kBytesPerPixel) * (job.sourceWidth - 1);
      const std::int32_t readable =
          ((lastPixel + static_cast<std::int32_t>(pairPhase)) & ~3) + static_cast<std::int32_t>(kBytesPerPair) -
          static_cast<std::int32_t>(pairPhase);
      copyPairs(job.destination + (q0 + k) * kBytesPerPixel, job.source + p0 * kBytesPerPixel, columns + k, pairs,
                pairPhase, readable);
      k += 2 * pairs;
      if (k < count) CopyPixel(job.destination, job.source, q0 + k, p0 + columns[k]);
    }
  }
}

}  // namespace

void ScaleYuy2(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
               std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
               std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
  if (destinationWidth <= 0 || destinationHeight <= 0) return;
  const Yuy2Job job{destination,
                    source,
                    destinationStep,
                    sourceStep,
                    destinationWidth,
                    destinationHeight,
                    static_cast<std::int32_t>(sourceWidth <= sampling::kMaxColumnSourceWidth ? sourceWidth : 0),
                    Ratio(sourceWidth, destinationWidth),
                    Ratio(sourceHeight, destinationHeight)};
  const bool linesApart =
      destinationHeight == 1 ||
      sampling::Magnitude(destinationStep) / kBytesPerPixel >= static_cast<std::int64_t>(destinationWidth) + kPairMargin;
  if ((linesApart || destinationWidth <= kColumnChunk) && sampling::ColumnsFit(sourceWidth, destinationWidth)) {
    ScaleByColumnTable(job);
  } else {
    ScalePixelByPixel(job);
  }
}

}  // namespace usbdisp
