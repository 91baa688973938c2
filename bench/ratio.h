// Shared main for benchmarks that compare our code with a baseline measured in the same run.
// Absolute times on a shared machine say little; the ratio of two runs taken side by side does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvex::bench {

// Prints the usual table and then one line: "<label> = <ratio>". The ratio compares the two
// benchmarks' real time per iteration: as time, ours / baseline (below 1: ours is faster); as
// throughput, baseline / ours (above 1: ours is faster).
enum class RatioKind { kTime, kThroughput };

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string ours, std::string baseline, std::string label, RatioKind kind)
      : ours_(std::move(ours)), baseline_(std::move(baseline)), label_(std::move(label)), kind_(kind) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark; otherwise its single run does.
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        time_per_iteration_[name] = run.GetAdjustedRealTime();
        has_median_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !has_median_[name]) {
        time_per_iteration_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ours = time_per_iteration_.find(ours_);
    const auto base = time_per_iteration_.find(baseline_);
    if (ours == time_per_iteration_.end() || base == time_per_iteration_.end()) return;
    if (ours->second <= 0 || base->second <= 0) return;
    const double ratio =
        kind_ == RatioKind::kTime ? ours->second / base->second : base->second / ours->second;
    std::printf("%s = %.3f\n", label_.c_str(), ratio);
  }

 private:
  std::string ours_;
  std::string baseline_;
  std::string label_;
  RatioKind kind_;
  std::map<std::string, double> time_per_iteration_;
  std::map<std::string, bool> has_median_;
};

// Runs every registered benchmark and reports the ratio of `ours` to `baseline`.
inline int run_with_ratio(int argc, char** argv, const char* ours, const char* baseline,
                          const char* label, RatioKind kind) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(ours, baseline, label, kind);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvex::bench
