/*
 * Collects the times of successful runs while passing them on to the console output, and divides
 * them only in Finalize, since a subject and its reference can arrive in separate ReportRuns
 * calls.
 */
#include "bench/pixels/ratio_reporter.h"

#include <cstdio>

namespace usbdisp::bench {

namespace {
// Processor time: the benchmark machine is shared, and wall time there
// counts other programs' turns on the same cores.
double ToNanos(const benchmark::BenchmarkReporter::Run& run) {
  // The multiplier is units per second: 2.5 ms gives 2.5 * 1e9 / 1e3 = 2.5e6 ns.
  return run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
}
}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as means are left out; with repetitions, the last one overwrites the
    // earlier.
    if (run.run_type == Run::RT_Iteration && run.error_occurred == false) nanos_[run.benchmark_name()] = ToNanos(run);
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::printf("\nratios within this run (subject / reference, goal):\n");
  for (const RatioGoal& ratio : ratios_) {
    const auto subject = nanos_.find(ratio.subject);
    const auto reference = nanos_.find(ratio.reference);
    // A benchmark filtered out or failed has no entry, so its pair is not printed.
    if (subject == nanos_.end() || reference == nanos_.end()) continue;
    const double value = subject->second / reference->second;
    if (ratio.goal <= 0) {
      std::printf("  %-46s / %-44s %6.2fx\n", ratio.subject.c_str(), ratio.reference.c_str(), value);
      continue;
    }
    std::printf("  %-46s / %-44s %6.2fx  (goal <= %.2fx) %s\n", ratio.subject.c_str(), ratio.reference.c_str(),
                value, ratio.goal, value <= ratio.goal ? "met" : "MISSED");
  }
}

}  // namespace usbdisp::bench
