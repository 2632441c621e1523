// Console output plus, at the end, each measured kernel's time as a ratio of
// its reference from the same run, and nanoseconds per output pixel, each
// against its goal; all from processor time.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace usbdisp::bench {

struct RatioGoal {
  std::string subject;
  std::string reference;
  double goal;  // subject / reference at most this
};
struct PixelGoal {
  std::string subject;
  double pixels;     // output pixels per iteration
  double goalNanos;  // per output pixel, at most; 0 for a reference without a goal
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::vector<RatioGoal> ratios, std::vector<PixelGoal> pixels)
      : ratios_(std::move(ratios)), pixels_(std::move(pixels)) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<RatioGoal> ratios_;
  std::vector<PixelGoal> pixels_;
  std::map<std::string, double> nanos_;  // per iteration, by benchmark name
};

}  // namespace usbdisp::bench
