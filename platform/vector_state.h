// Vector instructions beyond the SSE2 baseline. A kernel may use SSE2 on
// x64 freely, but AVX (and, by this driver's rule, SSSE3) only between a save
// and a restore of the extended processor state. Vector code therefore runs
// only inside an ExtendedStateScope, and only with the features it reports.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Feature bits; a scope reports a subset of what it was asked for.
constexpr std::uint32_t kVectorSsse3 = 1u << 0;
constexpr std::uint32_t kVectorAvx2 = 1u << 1;

// What the processor has and the system has enabled (AVX state in XCR0).
std::uint32_t AvailableVectorFeatures();

// Saves the extended state on entry and restores it on exit. Features()
// is 0 when nothing was asked for, nothing is available, or the save failed:
// the caller then takes its portable path.
class ExtendedStateScope {
 public:
  explicit ExtendedStateScope(std::uint32_t wanted);
  ~ExtendedStateScope();
  ExtendedStateScope(const ExtendedStateScope&) = delete;
  ExtendedStateScope& operator=(const ExtendedStateScope&) = delete;

  std::uint32_t Features() const { return features_; }

 private:
  // Room for the kernel's save record (checked by the Windows backend).
  static constexpr std::size_t kSaveRecordSize = 64;

  std::uint32_t features_ = 0;
  bool saved_ = false;
  alignas(16) unsigned char saveRecord_[kSaveRecordSize] = {};
};

}  // namespace plat
