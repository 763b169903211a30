// Paired growth rows: the time of a case at 10n against its time at n, taken
// side by side within each benchmark iteration (five runs at n, one at 10n,
// five more at n), so that a shared machine whose speed moves from one
// minute to the next still gives a steady ratio. Linear growth is 10.
// Header-only: each benchmark program includes it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace kqtbench {

// Seconds since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// `once(size)` runs the case once at `size` and gives the seconds of what it
// times. Counters: growth (the median over the iterations of the time at
// 10 * small over the mean of that iteration's times at small), and the
// median times of one run at each size.
template <class Once>
void reportGrowth(benchmark::State& state, int64_t small, Once once) {
  constexpr int kSmallRuns = 10;
  std::vector<double> ratios;
  std::vector<double> smallTimes;
  std::vector<double> largeTimes;
  for (auto _ : state) {
    double smallSum = 0;
    for (int i = 0; i < kSmallRuns / 2; ++i) smallSum += once(small);
    const double large = once(10 * small);
    for (int i = 0; i < kSmallRuns / 2; ++i) smallSum += once(small);
    const double smallMean = smallSum / kSmallRuns;
    ratios.push_back(large / smallMean);
    smallTimes.push_back(smallMean);
    largeTimes.push_back(large);
  }
  state.counters["growth"] = median(ratios);
  state.counters["small_ms"] = 1000 * median(smallTimes);
  state.counters["large_ms"] = 1000 * median(largeTimes);
}

}  // namespace kqtbench
