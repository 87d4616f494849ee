// Standard streams that are missing, unusable, full or gone: how the program ends.
#include "cases.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

constexpr const char* write_error_prefix = "media: eroare la scriere: ";

TEST(Output, FullDeviceIsAFailure)
{
    program::Streams streams;
    streams.out = program::Streams::Kind::path;
    streams.out_path = "/dev/full";
    const program::Outcome outcome = program::run("5 1 2 3 4 5", streams);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string(write_error_prefix) + std::strerror(ENOSPC) + "\n");
}

TEST(Output, FullDeviceWithTheLargestCountEndsAtOnce)
{
    program::Streams streams;
    streams.out = program::Streams::Kind::path;
    streams.out_path = "/dev/full";
    const program::Outcome outcome = program::run("2147483647 1 2 3 4", streams);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string(write_error_prefix) + std::strerror(ENOSPC) + "\n");
}

TEST(Output, ClosedIsAFailure)
{
    program::Streams streams;
    streams.out = program::Streams::Kind::closed;
    const program::Outcome outcome = program::run("1 7", streams);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string(write_error_prefix) + std::strerror(EBADF) + "\n");
}

// A reader that goes away early ends the program as it ends any filter, however much is left to write.
TEST(Output, ReaderGoneEndsTheProgram)
{
    program::Streams streams;
    streams.read_at_most = 7;
    const program::Outcome outcome = program::run("2147483647 1", streams);
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
}

// Standard input that cannot give anything is the end of input; the dialogue is the usual one.
TEST(Input, UnusableIsTheEnd)
{
    struct Way {
        const char* name;
        program::Streams::Kind kind;
        const char* path;
    };
    const Way ways[] = {
        {"closed", program::Streams::Kind::closed, ""},
        {"a directory", program::Streams::Kind::path, "/"},
        {"/dev/null", program::Streams::Kind::path, "/dev/null"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        program::Streams streams;
        streams.in = way.kind;
        streams.in_path = way.path;
        const program::Outcome outcome = program::run("", streams);
        EXPECT_EQ(outcome.out, cases::dialogue(0, "0"));
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
    }
}

} // namespace
