// What compare makes of its times: medians, ratios within rounds, and targets that a figure meets or misses.
#pragma once

#include "running.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median over rounds of a's time over b's in the same round.
inline double ratio(const Command& a, const Command& b)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < a.seconds.size() && i < b.seconds.size(); ++i) {
        r.push_back(a.seconds[i] / b.seconds[i]);
    }
    return median(r);
}

// Below this, starting the program weighs as much as the work it does, and a ratio of its time says little:
// it is shown, not judged. A gross loss in the work makes the program's time longer than this.
inline constexpr double shortest_judged_seconds = 0.05;

// Whether the program's time in a ratio is long enough for the ratio to be judged.
inline bool judged(const Command& program)
{
    return median(program.seconds) >= shortest_judged_seconds;
}

// A figure against its target: at most or at least `target`.
struct Target {
    const char* name;
    const char* format; // printf format of the figure and the unit after it
    double value;
    double target;
    bool at_most;
    bool judged; // false where the program's time behind it is too short to mean anything

    [[nodiscard]] bool met() const { return at_most ? value <= target : value >= target; }
    // Missed by a factor of 3 or more.
    [[nodiscard]] bool grossly_missed() const { return at_most ? value >= 3 * target : value * 3 <= target; }
};

// The program's time over a peer's, round by round, at most `target`.
inline Target ratio_target(const char* name, const Command& program, const Command& peer, double target)
{
    return Target{name, "%8.3f   ", ratio(program, peer), target, true, judged(program)};
}

// How much more memory the program took for `large` than for `small`, at most `target` KiB.
inline Target memory_target(const char* name, const Command& large, const Command& small, double target)
{
    return Target{name, "%8.0f KiB  ", static_cast<double>(large.peak_kib - small.peak_kib), target, true, true};
}

} // namespace bench
