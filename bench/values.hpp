// The benchmark's values, from a fixed seed so that every run measures the same bytes: the count, then that
// many values one a line, about 5 % negative, 2 % zero and the rest from 1 to 10^6.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = state += 0x9e3779b97f4a7c15;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
};

inline constexpr std::uint64_t values_seed = 20261220;

// The values one after another, each drawn as the benchmark's large input draws it.
class Values {
public:
    long long next()
    {
        const std::uint64_t kind = random_.next() % 100;
        const auto magnitude = static_cast<long long>(random_.next() % 1'000'000 + 1);
        return kind < 5 ? -magnitude : kind < 7 ? 0 : magnitude;
    }

private:
    SplitMix64 random_{values_seed};
};

// The whole input, the count and then `count` values, in memory.
inline std::string values_text(std::uint64_t count)
{
    std::string text = std::to_string(count) + "\n";
    Values values;
    for (std::uint64_t i = 0; i < count; ++i) {
        text += std::to_string(values.next());
        text += '\n';
    }
    return text;
}

} // namespace bench
