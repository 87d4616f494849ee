// peak_memory REPORT COMMAND [ARGUMENT...]: runs COMMAND with this process's standard streams, writes its
// peak resident memory in KiB to the file REPORT, and ends as COMMAND ended.
//
// A process keeps the peak of the memory it had before it started the command (Linux counts it across
// exec), so a large test or benchmark cannot measure a small program it starts itself: it starts this small
// one, whose copy by fork holds next to nothing.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        static_cast<void>(std::fputs("usage: peak_memory REPORT COMMAND [ARGUMENT...]\n", stderr));
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 2;
        }
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    if (WIFSIGNALED(status)) {
        static_cast<void>(std::signal(WTERMSIG(status), SIG_DFL));
        static_cast<void>(std::raise(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
