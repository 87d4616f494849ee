// Side-by-side timing: this program, the straightforward iostream dialogue, `cat`, `wc -w` and `head -c`,
// run in turn round after round on the same generated inputs; medians, the ratios that matter (each the
// median of the ratios within a round, so that a machine busy for a while weighs on both sides; the
// baseline's, which runs fewer rounds, of medians), peak memory, and the scanning kernel the program chooses.
//
//   compare --program PATH --baseline PATH --peak-memory PATH [--scan-report PATH] [--unhardened PATH]
//           [--values N] [--rounds R] [--baseline-rounds R] [--dir DIR]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string program;
    std::string baseline;
    std::string peak_memory;
    std::string scan_report;
    std::string unhardened;
    std::string dir = "/tmp/media-bench";
    std::uint64_t values = 10'000'000;
    int rounds = 5;
    int baseline_rounds = 3;
};

// A fixed-seed generator, so every run measures the same bytes.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = state += 0x9e3779b97f4a7c15;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
};

// The count, then values about 5 % negative, 2 % zero and the rest from 1 to 10^6, one a line.
void write_values(const std::string& path, std::uint64_t count)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(2);
    }
    SplitMix64 random{20261220};
    bool written = std::fprintf(file, "%llu\n", static_cast<unsigned long long>(count)) > 0;
    for (std::uint64_t i = 0; i < count && written; ++i) {
        const std::uint64_t kind = random.next() % 100;
        const auto magnitude = static_cast<long long>(random.next() % 1'000'000 + 1);
        const long long value = kind < 5 ? -magnitude : kind < 7 ? 0 : magnitude;
        written = std::fprintf(file, "%lld\n", value) > 0;
    }
    if (std::fclose(file) != 0 || !written) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

void write_text(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

struct Command {
    std::string name;
    std::vector<std::string> argv;
    std::string input; // a file, fed through a pipe by `cat` when `piped`
    bool piped;
    int rounds;
    std::vector<double> seconds;
    long peak_kib = 0;
};

pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd, int close_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (close_fd >= 0) {
        posix_spawn_file_actions_addclose(&actions, close_fd);
    }
    std::vector<char*> args(argv.size() + 1, nullptr);
    std::transform(argv.begin(), argv.end(), args.begin(),
                   [](const std::string& a) { return const_cast<char*>(a.c_str()); });
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        static_cast<void>(std::fprintf(stderr, "cannot start %s\n", args[0]));
        std::exit(2);
    }
    static_cast<void>(posix_spawn_file_actions_destroy(&actions));
    return pid;
}

long read_number(const std::string& path)
{
    char text[32] = {};
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        static_cast<void>(std::fread(text, 1, sizeof text - 1, file));
        static_cast<void>(std::fclose(file));
    }
    return std::strtol(text, nullptr, 10);
}

// One run: wall time from start to the end of every process, and the measured command's peak memory, taken
// by the small launcher so that this process's own size does not count.
void run_once(Command& c, const Options& o)
{
    const std::string report = o.dir + "/peak.txt";
    std::vector<std::string> argv = {o.peak_memory, report};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const auto start = std::chrono::steady_clock::now();
    pid_t feeder = -1;
    pid_t measured = -1;
    if (c.piped) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) {
            std::exit(2);
        }
        const int devnull_in = ::open("/dev/null", O_RDONLY);
        feeder = spawn({"cat", c.input}, devnull_in, pipe_fds[1], pipe_fds[0]);
        measured = spawn(argv, pipe_fds[0], null_fd, pipe_fds[1]);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::close(devnull_in);
    } else {
        const int in_fd = ::open(c.input.c_str(), O_RDONLY);
        measured = spawn(argv, in_fd, null_fd, -1);
        ::close(in_fd);
    }
    while (::waitpid(measured, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (feeder > 0) {
        while (::waitpid(feeder, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    ::close(null_fd);
    c.seconds.push_back(std::chrono::duration<double>(stop - start).count());
    c.peak_kib = std::max(c.peak_kib, read_number(report));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--program") {
            o.program = value;
        } else if (key == "--baseline") {
            o.baseline = value;
        } else if (key == "--peak-memory") {
            o.peak_memory = value;
        } else if (key == "--scan-report") {
            o.scan_report = value;
        } else if (key == "--unhardened") {
            o.unhardened = value;
        } else if (key == "--dir") {
            o.dir = value;
        } else if (key == "--values") {
            o.values = std::strtoull(value, nullptr, 10);
        } else if (key == "--rounds") {
            o.rounds = static_cast<int>(std::strtol(value, nullptr, 10));
        } else if (key == "--baseline-rounds") {
            o.baseline_rounds = static_cast<int>(std::strtol(value, nullptr, 10));
        }
    }
    if (o.program.empty() || o.baseline.empty() || o.peak_memory.empty() || o.rounds < 1 || o.baseline_rounds < 1) {
        static_cast<void>(std::fprintf(stderr, "usage: compare --program PATH --baseline PATH --peak-memory PATH "
                                               "[--scan-report PATH] [--unhardened PATH] [--values N] [--rounds R] "
                                               "[--baseline-rounds R] [--dir DIR]\n"));
        std::exit(2);
    }
    return o;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// The median over rounds of a's time over b's in the same round.
double ratio(const Command& a, const Command& b)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < a.seconds.size() && i < b.seconds.size(); ++i) {
        r.push_back(a.seconds[i] / b.seconds[i]);
    }
    return median(r);
}

// The first line the helper prints: the name of the kernel the program's own code chooses here.
std::string kernel_name(const std::string& scan_report)
{
    if (scan_report.empty()) {
        return "not asked (no --scan-report)";
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        std::exit(2);
    }
    const int devnull_in = ::open("/dev/null", O_RDONLY);
    const pid_t pid = spawn({scan_report}, devnull_in, pipe_fds[1], pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(devnull_in);
    std::string name;
    char buffer[64];
    for (ssize_t got = 0; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR);) {
        if (got > 0) {
            name.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(pipe_fds[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    name.resize(std::min(name.find('\n'), name.size()));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name.empty() ? "unknown (" + scan_report + " did not say)" : name;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    ::mkdir(o.dir.c_str(), 0700);
    const std::string values = o.dir + "/values.txt";
    const std::string small = o.dir + "/small.txt";
    const std::string token = o.dir + "/token.txt";
    const std::string largest = o.dir + "/largest-count.txt";
    const std::string largest_zero = o.dir + "/largest-count-0.txt";
    write_values(values, o.values);
    write_text(small, "3 4 5 6");
    write_text(token, "1 " + std::string(3'000'000, '7'));
    write_text(largest, "2147483647");
    write_text(largest_zero, "2147483647 0");
    // What the largest count writes: "n=", a prompt an iteration, the result line; the same either way.
    const std::uint64_t largest_bytes = 2 + 3 * std::uint64_t{2147483647} + std::strlen("Media aritmetica=0");

    setenv("LC_ALL", "C.UTF-8", 1);
    enum Row : std::size_t {
        piped,
        cat_cat,
        from_file,
        cat_file,
        wc_file,
        baseline,
        count,
        count_zero,
        head,
        three,
        three_mb,
        unhardened,
    };
    std::vector<Command> commands = {
        {"media, values piped", {o.program}, values, true, o.rounds, {}, 0},
        {"cat | cat", {"cat"}, values, true, o.rounds, {}, 0},
        {"media < values", {o.program}, values, false, o.rounds, {}, 0},
        {"cat values", {"cat", values}, small, false, o.rounds, {}, 0},
        {"wc -w < values", {"wc", "-w"}, values, false, o.rounds, {}, 0},
        {"baseline < values", {o.baseline}, values, false, o.baseline_rounds, {}, 0},
        {"media, largest count", {o.program}, largest, false, o.rounds, {}, 0},
        {"largest count, ended by 0", {o.program}, largest_zero, false, o.rounds, {}, 0},
        {"head -c, same bytes",
         {"head", "-c", std::to_string(largest_bytes), "/dev/zero"},
         small,
         false,
         o.rounds,
         {},
         0},
        {"media, 3 values", {o.program}, small, false, o.rounds, {}, 0},
        {"media, 3 MB token", {o.program}, token, false, o.rounds, {}, 0},
    };
    if (!o.unhardened.empty()) {
        commands.push_back({"unhardened, values piped", {o.unhardened}, values, true, o.rounds, {}, 0});
    }
    const int most_rounds = std::max(o.rounds, o.baseline_rounds);
    for (int round = 0; round < most_rounds; ++round) {
        for (Command& c : commands) {
            if (round < c.rounds) {
                run_once(c, o);
            }
        }
    }

    struct stat values_status {};
    ::stat(values.c_str(), &values_status);
    std::printf("%llu values, %lld bytes (%s); %d rounds interleaved (baseline %d)\n",
                static_cast<unsigned long long>(o.values), static_cast<long long>(values_status.st_size),
                values.c_str(), o.rounds, o.baseline_rounds);
    std::printf("scanning kernel chosen here: %s\n\n", kernel_name(o.scan_report).c_str());
    std::printf("%-27s %12s %14s\n", "command", "median s", "peak KiB");
    for (const Command& c : commands) {
        std::printf("%-27s %12.4f %14ld\n", c.name.c_str(), median(c.seconds), c.peak_kib);
    }
    const auto& c = commands;
    const double pipe_ratio = ratio(c[piped], c[cat_cat]);
    const double file_ratio = ratio(c[from_file], c[cat_file]);
    const double wc_ratio = ratio(c[from_file], c[wc_file]);
    // The baseline runs fewer rounds than the rest: its medians, not its rounds, are set side by side.
    const double baseline_ratio = median(c[baseline].seconds) / median(c[from_file].seconds);
    const double count_ratio = ratio(c[count], c[head]);
    const double count_zero_ratio = ratio(c[count_zero], c[head]);
    const long values_growth = c[piped].peak_kib - c[three].peak_kib;
    const long token_growth = c[three_mb].peak_kib - c[three].peak_kib;
    std::printf("\n");
    std::printf("piped / cat | cat             %8.3f   target <= 1.5   %s\n", pipe_ratio, verdict(pipe_ratio <= 1.5));
    std::printf("from the file / cat           %8.3f   target <= 5     %s\n", file_ratio, verdict(file_ratio <= 5));
    std::printf("from the file / wc -w         %8.3f   target <= 0.2   %s\n", wc_ratio, verdict(wc_ratio <= 0.2));
    std::printf("baseline / media, from file   %8.1f   target >= 80    %s\n", baseline_ratio,
                verdict(baseline_ratio >= 80));
    std::printf("largest count / head -c       %8.3f   target <= 1     %s\n", count_ratio, verdict(count_ratio <= 1));
    std::printf("largest count, 0 / head -c    %8.3f   target <= 1     %s\n", count_zero_ratio,
                verdict(count_zero_ratio <= 1));
    std::printf("peak memory, values - 3       %8ld KiB  target <= 512 %s\n", values_growth,
                verdict(values_growth <= 512));
    std::printf("peak memory, token - 3        %8ld KiB  target <= 512 %s\n", token_growth,
                verdict(token_growth <= 512));
    if (!o.unhardened.empty()) {
        std::printf("hardened / unhardened, piped  %8.3f\n", ratio(c[piped], c[unhardened]));
    }
    return 0;
}
