// A person's side of a dialogue with a running program: answers given only once their prompts show.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace conversation {

// One side of the conversation: what the program writes arrives on `from`, answers go to `to`.
struct Conversation {
    int from = -1;
    int to = -1;
    pid_t pid = -1;
    std::string seen;
    std::size_t expected = 0; // how much of `seen` the test has expected so far
    // When not empty, all the program must write: nothing is taken past its first byte that differs from
    // this or lies beyond it.
    std::string whole;
    // However much is expected, no more than this is taken: a wrong program cannot fill the test's memory.
    std::size_t most = std::size_t{1} << 20;
    bool wrong = false; // the output went otherwise than `whole` says, or past `most`

    // Beyond `whole`, how much more is taken, so that a failure shows what came.
    static constexpr std::size_t margin = 64;

    // Waits at most `span` for output and takes what has arrived: how many bytes, 0 when nothing came in
    // time, -1 once the program has gone (a pseudo-terminal then says EIO) or its output has gone wrong.
    int take(std::chrono::milliseconds span)
    {
        const std::size_t cap = whole.empty() ? most : std::min(most, whole.size() + margin);
        if (wrong || seen.size() >= cap) {
            wrong = true;
            return -1;
        }
        pollfd fd{from, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(span.count())) <= 0) {
            return 0;
        }
        char buffer[4096];
        const ssize_t got = ::read(from, buffer, std::min(sizeof buffer, cap - seen.size()));
        if (got <= 0) {
            return -1;
        }
        const std::size_t before = seen.size();
        seen.append(buffer, static_cast<std::size_t>(got));
        if (!whole.empty() &&
            (seen.size() > whole.size() || whole.compare(before, seen.size() - before, seen, before) != 0)) {
            wrong = true;
            return -1;
        }
        return static_cast<int>(got);
    }

    // Reads until the next thing the program writes, after what was expected so far, is exactly `text`.
    bool expect_next(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10))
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
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Reads what is left, then the exit status; -1 when a signal ended the program, or when it was still
    // running `limit` after its output stopped and had to be ended, or at once when its output went wrong.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        while (take(limit) > 0) {
        }
        const auto deadline = wrong ? std::chrono::steady_clock::now() : std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (ended < 0 && errno != EINTR) {
                return -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

// How the pseudo-terminal is set before the program starts. The person's typing is never echoed back into
// what the test compares.
struct Terminal {
    // Its file description in non-blocking mode, as a parent may hand it over.
    bool nonblocking = false;
    // Enter arrives as the carriage return the key sends, untranslated, as a program that reads the
    // terminal raw takes it; the terminal's own line discipline would make it a line feed until the
    // program has set the terminal its way.
    bool raw_enter = false;
};

// `command` started at a new pseudo-terminal, as its standard input, output and error.
inline Conversation at_terminal(const std::vector<std::string>& command, Terminal terminal = {})
{
    std::vector<char*> argv(command.size() + 1, nullptr);
    std::transform(command.begin(), command.end(), argv.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    Conversation c;
    int master = -1;
    c.pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (c.pid == 0) {
        termios modes{};
        ::tcgetattr(0, &modes);
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (terminal.raw_enter) {
            modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        }
        ::tcsetattr(0, TCSANOW, &modes);
        if (terminal.nonblocking) {
            ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    c.from = master;
    c.to = master;
    return c;
}

} // namespace conversation
