// The dialogue's cases: what standard input holds, and the whole of what standard output must then hold.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cases {

struct Case {
    const char* name;
    std::string input;
    std::string output;
};

// "n=", then one "nr=" for each of `count` iterations, then the result line.
inline std::string dialogue(int count, const std::string& result)
{
    std::string text = "n=";
    for (int i = 0; i < count; ++i) {
        text += "nr=";
    }
    return text + "Media aritmetica=" + result;
}

// Test names say which case it is; its megabytes of input need not be printed.
inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

inline const std::vector<Case>& all()
{
    static const std::vector<Case> table = {
        // The fold
        {"NoIterationsForZeroCount", "0", dialogue(0, "0")},
        {"NoIterationsForNegativeCount", "-5 1 2", dialogue(0, "0")},
        {"RunOfThreeIsTheirMean", "3 4 5 6", dialogue(3, "5")},
        {"MeanRoundsTowardZero", "3 1 1 2", dialogue(3, "1")},
        {"LaterValuesAddToTheMean", "5 1 2 3 4 5", dialogue(5, "11")},
        {"RunOfOneIsItsValue", "1 7", dialogue(1, "7")},
        {"RunOfTwoIsItsSum", "2 20 22", dialogue(2, "42")},
        {"NegativeEndsTheRun", "4 2 -1 3 4", dialogue(4, "7")},
        {"FinalZeroClears", "2 5 0", dialogue(2, "0")},
        {"OnlyTheLastRunCounts", "7 3 3 3 3 0 1 1", dialogue(7, "2")},
        {"EachRunDividesOnce", "8 9 9 9 -1 6 6 6 6", dialogue(8, "12")},
        {"PlusSignAccepted", "2 +4 +5", dialogue(2, "9")},
        {"LowestValueReadAndEndsTheRun", "1 -2147483648", dialogue(1, "0")},
        {"HighestValueRead", "1 2147483647", dialogue(1, "2147483647")},
        {"NegativeZero", "2 5 -0", dialogue(2, "0")},
        {"LeadingZeros", "3 007 +0008 00009", dialogue(3, "8")},

        // Reading rules: what stops a number, and what a failed read leaves
        {"CountNotANumber", "abc", dialogue(0, "0")},
        {"ValueNotANumberFailsTheRest", "3 4 x 9", dialogue(3, "0")},
        {"LettersAfterDigitsLeftForNextRead", "2 12abc", dialogue(2, "0")},
        {"PointStopsTheCount", "3.7 5 5", dialogue(3, "0")},
        {"LoneSignIsNoNumber", "2 5 - 3", dialogue(2, "0")},
        {"LoneSignAtEnd", "2 5 +", dialogue(2, "0")},
        {"TwoSigns", "2 5 +-3", dialogue(2, "0")},
        {"HexPrefixReadsZeroThenFails", "2 0x10 5", dialogue(2, "0")},
        {"NulByteIsNoNumber", std::string("2 5\0 7", 6), dialogue(2, "0")},
        {"NonAsciiDigitIsNoNumber", "2 5 \xd9\xa3", dialogue(2, "0")},
        {"TooLargeIsHighestAndFails", "1 2147483648", dialogue(1, "2147483647")},
        {"TooLargeRepeatsTheLimit", "3 99999999999999999999 1 1", dialogue(3, "2147483647")},
        {"TooSmallIsLowestAndFails", "3 1 -2147483649 5", dialogue(3, "0")},
        {"CountTooSmallIsLowest", "-99999999999 5", dialogue(0, "0")},

        // Input that ends early: later reads take nothing
        {"EmptyInput", "", dialogue(0, "0")},
        {"OnlyWhitespace", " \n\t ", dialogue(0, "0")},
        {"EndsRightAfterCount", "3", dialogue(3, "0")},
        {"EndsAfterCountAndSpace", "3 \n", dialogue(3, "0")},
        {"EndsAfterTwoValues", "3 1 2", dialogue(3, "1")},
        {"EndedInputRepeatsLastValue", "4 5 7", dialogue(4, "13")},
        {"WhitespaceAfterLastValue", "4 5 7\n", dialogue(4, "13")},
        {"EndsAfterNegative", "5 4 -3", dialogue(5, "0")},

        // Running figure beyond 32 bits
        {"SumOfTwoLimits", "2 2147483647 2147483647", dialogue(2, "4294967294")},
        {"LongRunOfLimits", "5 2147483647 2147483647 2147483647 2147483647 2147483647", dialogue(5, "6442450941")},
        {"LimitRepeatedAfterEnd", "6 2147483647", dialogue(6, "8589934588")},

        // Layout of the input
        {"OneValueALine", "3\n4\n5\n6\n", dialogue(3, "5")},
        {"CrLfLines", "3\r\n4\r\n5\r\n6\r\n", dialogue(3, "5")},
        {"MixedWhitespace", "\t 3\v4\f\f5\r\r\n 6 ", dialogue(3, "5")},
        {"SeveralToALineAndSplit", "5 1 2\n3\n\n4 5", dialogue(5, "11")},
        {"MoreValuesThanCount", "2 1 2 3 4 5", dialogue(2, "3")},

        // Tokens longer than any buffer
        {"MillionLeadingZeros", "1 " + std::string(1000000, '0') + "7", dialogue(1, "7")},
        {"MillionDigits", "2 " + std::string(1000000, '1') + " 5", dialogue(2, "4294967294")},
        {"MillionDigitsNegative", "2 3 -" + std::string(1000000, '9'), dialogue(2, "0")},
        {"MillionSpaces", "2" + std::string(1000000, ' ') + "3" + std::string(1000000, '\n') + "4", dialogue(2, "7")},
    };
    return table;
}

} // namespace cases
