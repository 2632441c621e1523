/*
 * Resizes a picture rectangle by nearest neighbour, changing 32-bit pixels to 24-bit where asked.
 * ScaleAndConvert selects a routine by format pair and sends equal sizes to a plain copy or
 * conversion. The other cases reach the Scale template, which takes its pixel layout from a small
 * traits struct, packs the geometry and ratios into a ScaleJob, and chooses between two loops. The
 * usual loop samples columns into a table and runs a line kernel over it; the other recomputes the
 * column for each pixel, for geometries the table cannot serve.
 */
#include "update/pixel_scale.h"

#include <cstddef>

#include "platform/memory.h"
#include "public/byte_order.h"
#include "update/pixel_convert.h"
#include "update/pixel_sampling.h"
#include "update/pixel_scale_kernels.h"

namespace usbdisp {
namespace {

using sampling::kColumnChunk;
using sampling::Ratio;
using sampling::Sample;

// Each chunk of sampled columns is run over every line before the next chunk
// is computed; that order writes the same bytes as line order only when lines
// do not overlap or one chunk covers the line, so other overlapping
// destinations are sampled pixel by pixel.
using Columns = sampling::Column[kColumnChunk];
using sampling::kExactFloatIntegers;

// How each member copies one sampled pixel exactly, and which line kernels
// copy a run of them.
struct Rgb565Pixel {
  static constexpr std::uint32_t kSourceBytes = 2;
  static constexpr std::uint32_t kDestinationBytes = 2;
  static void Copy(std::uint8_t* destination, const std::uint8_t* source) { PutLe16(destination, GetLe16(source)); }
  static constexpr pixel_kernels::Family kFamily = pixel_kernels::Family::Scale16;
  static scale_kernels::SampledRow PickRow(pixel_kernels::Form form) { return scale_kernels::PickSample16Row(form); }
};
struct Rgb24Pixel {
  static constexpr std::uint32_t kSourceBytes = 3;
  static constexpr std::uint32_t kDestinationBytes = 3;
  // Touches exactly three bytes on each side, so the last pixel of a line can be copied without
  // reaching past it.
  static void Copy(std::uint8_t* destination, const std::uint8_t* source) {
    PutLe16(destination, GetLe16(source));
    destination[2] = source[2];
  }
  static constexpr pixel_kernels::Family kFamily = pixel_kernels::Family::Scale24;
  static scale_kernels::SampledRow PickRow(pixel_kernels::Form form) { return scale_kernels::PickSample24Row(form); }
};
struct Rgb32To24Pixel {
  static constexpr std::uint32_t kSourceBytes = 4;
  static constexpr std::uint32_t kDestinationBytes = 3;
  static void Copy(std::uint8_t* destination, const std::uint8_t* source) { PutLe24(destination, GetLe32(source)); }
  static constexpr pixel_kernels::Family kFamily = pixel_kernels::Family::Scale32To24;
  static scale_kernels::SampledRow PickRow(pixel_kernels::Form form) { return scale_kernels::PickSample32To24Row(form); }
  // Only this struct offers a halving row. ScaleByColumnTable detects the member at compile time,
  // so adding one to another struct is enough to enable it there.
  static scale_kernels::SampledRow PickHalvingRow(pixel_kernels::Form form) {
    return scale_kernels::PickHalve32To24Row(form);
  }
};

// Steps are in bytes and may be negative, for pictures stored bottom up. The ratios are source
// size over destination size, so a value above 1 shrinks.
struct ScaleJob {
  std::uint8_t* destination;
  const std::uint8_t* source;
  std::int32_t destinationStep;
  std::int32_t sourceStep;
  std::int32_t destinationWidth;
  std::int32_t destinationHeight;
  std::uint32_t sourceWidth;
  float xRatio;
  float yRatio;
};

inline const std::uint8_t* SourceLine(const ScaleJob& job, std::int32_t line) {
  return job.source + Sample(line, job.yRatio) * job.sourceStep;
}
inline std::uint8_t* DestinationLine(const ScaleJob& job, std::int32_t line) {
  return job.destination + static_cast<std::ptrdiff_t>(line) * job.destinationStep;
}

// Samples the column anew for each pixel and keeps it in 64 bits, so neither the chunk length nor
// the 16-bit column limit applies. Lines are finished strictly in order, which settles the bytes
// where destination lines overlap.
template <class Pixel>
void ScalePixelByPixel(const ScaleJob job) {
  for (std::int32_t line = 0; line < job.destinationHeight; ++line) {
    const std::uint8_t* source = SourceLine(job, line);
    std::uint8_t* destination = DestinationLine(job, line);
    for (std::int32_t column = 0; column < job.destinationWidth; ++column) {
      Pixel::Copy(destination + static_cast<std::ptrdiff_t>(column) * Pixel::kDestinationBytes,
                  source + Sample(column, job.xRatio) * Pixel::kSourceBytes);
    }
  }
}

template <class Pixel>
void ScaleByColumnTable(const ScaleJob job, bool linesApart) {
  // The scope has to outlive the loops below, because the AVX2 kernels may run only while it is
  // held.
  const pixel_kernels::FormScope scope(Pixel::kFamily);
  // An exact 2:1 shrink samples every second column (2k is exact in single
  // precision), which a row may take without the column table.
  scale_kernels::SampledRow copyRow = nullptr;
  if constexpr (requires { Pixel::PickHalvingRow(scope.Chosen()); }) {
    // Comparing floats for equality is sound here: with sources of at most 65535 pixels, any other
    // quotient is at least 1/65535 away from 2, far more than single precision rounds off. 3840
    // into 1920 qualifies.
    if (job.xRatio == 2.0f) copyRow = Pixel::PickHalvingRow(scope.Chosen());
  }
  // A null halving row falls back to the general kernel, which gives the same pixels from the
  // column table.
  if (copyRow == nullptr) copyRow = Pixel::PickRow(scope.Chosen());
  // At most 0xFFFF pixels of at most 4 bytes: ColumnsFit holds.
  const std::uint32_t sourceLineBytes = job.sourceWidth * Pixel::kSourceBytes;
  Columns columns;
  for (std::int32_t first = 0; first < job.destinationWidth; first += kColumnChunk) {
    const std::int32_t count = sampling::ChunkLength(first, job.destinationWidth);
    // Each column comes from its own index rather than a running sum, so rounding errors do not
    // build up. Two pixels into four give a ratio of 0.5 and columns 0, 0, 1, 1.
    for (std::int32_t k = 0; k < count; ++k) columns[k] = static_cast<sampling::Column>(Sample(first + k, job.xRatio));
    // Columns are sampled in ascending order, so those whose wide reads stay
    // inside the source line are a leading run; the rest are copied exactly.
    std::int32_t wide = count;
    // The sum is taken in 64 bits. For a 100-pixel Rgb24 line of 300 bytes, column 99 starts at
    // 297 with three bytes left, so it leaves the run if a wide read takes more than three.
    while (wide > 0 && std::uint64_t{columns[wide - 1]} * Pixel::kSourceBytes + scale_kernels::kSampleReadBytes >
                           sourceLineBytes) {
      --wide;
    }
    const std::size_t chunkBytes = static_cast<std::size_t>(count) * Pixel::kDestinationBytes;
    const std::uint8_t* previousSource = nullptr;
    for (std::int32_t line = 0; line < job.destinationHeight; ++line) {
      const std::uint8_t* source = SourceLine(job, line);
      std::uint8_t* destination =
          DestinationLine(job, line) + static_cast<std::ptrdiff_t>(first) * Pixel::kDestinationBytes;
      // A line that samples the same source line as the one before (an
      // upscale) repeats it, when the two lie apart.
      if (linesApart && source == previousSource) {
        plat::CopyMemory(destination, destination - job.destinationStep, chunkBytes);
        continue;
      }
      previousSource = source;
      // The kernel also gets the line's byte length, since its block loads can be wider than one
      // pixel's read and must stop at the same end.
      copyRow(destination, source, columns, wide, sourceLineBytes);
      for (std::int32_t k = wide; k < count; ++k) {
        Pixel::Copy(destination + k * Pixel::kDestinationBytes, source + columns[k] * Pixel::kSourceBytes);
      }
    }
  }
}

template <class Pixel>
void Scale(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
           std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
           std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
  // Must precede the ratios, which divide by these sizes after a cast to unsigned.
  if (destinationWidth <= 0 || destinationHeight <= 0) return;
  const ScaleJob job{destination,      source,      destinationStep,
                     sourceStep,       destinationWidth,
                     destinationHeight, sourceWidth, Ratio(sourceWidth, destinationWidth),
                     Ratio(sourceHeight, destinationHeight)};
  const std::int64_t lineBytes = static_cast<std::int64_t>(destinationWidth) * Pixel::kDestinationBytes;
  // The magnitude is compared because a bottom-up step is negative: for 1920 Rgb24 pixels, a step
  // of -5760 still keeps lines apart. A single line has no neighbour to overlap.
  const bool linesApart = destinationHeight == 1 || sampling::Magnitude(destinationStep) >= lineBytes;
  if ((linesApart || destinationWidth <= kColumnChunk) && sampling::ColumnsFit(sourceWidth, destinationWidth)) {
    ScaleByColumnTable<Pixel>(job, linesApart);
  } else {
    ScalePixelByPixel<Pixel>(job);
  }
}

// Equal sizes: every pixel samples itself, so lines are copied whole.
void CopyLines(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
               std::int32_t sourceStep, std::size_t lineBytes, std::int32_t height) {
  for (std::int32_t line = 0; line < height; ++line) {
    // Only the pixel bytes are copied, so padding between destination lines keeps its contents.
    plat::CopyMemory(destination + static_cast<std::ptrdiff_t>(line) * destinationStep,
                     source + static_cast<std::ptrdiff_t>(line) * sourceStep, lineBytes);
  }
}

}  // namespace

void Scale16(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
             std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
             std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
  Scale<Rgb565Pixel>(destination, source, destinationStep, sourceStep, destinationWidth, destinationHeight,
                     sourceWidth, sourceHeight);
}

void Scale24(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
             std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
             std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
  Scale<Rgb24Pixel>(destination, source, destinationStep, sourceStep, destinationWidth, destinationHeight,
                    sourceWidth, sourceHeight);
}

void Scale32To24(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
                 std::int32_t sourceStep, std::int32_t destinationWidth, std::int32_t destinationHeight,
                 std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
  Scale<Rgb32To24Pixel>(destination, source, destinationStep, sourceStep, destinationWidth, destinationHeight,
                        sourceWidth, sourceHeight);
}

bool ScaleAndConvert(std::uint8_t* destination, const std::uint8_t* source, std::int32_t destinationStep,
                     std::int32_t sourceStep, std::uint32_t destinationFormat, std::uint32_t sourceFormat,
                     std::int32_t destinationWidth, std::int32_t destinationHeight, std::uint32_t sourceWidth,
                     std::uint32_t sourceHeight) {
  // The sign tests come first because a negative size cast to unsigned could equal a huge source
  // size. Above 2^24 an index may round to its neighbour, as 16777217 does to 16777216, so
  // sampling would no longer be a plain copy.
  const bool sameSize = destinationWidth > 0 && destinationHeight > 0 &&
                        static_cast<std::uint32_t>(destinationWidth) == sourceWidth &&
                        static_cast<std::uint32_t>(destinationHeight) == sourceHeight &&
                        sourceWidth <= kExactFloatIntegers && sourceHeight <= kExactFloatIntegers;
  if (destinationFormat == kScaleFormatRgb565 && sourceFormat == kScaleFormatRgb565) {
    if (sameSize) {
      CopyLines(destination, source, destinationStep, sourceStep, std::size_t{sourceWidth} * Rgb565Pixel::kSourceBytes,
                destinationHeight);
    } else {
      Scale16(destination, source, destinationStep, sourceStep, destinationWidth, destinationHeight, sourceWidth,
              sourceHeight);
    }
    return true;
  }
  if (destinationFormat == kScaleFormatRgb24 && sourceFormat == kScaleFormatRgb24) {
    if (sameSize) {
      CopyLines(destination, source, destinationStep, sourceStep, std::size_t{sourceWidth} * Rgb24Pixel::kSourceBytes,
                destinationHeight);
    } else {
      Scale24(destination, source, destinationStep, sourceStep, destinationWidth, destinationHeight, sourceWidth,
              sourceHeight);
    }
    return true;
  }
  if (destinationFormat == kScaleFormatRgb24 && sourceFormat == kScaleFormatRgb32) {
    if (sameSize) {
      // The pixel sizes differ, so even equal dimensions need a conversion instead of CopyLines.
      Convert32To24(destination, source, destinationStep, sourceStep, destinationWidth, destinationHeight);
    } else {
      Scale32To24(destination, source, destinationStep, sourceStep, destinationWidth, destinationHeight,
                  sourceWidth, sourceHeight);
    }
    return true;
  }
  // False reports only an unsupported format pair. A supported pair with a zero or negative size
  // returns true, though nothing is written.
  return false;
}

}  // namespace usbdisp
