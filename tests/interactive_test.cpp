// A person's dialogue: each answer is given only once its prompt is on the screen. At a real terminal (a
// pseudo-terminal) and over pipes.
#include "cases.hpp"
#include "conversation.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

using conversation::Conversation;

Conversation at_terminal()
{
    return conversation::at_terminal({MEDIA_PROGRAM});
}

Conversation over_pipes(const char* program = MEDIA_PROGRAM)
{
    // A program that has gone makes a failed check, not the end of the test.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    int to_program[2];
    int from_program[2];
    Conversation c;
    if (::pipe(to_program) != 0 || ::pipe(from_program) != 0) {
        return c;
    }
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(to_program[0], 0);
        ::dup2(from_program[1], 1);
        for (const int fd : {to_program[0], to_program[1], from_program[0], from_program[1]}) {
            ::close(fd);
        }
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_program[0]);
    ::close(from_program[1]);
    c.from = from_program[0];
    c.to = to_program[1];
    return c;
}

void end_input(Conversation& c, bool terminal)
{
    if (terminal) {
        c.say("\x04"); // the end-of-input key, at the start of a line
    } else {
        ::close(c.to);
        c.to = -1;
    }
}

class Interactive : public testing::TestWithParam<bool> {
protected:
    static Conversation start() { return GetParam() ? at_terminal() : over_pipes(); }
};

TEST_P(Interactive, EachPromptShownBeforeItsAnswer)
{
    Conversation c = start();
    c.whole = cases::dialogue(3, "5");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.expect_next("n=")) << c.seen;
    EXPECT_TRUE(c.quiet_for(100ms));
    c.say("3\n");
    for (const char* answer : {"4\n", "5\n", "6\n"}) {
        ASSERT_TRUE(c.expect_next("nr=")) << c.seen;
        EXPECT_TRUE(c.quiet_for(50ms)) << c.seen;
        c.say(answer);
    }
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.seen, cases::dialogue(3, "5"));
}

// Several answers on one line: the prompts they answer go out at once, then the program waits again.
TEST_P(Interactive, SeveralAnswersOnOneLine)
{
    Conversation c = start();
    c.whole = cases::dialogue(4, "6");
    ASSERT_TRUE(c.expect_next("n="));
    c.say("4 1 2\n");
    ASSERT_TRUE(c.expect_next("nr=nr=nr=")) << c.seen;
    EXPECT_TRUE(c.quiet_for(100ms)) << c.seen;
    c.say("3 4\n");
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.seen, cases::dialogue(4, "6"));
}

// The input ended by the person: the iterations left work on the last value.
TEST_P(Interactive, EndOfInputTyped)
{
    Conversation c = start();
    c.whole = cases::dialogue(3, "5");
    ASSERT_TRUE(c.expect_next("n="));
    c.say("3\n");
    ASSERT_TRUE(c.expect_next("nr="));
    c.say("5\n");
    ASSERT_TRUE(c.expect_next("nr="));
    end_input(c, GetParam());
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.seen, cases::dialogue(3, "5"));
}

// A signal that interrupts the program while it waits for input, or for room to write, changes nothing:
// the call is made again, and a short write goes on where it stopped. The program here is a build with a
// handler that does not restart calls.
TEST(Interrupted, WaitingForInput)
{
    Conversation c = over_pipes(MEDIA_INTERRUPTIBLE);
    c.whole = cases::dialogue(2, "11");
    ASSERT_TRUE(c.expect_next("n="));
    ASSERT_TRUE(c.quiet_for(50ms));
    c.interrupt(3);
    c.say("2\n");
    ASSERT_TRUE(c.expect_next("nr="));
    c.interrupt(3);
    c.say("5\n");
    ASSERT_TRUE(c.expect_next("nr="));
    c.interrupt(2);
    c.say("6\n");
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.seen, cases::dialogue(2, "11"));
}

// Interrupted while waiting, then the end of input: the end is taken as such, not as one more interruption
// to wait through again. The program is stopped if it does not end, so that a failure cannot hang the test.
TEST(Interrupted, WaitingForInputThatThenEnds)
{
    Conversation c = over_pipes(MEDIA_INTERRUPTIBLE);
    c.whole = cases::dialogue(2, "0");
    ASSERT_TRUE(c.expect_next("n="));
    c.say("2\n");
    ASSERT_TRUE(c.expect_next("nr="));
    ASSERT_TRUE(c.quiet_for(50ms));
    c.interrupt(3);
    ::close(c.to);
    c.to = -1;
    const bool ended = c.expect_next("nr=Media aritmetica=0");
    if (!ended) {
        ::kill(c.pid, SIGKILL);
    }
    EXPECT_TRUE(ended) << c.seen;
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.seen, cases::dialogue(2, "0"));
}

TEST(Interrupted, WaitingForRoomToWrite)
{
    Conversation c = over_pipes(MEDIA_INTERRUPTIBLE);
    c.whole = cases::dialogue(200000, "199998");
    c.say("200000 1");
    ::close(c.to);
    ASSERT_TRUE(c.expect_next("n=")); // the handler is in place before the first signal
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(30ms); // the pipe fills and the program waits in its write
        c.interrupt(2);
        c.take(10ms);
    }
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.seen, cases::dialogue(200000, "199998"));
}

INSTANTIATE_TEST_SUITE_P(Console, Interactive, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Terminal" : "Pipes"; });

} // namespace
