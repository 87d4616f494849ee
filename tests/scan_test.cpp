// Each scanning kernel against the reading rules over the same bytes: on its own over one block with the rest
// of the input after it, and inside the console layer with the input in blocks. A kernel this processor lacks
// is skipped, saying so.
#include "scan_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

// Names the kernel in the test's messages.
void PrintTo(const Kernel& kernel, std::ostream* os)
{
    *os << kernel.name;
}

} // namespace scan

namespace {

class Kernel : public testing::TestWithParam<scan::Kernel> {
protected:
    void SetUp() override
    {
        if (!GetParam().supported()) {
            GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " kernel";
        }
    }
};

// The tokens put at each place near the end of a block: every length of digits from 1 to 12, the limits
// and one past them with leading zeros, signs where they count and where they do not, a letter after digits.
const std::vector<std::string>& tokens()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> t;
        std::string digits;
        for (char d = '1'; digits.size() < 12; d = d == '9' ? '0' : static_cast<char>(d + 1)) {
            digits += d;
            t.push_back(digits);
            t.push_back("-" + digits);
        }
        const char* const more[] = {"2147483647",
                                    "-2147483648",
                                    "2147483648",
                                    "-2147483649",
                                    "0002147483647",
                                    "-0002147483648",
                                    "+0002147483648",
                                    "-0002147483649",
                                    "0000000",
                                    "00000000",
                                    "+7",
                                    "-0",
                                    "12x",
                                    "-12x",
                                    "7:",
                                    "9/",
                                    "-",
                                    "+",
                                    "- 5",
                                    "5-3",
                                    "+-5",
                                    "--5",
                                    "1\r\n2\v3\f",
                                    "\t\t",
                                    "x"};
        t.insert(t.end(), std::begin(more), std::end(more));
        return t;
    }();
    return list;
}

// What comes before the token: whitespace only, short values, longest values the kernels take.
const char* const fillers[] = {"  ", "3 ", "-22\n", "+9999999\t"};

constexpr std::size_t block = 200;
constexpr std::size_t near_end = 40;

// The input for a token starting `offset` bytes into the last 40 of a block: filler up to there, ending in
// whitespace, then the token and more values after it, past the end of the block.
std::string input_with(const std::string& filler, const std::string& token, std::size_t offset)
{
    std::string text;
    const std::size_t start = block - near_end + offset;
    while (text.size() < start) {
        text += filler;
    }
    text.resize(start);
    text.back() = ' ';
    text += token + " 8 -9 \n" + token + "\n";
    while (text.size() < block + 64) {
        text += "4 ";
    }
    return text;
}

TEST_P(Kernel, AgreesWithTheRulesAtEachPlaceNearTheEndOfABlock)
{
    for (const char* filler : fillers) {
        for (const std::string& token : tokens()) {
            for (std::size_t offset = 0; offset < near_end; ++offset) {
                const std::string input = input_with(filler, token, offset);
                SCOPED_TRACE(testing::Message() << "filler \"" << filler << "\", token \"" << token << "\" at "
                                                << offset << " of the last " << near_end);
                EXPECT_EQ(scan_check::kernel_mismatch(GetParam(), input.substr(0, block), input.substr(block), 256),
                          "");
                EXPECT_EQ(scan_check::console_mismatch(GetParam(), input, block), "");
            }
        }
    }
}

// Every byte value after a digit, where a sign may stand and alone between whitespace, at two places in the
// window: a kernel that took a byte for whitespace, a digit or a sign when the rules do not (or missed one
// they count) would read differently here, whichever byte it is.
TEST_P(Kernel, ClassifiesEveryByteAsTheRulesDo)
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string contexts[] = {std::string("12") + c + "3 4 ", std::string(" ") + c + "5 6 ",
                                        std::string("7 ") + c + " 8 "};
        for (const std::string& context : contexts) {
            for (const int lane : {b % 64, (b + 37) % 64}) {
                const std::string input = std::string(static_cast<std::size_t>(lane), ' ') + context + "10 -20 30 ";
                SCOPED_TRACE(testing::Message() << "byte " << b << " in \"" << context << "\" at " << lane);
                EXPECT_EQ(scan_check::kernel_mismatch(GetParam(), input, "", 256), "");
                EXPECT_EQ(scan_check::console_mismatch(GetParam(), input, 0), "");
            }
        }
    }
}

// With the room for values nearly gone, a kernel stops in time and the console goes on where it stopped.
TEST_P(Kernel, StopsWithinItsRoom)
{
    std::string input;
    for (int i = 0; i < 300; ++i) {
        input += std::to_string(i % 7 == 0 ? -i : i) + (i % 2 == 0 ? " " : "\n");
    }
    input += "x";
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{100}, std::size_t{256}}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(scan_check::kernel_mismatch(GetParam(), input, "", room), "");
    }
    EXPECT_EQ(scan_check::console_mismatch(GetParam(), input, 0), "");
}

// A kernel must take the common tokens itself: one that left everything to the rules would agree with them
// everywhere above and gain nothing.
TEST_P(Kernel, TakesEveryCommonToken)
{
    if (GetParam().scan == scan::scalar.scan) {
        GTEST_SKIP() << "the portable path leaves every token to the rules";
    }
    struct Case {
        std::string block;
        std::vector<std::int32_t> values;
        std::size_t stop;
    };
    const Case cases[] = {
        {"12 -7 +3 0000000 9999999\t-1\n", {12, -7, 3, 0, 9999999, -1}, 27},
        {"-5 ", {-5}, 2},
        {"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 ",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         71},
        {"4 5", {4}, 1},    // 5 may go on in the next block
        {"4 5x", {4}, 1},   // the rules read 5, then fail on x
        {"4 -x 6 ", {4}, 1} // a sign without its digit fails a read: what follows is not taken
    };
    std::vector<Case> table(std::begin(cases), std::end(cases));
    // Each of the six whitespace bytes ending tokens of every common kind and standing before them, and
    // leading the block; the kernel stops at the last one.
    for (const char space : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        std::string text(1, space);
        for (const char* token : {"1", "-23", "+456", "7654321", "-0", "9"}) {
            text.append(token).push_back(space);
        }
        table.push_back({text, {1, -23, 456, 7654321, 0, 9}, text.size() - 1});
    }
    for (const Case& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.block));
        const std::vector<char> buffer = scan_check::in_block(c.block);
        const char* const first = buffer.data() + scan::read_before;
        std::vector<std::int32_t> out(256);
        const scan::Result r = GetParam().scan(first, out.data(), out.size());
        out.resize(r.count);
        EXPECT_EQ(out, c.values);
        EXPECT_EQ(r.stop - first, static_cast<std::ptrdiff_t>(c.stop));
    }
}

// `long_tokens` values of nine digits, which no kernel takes, then `short_tokens` that every kernel does.
std::string long_then_short(int long_tokens, int short_tokens)
{
    std::string text;
    for (int i = 0; i < long_tokens; ++i) {
        text += std::to_string(100000000 + i) + "\n";
    }
    for (int i = 0; i < short_tokens; ++i) {
        text += std::to_string(i % 3 == 0 ? -i : i) + " ";
    }
    return text;
}

// The console with the kernel the processor chose reads as the rules do, in pieces of any size.
TEST_P(Kernel, InTheConsoleInAnyPieces)
{
    const std::string inputs[] = {
        "3 1 2 3",
        "12 -7 +3 ",
        "1\r\n2\r\n-3\r\n",
        "5 1234567 12345678 -1234567 -12345678 7 ",
        "00000000000000000000000000042 0 -0 2147483647 -2147483648 2147483648 1",
        std::string(70, ' ') + "5 6 7x",
        long_then_short(20, 30) + "12345678 -4 " + long_then_short(1, 40) + "x",
    };
    for (const std::string& input : inputs) {
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{64}, std::size_t{65}, std::size_t{0}}) {
            SCOPED_TRACE(testing::Message() << '"' << input << "\" in pieces of " << piece);
            EXPECT_EQ(scan_check::console_mismatch(GetParam(), input, piece), "");
        }
    }
}

std::size_t calls = 0;
std::size_t values_taken = 0;

scan::Result counted_scan(const char* first, std::int32_t* out, std::size_t room) noexcept
{
    const scan::Result r = scan::chosen().scan(first, out, room);
    ++calls;
    values_taken += r.count;
    return r;
}

// Where the kernel takes nothing, the console does not ask it again before every read that follows, but it
// does ask again soon, and the common tokens after the rare ones are still taken in bulk.
TEST(KernelMisses, NeitherAskedAtEveryRareTokenNorLeftOut)
{
    if (scan::chosen().scan == scan::scalar.scan) {
        GTEST_SKIP() << "this processor has no kernel that takes tokens";
    }
    const scan::Kernel counted{"counted", counted_scan, "", {}};
    const std::string input = long_then_short(300, 3000);
    calls = 0;
    values_taken = 0;
    const std::vector<scan_check::Read> reads = scan_check::read_all(input, 0, 0, counted);
    EXPECT_EQ(reads, scan_check::read_all(input, 0, 0, scan::scalar));
    EXPECT_LT(calls, std::size_t{100}) << "asked before nearly every one of the 300 rare tokens";
    EXPECT_GT(values_taken, std::size_t{2900}) << "left most of the 3000 common tokens to the rules";
}

// Where the last token of each block runs up to its end, the kernel takes nothing there, and the rules read
// that token across the blocks; the next block's tokens are still the kernel's, from its first read on. One
// value a block is the rules', no more.
TEST(KernelMisses, AStopAtTheEndOfABlockIsNoMiss)
{
    if (scan::chosen().scan == scan::scalar.scan) {
        GTEST_SKIP() << "this processor has no kernel that takes tokens";
    }
    const scan::Kernel counted{"counted", counted_scan, "", {}};
    // Five bytes a value and 99 a block: four blocks in five end inside a value, the fifth right after one.
    constexpr std::size_t values = 2000;
    constexpr std::size_t piece = 99;
    std::string input;
    for (std::size_t i = 0; i < values; ++i) {
        input += std::to_string(1000 + i % 9000) + (i % 2 == 0 ? " " : "\n");
    }
    calls = 0;
    values_taken = 0;
    const std::vector<scan_check::Read> reads = scan_check::read_all(input, piece, 0, counted);
    EXPECT_EQ(reads, scan_check::read_all(input, piece, 0, scan::scalar));
    const std::size_t blocks = (input.size() + piece - 1) / piece;
    EXPECT_GE(values_taken, values - blocks) << "the rules read more than one value a block of " << blocks;
}

std::string kernel_name(const testing::TestParamInfo<scan::Kernel>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Scan, Kernel, testing::ValuesIn(scan::kernels), kernel_name);

// The kernel is chosen once, and it is one the processor can run.
TEST(Dispatch, ChosenKernelRunsHere)
{
    const scan::Kernel& chosen = scan::chosen();
    EXPECT_TRUE(chosen.supported());
    EXPECT_EQ(&scan::chosen(), &chosen);
    for (const scan::Kernel& k : scan::kernels) {
        if (k.scan == chosen.scan) {
            break;
        }
        EXPECT_FALSE(k.supported()) << k.name << " is faster and runs here, but " << chosen.name << " was chosen";
    }
}

// The features a kernel's code is compiled for, as its target names them.
std::vector<std::string_view> target_features(const scan::Kernel& kernel)
{
    std::vector<std::string_view> names;
    for (std::string_view rest = kernel.target; !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        names.push_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return names;
}

// A kernel is checked for every feature it is compiled for, and for nothing else: one it is compiled for
// but not checked for would let it be chosen on a processor without that instruction.
TEST(Dispatch, EachKernelIsCheckedForWhatItIsCompiledFor)
{
    for (const scan::Kernel& k : scan::kernels) {
        std::vector<std::string_view> checked(k.features.size());
        std::transform(k.features.begin(), k.features.end(), checked.begin(), scan::name_of);
        EXPECT_EQ(checked, target_features(k)) << k.name;
    }
}

// On a processor that lacks any one of a kernel's features, that kernel is not chosen, and the one that is
// has all its own.
TEST(Dispatch, NoKernelIsChosenWithoutEachOfItsFeatures)
{
    for (const scan::Kernel& k : scan::kernels) {
        for (const scan::Feature missing : k.features) {
            SCOPED_TRACE(std::string(k.name) + " without " + std::string(scan::name_of(missing)));
            const auto has = [missing](scan::Feature f) { return f != missing; };
            const scan::Kernel& chosen = scan::choose(has);
            EXPECT_NE(chosen.scan, k.scan);
            EXPECT_TRUE(scan::runs(chosen.features, has));
        }
    }
    // With everything, the fastest; with nothing, the first that needs nothing, the portable kernel where
    // the build has it.
    EXPECT_EQ(scan::choose([](scan::Feature) { return true; }).scan, scan::kernels[0].scan);
    const scan::Kernel* const needs_nothing = std::find_if(std::begin(scan::kernels), std::end(scan::kernels),
                                                           [](const scan::Kernel& k) { return k.features.empty(); });
    ASSERT_NE(needs_nothing, std::end(scan::kernels));
    EXPECT_EQ(scan::choose([](scan::Feature) { return false; }).scan, needs_nothing->scan);
}

} // namespace
