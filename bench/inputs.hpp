// The inputs compare times the commands on, generated from a fixed seed so that every run measures the same
// bytes.
#pragma once

#include "options.hpp"
#include "values.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace bench {

// The count, then values about 5 % negative, 2 % zero and the rest from 1 to 10^6, one a line.
inline void write_values(const std::string& path, std::uint64_t count)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(2);
    }
    Values values;
    bool written = std::fprintf(file, "%llu\n", static_cast<unsigned long long>(count)) > 0;
    for (std::uint64_t i = 0; i < count && written; ++i) {
        written = std::fprintf(file, "%lld\n", values.next()) > 0;
    }
    if (std::fclose(file) != 0 || !written) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

inline void write_text(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

// The largest count the program takes.
inline constexpr std::uint64_t largest_count = 2147483647;

// The files, written into the options' folder; the large one only where it is timed.
struct Inputs {
    std::string values;
    std::string small;
    std::string token;
    std::string largest;
    std::string largest_zero;

    explicit Inputs(const Options& o)
        : values(o.dir + "/values.txt"), small(o.dir + "/small.txt"), token(o.dir + "/token.txt"),
          largest(o.dir + "/largest-count.txt"), largest_zero(o.dir + "/largest-count-0.txt")
    {
        ::mkdir(o.dir.c_str(), 0700);
        if (!o.guard) {
            write_values(values, o.values);
        }
        write_text(small, "3 4 5 6");
        write_text(token, "1 " + std::string(3'000'000, '7'));
        write_text(largest, std::to_string(largest_count));
        write_text(largest_zero, std::to_string(largest_count) + " 0");
    }
};

} // namespace bench
