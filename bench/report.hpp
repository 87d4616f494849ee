// compare's report: the commands' medians and peaks, then each target met or missed, then the plain ratios.
#pragma once

#include "statistics.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline void print_commands(const std::vector<Command*>& commands)
{
    std::printf("\n%-27s %12s %14s\n", "command", "median s", "peak KiB");
    for (const Command* c : commands) {
        if (c->rounds != 0) {
            std::printf("%-27s %12.4f %14ld\n", c->name.c_str(), median(c->seconds), c->peak_kib);
        }
    }
}

// Prints the row; whether it is a gross loss that counts.
inline bool print_target(const Target& t)
{
    std::printf("%-30s", t.name);
    std::printf(t.format, t.value);
    std::printf("target %s %-5g %s", t.at_most ? "<=" : ">=", t.target, t.met() ? "met" : "NOT met");
    const bool loss = t.judged && t.grossly_missed();
    if (loss) {
        std::printf(", missed by 3 times or more: a gross loss");
    } else if (!t.judged && !t.met()) {
        std::printf(" (times too short to judge)");
    }
    std::printf("\n");
    return loss;
}

// Every target; whether any is a gross loss.
inline bool print_targets(const std::vector<Target>& targets)
{
    std::printf("\n");
    bool loss = false;
    for (const Target& t : targets) {
        loss = print_target(t) || loss;
    }
    return loss;
}

// A ratio with no target, to read.
inline void print_ratio(const std::string& name, double value)
{
    std::printf("%-30s%8.3f\n", name.c_str(), value);
}

} // namespace bench
