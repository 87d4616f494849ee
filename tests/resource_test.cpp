// Memory that follows neither the input's length nor a token's: 100 MB inputs against a small one, each
// measured as the program's own peak.
#include "cases.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::size_t hundred_mb = 100U << 20;
constexpr long allowance_kib = 512;

TEST(Resources, HundredMegabyteInputsInTheMemoryOfASmallOne)
{
    const program::Outcome small = program::run_measuring_memory("3 4 5 6", program::exactly(cases::dialogue(3, "5")));
    ASSERT_EQ(small.out, cases::dialogue(3, "5"));
    ASSERT_GT(small.peak_kib, 0);

    struct Large {
        const char* name;
        std::string input;
        std::string output;
    };
    std::string whitespace = "2";
    whitespace.reserve(hundred_mb + 8);
    for (std::size_t i = 0; i < hundred_mb / 4; ++i) {
        whitespace += " \n\t\r";
    }
    whitespace += "3 4";
    const Large cases[] = {
        {"100 MB of whitespace", std::move(whitespace), cases::dialogue(2, "7")},
        {"a 100 MB token of digits", "1 " + std::string(hundred_mb, '9'), cases::dialogue(1, "2147483647")},
        {"a 100 MB token of leading zeros", "1 " + std::string(hundred_mb, '0') + "7", cases::dialogue(1, "7")},
    };
    for (const Large& c : cases) {
        SCOPED_TRACE(c.name);
        const program::Outcome large = program::run_measuring_memory(c.input, program::exactly(c.output));
        EXPECT_EQ(large.out, c.output);
        EXPECT_EQ(large.status, 0);
        EXPECT_LE(large.peak_kib, small.peak_kib + allowance_kib);
    }
}

} // namespace
