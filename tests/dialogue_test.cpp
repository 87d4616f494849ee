// The dialogue end to end: each case run against the built program.
#include "cases.hpp"
#include "program.hpp"
#include "reference_dialogue.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

class Dialogue : public testing::TestWithParam<cases::Case> {};

TEST_P(Dialogue, FromFile)
{
    const program::Outcome outcome = program::run_from_file(GetParam().input);
    EXPECT_EQ(outcome.out, GetParam().output);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

#ifdef _WIN32
TEST_P(Dialogue, ThroughPipe)
{
    if (GetParam().input.find('\0') != std::string::npos) {
        GTEST_SKIP() << "the interpreter's type stops at a NUL byte";
    }
    const program::Outcome outcome = program::run_through_pipe(GetParam().input);
    EXPECT_EQ(outcome.out, GetParam().output);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}
#else
// Through a pipe, a few bytes at a time, so that numbers, signs and runs of whitespace arrive split.
TEST_P(Dialogue, ThroughPipeInPieces)
{
    program::Streams streams;
    streams.piece = GetParam().input.size() < 4096 ? 3 : 4093;
    const program::Outcome outcome = program::run(GetParam().input, streams);
    EXPECT_EQ(outcome.out, GetParam().output);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}
#endif

// The expectations themselves, checked against the dialogue written plainly on std::istream.
TEST_P(Dialogue, ReferenceAgrees)
{
    std::istringstream in(GetParam().input);
    EXPECT_EQ(reference::dialogue(in), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dialogue, testing::ValuesIn(cases::all()),
                         [](const testing::TestParamInfo<cases::Case>& info) { return std::string(info.param.name); });

TEST(DialogueArguments, AreIgnored)
{
#ifdef _WIN32
    const program::Outcome outcome = program::run_from_file("5 1 2 3 4 5", "--help 7 x");
#else
    const program::Outcome outcome = program::run_from_file("5 1 2 3 4 5", {"--help", "7", "x"});
#endif
    EXPECT_EQ(outcome.out, cases::dialogue(5, "11"));
    EXPECT_EQ(outcome.status, 0);
}

#ifdef _WIN32
// A Ctrl+Z byte ends redirected input as it does for any text-mode program here: the input ends right
// after the 5, so every iteration works on it. Elsewhere the byte is no number, and the result 0.
TEST(DialogueWindows, CtrlZEndsTheInput)
{
    const program::Outcome outcome = program::run_from_file("3 5\x1a 7 7");
    EXPECT_EQ(outcome.out, cases::dialogue(3, "5"));
    EXPECT_EQ(outcome.status, 0);
}
#else
TEST(DialogueElsewhere, CtrlZIsNoNumber)
{
    const program::Outcome outcome = program::run_from_file("3 5\x1a 7 7");
    EXPECT_EQ(outcome.out, cases::dialogue(3, "0"));
}

// The largest count runs every one of its iterations, and counting them does not overflow. The output,
// 6.4 GB of prompts, is counted rather than kept.
TEST(DialogueLargestCount, RunsEveryIteration)
{
    struct Expectation {
        const char* input;
        std::string result;
    };
    const Expectation expectations[] = {
        {"2147483647 5 7", "Media aritmetica=15032385514"},
        {"99999999999", "Media aritmetica=0"}, // too large a count is the largest, and no value is read
    };
    constexpr std::uint64_t prompts = 2 + 3 * std::uint64_t{2147483647};
    for (const Expectation& e : expectations) {
        SCOPED_TRACE(e.input);
        program::Streams streams;
        streams.keep_last = 64;
        const program::Outcome outcome = program::run(e.input, streams);
        EXPECT_EQ(outcome.out_bytes, prompts + e.result.size());
        ASSERT_GE(outcome.out.size(), e.result.size() + 6);
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - e.result.size() - 6), "nr=nr=" + e.result);
        EXPECT_EQ(outcome.status, 0);
    }
}
#endif

} // namespace
