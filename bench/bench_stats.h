// Small helpers shared by the benchmark programs: medians and the result table.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Median of the samples (they are sorted in place); 0 when there are none.
inline double Median(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// One row: what was measured, our figure, the yardstick measured in the same run.
inline void PrintRow(const std::string& what, double ours, double yardstick,
                     const std::string& unit, const std::string& yardstickName) {
    std::printf("| %s | %.3f %s | %.3f %s (%s) | %.2f |\n", what.c_str(), ours, unit.c_str(),
                yardstick, unit.c_str(), yardstickName.c_str(),
                yardstick > 0 ? ours / yardstick : 0.0);
    std::fflush(stdout);
}

inline void PrintHeader() {
    std::printf("| measure | relaypanel | yardstick (same run) | ratio |\n|---|---|---|---|\n");
}

}  // namespace bench
