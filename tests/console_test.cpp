// The console layer on its own, fed through its source in pieces and writing to a sink that records.
#include "console.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

class ScriptedSink final : public console::Sink {
public:
    int write(const char* data, std::size_t size) override
    {
        ++calls;
        if (fail_with != 0) {
            return fail_with;
        }
        text.append(data, size);
        return 0;
    }

    std::string text;
    int calls = 0;
    int fail_with = 0;
};

// Hands out its bytes `piece` at a time, and notes what the program had written out by each call.
class PiecewiseSource final : public console::Source {
public:
    PiecewiseSource(std::string bytes, std::size_t piece, const ScriptedSink& out)
        : bytes_(std::move(bytes)), piece_(piece), out_(out)
    {
    }

    std::size_t read(char* buffer, std::size_t size) override
    {
        written_by_call.push_back(out_.text);
        const std::size_t n = std::min({piece_, size, bytes_.size() - sent_});
        std::memcpy(buffer, bytes_.data() + sent_, n);
        sent_ += n;
        return n;
    }

    std::vector<std::string> written_by_call;

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t sent_ = 0;
    const ScriptedSink& out_;
};

struct Harness {
    Harness(std::string input, std::size_t piece) : in(std::move(input), piece, out), con(in, out, err) {}

    ScriptedSink out;
    ScriptedSink err;
    PiecewiseSource in;
    console::Console con;
};

// What one read leaves in its variable, and whether the input is then still good.
struct Step {
    std::int32_t value;
    bool good;
};

struct ReadCase {
    const char* input;
    std::vector<Step> steps;
};

constexpr std::int32_t untouched = 99; // what each variable holds before its read
constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();

const std::vector<ReadCase>& read_cases()
{
    static const std::vector<ReadCase> table = {
        {"12 -7 +3 ", {{12, true}, {-7, true}, {3, true}, {untouched, false}, {untouched, false}}},
        {"5", {{5, false}, {untouched, false}}},
        {"", {{untouched, false}}},
        {" \t\n\v\f\r", {{untouched, false}}},
        {"12abc 4", {{12, true}, {0, false}, {untouched, false}}},
        {"3.7", {{3, true}, {0, false}}},
        {"-", {{0, false}}},
        {"+ 4", {{0, false}, {untouched, false}}},
        {"-+4", {{0, false}}},
        {"x", {{0, false}}},
        {"00000000000000000000000000042 0 -0", {{42, true}, {0, true}, {0, false}}},
        {"2147483647 -2147483648", {{highest, true}, {lowest, false}}},
        {"2147483648 1", {{highest, false}, {untouched, false}}},
        {"-2147483649 1", {{lowest, false}, {untouched, false}}},
        {"18446744073709551617", {{highest, false}}}, // 2^64 + 1: must not wrap to a small number
        {"4294967297", {{highest, false}}},           // 2^32 + 1
        {"-18446744073709551616", {{lowest, false}}},
        {"1\r\n2\r\n", {{1, true}, {2, true}, {untouched, false}}},
    };
    return table;
}

TEST(ConsoleRead, FollowsTheReadingRulesInAnyPieces)
{
    for (const ReadCase& c : read_cases()) {
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{1} << 20}) {
            SCOPED_TRACE(testing::Message() << '"' << c.input << "\" in pieces of " << piece);
            Harness h(c.input, piece);
            for (std::size_t s = 0; s < c.steps.size(); ++s) {
                std::int32_t variable = untouched;
                h.con.read(variable);
                EXPECT_EQ(variable, c.steps[s].value) << "read " << s + 1;
                EXPECT_EQ(h.con.good(), c.steps[s].good) << "read " << s + 1;
            }
        }
    }
}

// Tokens longer than the input buffer: read without holding them, split wherever a refill falls.
TEST(ConsoleRead, TokensLongerThanTheBuffer)
{
    const std::size_t length = 3 * console::Console::input_size + 17;
    struct Long {
        std::string input;
        Step first;
        Step second;
    };
    const Long cases[] = {
        {"-" + std::string(length, '0') + "7 8", {-7, true}, {8, false}},
        {std::string(length, '9') + " 8", {highest, false}, {untouched, false}},
        {std::string(length, ' ') + "+6" + std::string(length, '\n'), {6, true}, {untouched, false}},
    };
    for (const Long& c : cases) {
        for (const std::size_t piece : {std::size_t{4093}, std::size_t{1} << 20}) {
            Harness h(c.input, piece);
            std::int32_t first = untouched;
            std::int32_t second = untouched;
            h.con.read(first);
            const bool good_after_first = h.con.good();
            h.con.read(second);
            EXPECT_EQ(first, c.first.value);
            EXPECT_EQ(good_after_first, c.first.good);
            EXPECT_EQ(second, c.second.value);
            EXPECT_EQ(h.con.good(), c.second.good);
        }
    }
}

// A drained source is not asked again: at a terminal, asking again would wait for another end of input.
TEST(ConsoleRead, SourceNotAskedAfterItsEnd)
{
    Harness h("7", 1);
    std::int32_t v = 0;
    h.con.read(v);
    const std::size_t calls = h.in.written_by_call.size();
    for (int i = 0; i < 3; ++i) {
        h.con.read(v);
    }
    EXPECT_EQ(v, 7);
    EXPECT_EQ(h.in.written_by_call.size(), calls);
}

// Every prompt is out before the read that may wait for its answer, however the input arrives.
TEST(ConsoleOutput, PendingOutputWrittenBeforeEachRefill)
{
    Harness h("3\n4\n5\n6\n", 2);
    std::int32_t v = 0;
    std::string expected = "n=";
    h.con.write("n=");
    h.con.read(v);
    for (int i = 0; i < 3; ++i) {
        h.con.write("nr=");
        const std::size_t calls_before = h.in.written_by_call.size();
        h.con.read(v);
        expected += "nr=";
        ASSERT_GT(h.in.written_by_call.size(), calls_before);
        for (std::size_t c = calls_before; c < h.in.written_by_call.size(); ++c) {
            EXPECT_EQ(h.in.written_by_call[c], expected);
        }
    }
    EXPECT_EQ(h.in.written_by_call.front(), "n=");
}

// Buffered, not flushed value by value: a dialogue whose input is all there goes out in one write.
TEST(ConsoleOutput, NoWritePerValue)
{
    std::string input = "1000";
    for (int i = 0; i < 1000; ++i) {
        input += " 5";
    }
    Harness h(input, 1 << 20);
    std::int32_t v = 0;
    h.con.write("n=");
    h.con.read(v);
    for (int i = 0; i < 1000; ++i) {
        h.con.write("nr=");
        h.con.read(v);
    }
    h.con.write("Media aritmetica=");
    h.con.write(std::int64_t{5});
    EXPECT_EQ(h.con.finish(), 0);
    EXPECT_LE(h.out.calls, 3);
    EXPECT_EQ(h.out.text.size(), 2 + 3000 + 17 + 1);
    EXPECT_EQ(h.err.text, "");
}

TEST(ConsoleOutput, WriteRepeatedAtBlockEdges)
{
    const std::uint64_t per_block = console::Console::output_size / 3;
    for (const std::uint64_t count :
         {std::uint64_t{0}, std::uint64_t{1}, per_block - 1, per_block, per_block + 1, 3 * per_block + 5}) {
        SCOPED_TRACE(count);
        Harness h("", 1);
        h.con.write("n=");
        h.con.write_repeated("nr=", count);
        h.con.write("Media aritmetica=");
        h.con.write(std::int64_t{0});
        EXPECT_EQ(h.con.finish(), 0);
        std::string expected = "n=";
        for (std::uint64_t c = 0; c < count; ++c) {
            expected += "nr=";
        }
        EXPECT_EQ(h.out.text, expected + "Media aritmetica=0");
    }
}

// Any text, also one longer than the output buffer, which no block can hold a copy of.
TEST(ConsoleOutput, WriteRepeatedAnyLength)
{
    for (const std::size_t length : {console::Console::output_size - 1, console::Console::output_size,
                                     console::Console::output_size + 1, 3 * console::Console::output_size + 7}) {
        SCOPED_TRACE(length);
        std::string text(length, 'a');
        text.back() = 'z';
        Harness h("", 1);
        h.con.write("n=");
        h.con.write_repeated(text, 3);
        h.con.write("!");
        EXPECT_EQ(h.con.finish(), 0);
        EXPECT_EQ(h.out.text, "n=" + text + text + text + "!");
    }
}

TEST(ConsoleOutput, TextLargerThanTheBuffer)
{
    Harness h("", 1);
    const std::string big(console::Console::output_size * 2 + 3, 'a');
    h.con.write("n=");
    h.con.write(big);
    h.con.write("b");
    EXPECT_EQ(h.con.finish(), 0);
    EXPECT_EQ(h.out.text, "n=" + big + "b");
}

// Output that did not get out is not success: one line says why, and nothing more is read.
TEST(ConsoleOutput, WriteFailureReportedOnce)
{
    Harness h("1 2 3", 1);
    h.out.fail_with = ENOSPC;
    std::int32_t v = untouched;
    h.con.write("n=");
    h.con.read(v);
    EXPECT_EQ(v, untouched);
    EXPECT_FALSE(h.con.good());
    EXPECT_TRUE(h.in.written_by_call.empty());
    h.con.write_repeated("nr=", 100000);
    h.con.write("Media aritmetica=");
    EXPECT_EQ(h.con.finish(), 1);
    EXPECT_EQ(h.out.calls, 1);
    EXPECT_EQ(h.err.text, std::string("media: eroare la scriere: ") + std::strerror(ENOSPC) + "\n");
}

TEST(ConsoleOutput, FailureAtTheLastFlush)
{
    Harness h("", 1);
    h.con.write("Media aritmetica=0");
    h.out.fail_with = EPIPE;
    EXPECT_EQ(h.con.finish(), 1);
    EXPECT_EQ(h.err.text, std::string("media: eroare la scriere: ") + std::strerror(EPIPE) + "\n");
}

TEST(Scanning, FormatDecimal)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {10, "10"},
        {15032385514, "15032385514"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases) {
        char buffer[20];
        char* const first = console::format_decimal(value, buffer + sizeof buffer);
        EXPECT_EQ(std::string(first, buffer + sizeof buffer), text);
    }
}

} // namespace
