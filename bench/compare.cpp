// Side-by-side timing: this program, the straightforward iostream dialogue, `cat`, `wc -w` and `head -c`,
// run in turn round after round on the same generated inputs; medians, the ratios that matter (each the
// median of the ratios within a round, so that a machine busy for a while weighs on both sides; the
// baseline's, which runs fewer rounds, of medians), peak memory, and the scanning kernel the program chooses.
// A target missed by a factor of 3 or more is a gross loss, and the benchmark then exits with 1; a lesser
// miss is a figure to look at, as noise can make one.
//
//   compare --program PATH --baseline PATH --peak-memory PATH [--scan-report PATH] [--unhardened PATH]
//           [--beside NAME=PATH] [--values N] [--rounds R] [--baseline-rounds R] [--dir DIR]
//   compare --guard --program PATH --peak-memory PATH [--rounds R] [--dir DIR]
//
// --guard runs only the rows that show a gross loss cheaply: the largest count, with and without a final 0,
// against head -c writing the same bytes. Losing the step that does the iterations left at once makes them
// many times slower.
//
// --beside times another build of the program, NAME, in the same rounds, piped and from the file: the way to
// show that a change to the code costs no speed, by its build before the change.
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
    std::string beside_name; // another build of the program, timed beside it
    std::string beside;
    std::string dir = "/tmp/media-bench";
    std::uint64_t values = 10'000'000;
    int rounds = 5;
    int baseline_rounds = 3;
    bool guard = false;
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
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--guard") {
            o.guard = true;
            continue;
        }
        if (i + 1 == argc) {
            break;
        }
        const char* value = argv[++i];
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
        } else if (key == "--beside") {
            const std::string named = value;
            const std::size_t equals = named.find('=');
            o.beside_name = named.substr(0, equals);
            o.beside = equals == std::string::npos ? "" : named.substr(equals + 1);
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
    if (o.program.empty() || (o.baseline.empty() && !o.guard) || o.peak_memory.empty() || o.rounds < 1 ||
        o.baseline_rounds < 1) {
        static_cast<void>(std::fprintf(stderr,
                                       "usage: compare --program PATH --baseline PATH --peak-memory PATH "
                                       "[--scan-report PATH] [--unhardened PATH] [--beside NAME=PATH] [--values N] "
                                       "[--rounds R] "
                                       "[--baseline-rounds R] [--dir DIR]\n"
                                       "       compare --guard --program PATH --peak-memory PATH [--rounds R] "
                                       "[--dir DIR]\n"));
        std::exit(2);
    }
    return o;
}

// Below this, starting the program weighs as much as the work it does, and a ratio of its time says little:
// it is shown, not judged. A gross loss in the work makes the program's time longer than this.
constexpr double shortest_judged_seconds = 0.05;

// A figure against its target: at most or at least `target`.
struct Target {
    const char* name;
    const char* format; // printf format of the figure and the unit after it
    double value;
    double target;
    bool at_most;
    bool judged; // false where the program's time behind it is too short to mean anything

    [[nodiscard]] bool met() const { return at_most ? value <= target : value >= target; }
    // Missed by a factor of 3 or more.
    [[nodiscard]] bool grossly_missed() const { return at_most ? value >= 3 * target : value * 3 <= target; }
};

// Prints the row; whether it is a gross loss that counts.
bool print_target(const Target& t)
{
    std::printf("%-30s", t.name);
    std::printf(t.format, t.value);
    std::printf("target %s %-5g %s", t.at_most ? "<=" : ">=", t.target, t.met() ? "met" : "NOT met");
    const bool loss = t.judged && t.grossly_missed();
    if (loss) {
        std::printf(", missed by 3 times or more: a gross loss");
    } else if (!t.judged && !t.met()) {
        std::printf(" (times too short to judge)");
    }
    std::printf("\n");
    return loss;
}

// Whether the program's time in a ratio is long enough for the ratio to be judged.
bool judged(const std::vector<double>& program_seconds)
{
    return median(program_seconds) >= shortest_judged_seconds;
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
    if (!o.guard) {
        write_values(values, o.values);
    }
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
        beside_piped,
        beside_from_file,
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
    // Each optional row has its place, run or not, so that the rows' names above index them.
    commands.push_back(
        {"unhardened, values piped", {o.unhardened}, values, true, o.unhardened.empty() ? 0 : o.rounds, {}, 0});
    const int beside_rounds = o.beside.empty() ? 0 : o.rounds;
    commands.push_back({o.beside_name + ", values piped", {o.beside}, values, true, beside_rounds, {}, 0});
    commands.push_back({o.beside_name + " < values", {o.beside}, values, false, beside_rounds, {}, 0});
    if (o.guard) {
        for (std::size_t row = 0; row < commands.size(); ++row) {
            if (row != count && row != count_zero && row != head) {
                commands[row].rounds = 0;
            }
        }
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
    if (o.guard) {
        std::printf("the rows that show a gross loss cheaply; %d rounds interleaved\n", o.rounds);
    } else {
        std::printf("%llu values, %lld bytes (%s); %d rounds interleaved (baseline %d)\n",
                    static_cast<unsigned long long>(o.values), static_cast<long long>(values_status.st_size),
                    values.c_str(), o.rounds, o.baseline_rounds);
        std::printf("scanning kernel chosen here: %s\n", kernel_name(o.scan_report).c_str());
    }
    std::printf("\n%-27s %12s %14s\n", "command", "median s", "peak KiB");
    for (const Command& c : commands) {
        if (c.rounds != 0) {
            std::printf("%-27s %12.4f %14ld\n", c.name.c_str(), median(c.seconds), c.peak_kib);
        }
    }
    const auto& c = commands;
    const auto ratio_target = [&](const char* name, Row a, Row b, double target) {
        return Target{name, "%8.3f   ", ratio(c[a], c[b]), target, true, judged(c[a].seconds)};
    };
    std::vector<Target> targets;
    if (!o.guard) {
        targets.push_back(ratio_target("piped / cat | cat", piped, cat_cat, 1.5));
        targets.push_back(ratio_target("from the file / cat", from_file, cat_file, 5));
        targets.push_back(ratio_target("from the file / wc -w", from_file, wc_file, 0.2));
        // The baseline runs fewer rounds than the rest: its medians, not its rounds, are set side by side.
        targets.push_back({"baseline / media, from file", "%8.1f   ",
                           median(c[baseline].seconds) / median(c[from_file].seconds), 80, false,
                           judged(c[from_file].seconds)});
    }
    targets.push_back(ratio_target("largest count / head -c", count, head, 1));
    targets.push_back(ratio_target("largest count, 0 / head -c", count_zero, head, 1));
    if (!o.guard) {
        targets.push_back({"peak memory, values - 3", "%8.0f KiB  ",
                           static_cast<double>(c[piped].peak_kib - c[three].peak_kib), 512, true, true});
        targets.push_back({"peak memory, token - 3", "%8.0f KiB  ",
                           static_cast<double>(c[three_mb].peak_kib - c[three].peak_kib), 512, true, true});
    }
    std::printf("\n");
    bool loss = false;
    for (const Target& t : targets) {
        loss = print_target(t) || loss;
    }
    if (!o.unhardened.empty() && !o.guard) {
        std::printf("hardened / unhardened, piped  %8.3f\n", ratio(c[piped], c[unhardened]));
    }
    if (!o.beside.empty() && !o.guard) {
        const std::string piped_name = "media / " + o.beside_name + ", piped";
        const std::string file_name = "media / " + o.beside_name + ", from the file";
        std::printf("%-30s%8.3f\n", piped_name.c_str(), ratio(c[piped], c[beside_piped]));
        std::printf("%-30s%8.3f\n", file_name.c_str(), ratio(c[from_file], c[beside_from_file]));
    }
    return loss ? 1 : 0;
}
