// Standard streams that are missing, unusable, full or gone: how the program ends.
#include "cases.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

// Output that does not get out is a failure: exit status 1 and one line on standard error saying why. With
// the largest count the program ends at once rather than go on with prompts nobody can see.
TEST(Output, UnwritableIsAFailure)
{
    struct Way {
        const char* name;
        const char* input;
        program::Streams::Kind kind;
        const char* path;
        int error;
    };
    const Way ways[] = {
        {"a full device", "5 1 2 3 4 5", program::Streams::Kind::path, "/dev/full", ENOSPC},
        {"a full device, largest count", "2147483647 1 2 3 4", program::Streams::Kind::path, "/dev/full", ENOSPC},
        {"closed", "1 7", program::Streams::Kind::closed, "", EBADF},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        program::Streams streams;
        streams.out = way.kind;
        streams.out_path = way.path;
        const program::Outcome outcome = program::run(way.input, streams);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, std::string("media: eroare la scriere: ") + std::strerror(way.error) + "\n");
    }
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
