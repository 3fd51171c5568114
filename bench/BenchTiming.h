#pragma once

// Wall-clock timing shared by the benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using TClock = std::chrono::steady_clock;

inline double SecondsOf(const std::function<void()>& work) {
    const auto start = TClock::now();
    work();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// The fastest of `repetitions` runs: the one least disturbed by the rest of the machine.
inline double BestOf(int repetitions, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < repetitions; ++i)
        best = std::min(best, SecondsOf(work));
    return best;
}

// The median of measured times.
inline double Median(std::vector<double> times) {
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}
