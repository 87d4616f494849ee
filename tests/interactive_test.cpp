// A person's dialogue: each answer is given only once its prompt is on the screen. At a real terminal (a
// pseudo-terminal) and over pipes.
#include "cases.hpp"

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

// One side of the conversation: what the program writes arrives on `from`, answers go to `to`.
struct Conversation {
    int from = -1;
    int to = -1;
    pid_t pid = -1;
    std::string seen;
    std::size_t expected = 0; // how much of `seen` the test has expected so far

    // Waits at most `span` for output and takes what has arrived: how many bytes, 0 when nothing came in
    // time, -1 once the program has gone (a pseudo-terminal then says EIO).
    int take(std::chrono::milliseconds span)
    {
        pollfd fd{from, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(span.count())) <= 0) {
            return 0;
        }
        char buffer[4096];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0) {
            return -1;
        }
        seen.append(buffer, static_cast<std::size_t>(got));
        return static_cast<int>(got);
    }

    // Reads until the next thing the program writes, after what was expected so far, is exactly `text`.
    bool expect_next(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (seen.size() < expected + text.size()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) {
                return false;
            }
            if (take(left) < 0) {
                return false;
            }
        }
        const bool same = seen.compare(expected, text.size(), text) == 0;
        expected += text.size();
        return same;
    }

    // Nothing more arrives for a while: the program is waiting for its answer.
    bool quiet_for(std::chrono::milliseconds span)
    {
        pollfd fd{from, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(span.count())) == 0;
    }

    void say(const std::string& text) const
    {
        ASSERT_EQ(::write(to, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    void interrupt(int times) const
    {
        for (int i = 0; i < times; ++i) {
            ::kill(pid, SIGUSR1);
            std::this_thread::sleep_for(20ms);
        }
    }

    // Reads what is left, then the exit status.
    int finish()
    {
        while (take(10s) > 0) {
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

Conversation at_terminal(const char* program = MEDIA_PROGRAM)
{
    Conversation c;
    int master = -1;
    c.pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (c.pid == 0) {
        // The person's typing is not echoed back into what the test compares.
        termios modes{};
        ::tcgetattr(0, &modes);
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSANOW, &modes);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    c.from = master;
    c.to = master;
    return c;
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
