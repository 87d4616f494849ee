// Memory that follows neither the input's length nor a token's: 100 MB inputs against a small one, each
// measured as the program's own peak.
#include "cases.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <unistd.h>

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

// A program that hangs under the memory meter, which forked it, waiting for input that never comes: at the
// deadline the meter and the program are ended together, as one group, and the run returns. Were the meter
// alone killed, the program would go on holding its output open, and the test would wait for it.
TEST(Resources, HungUnderTheMeterEndsWithItsGroup)
{
    int never[2] = {-1, -1};
    ASSERT_EQ(::pipe(never), 0);
    program::Streams streams;
    streams.in = program::Streams::Kind::descriptor;
    streams.in_fd = never[0];
    streams.expected = program::exactly(cases::dialogue(3, "5"));
    streams.limit = std::chrono::seconds(2);
    const program::Outcome outcome = program::run_measuring_memory("", streams);
    ::close(never[0]);
    ::close(never[1]);
    EXPECT_EQ(outcome.out, "n="); // the program itself ran, and waited for its count
    EXPECT_EQ(outcome.mismatch, "");
    EXPECT_TRUE(outcome.killed);
    EXPECT_EQ(outcome.signal, SIGKILL);
    ASSERT_GT(outcome.group, 0);
    EXPECT_EQ(::kill(static_cast<pid_t>(-outcome.group), 0), -1) << "a process of its group is still there";
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
