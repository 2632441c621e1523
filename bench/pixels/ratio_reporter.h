// Console output plus, at the end, each measured kernel's time as a ratio of
// its reference from the same run, against its goal; all from processor
// time. Nanoseconds depend on the machine and its load, ratios within one
// run much less.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace usbdisp::bench {

struct RatioGoal {
  std::string subject;
  std::string reference;
  double goal;  // subject / reference at most this; 0 for a figure without a goal
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<RatioGoal> ratios) : ratios_(std::move(ratios)) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<RatioGoal> ratios_;
  std::map<std::string, double> nanos_;  // per iteration, by benchmark name
};

}  // namespace usbdisp::bench
