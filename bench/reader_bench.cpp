// The reading layer alone, over bytes in memory: values a second, with no system call in the way.
#include "console.hpp"
#include "tests/memory_io.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Discards what it is given: keeping the prompts would measure the string's growth, not the reading.
class NullSink final : public console::Sink {
public:
    int write(const char* /*data*/, std::size_t /*size*/) override { return 0; }
};

std::string values_text(std::int64_t count, std::uint32_t digits)
{
    std::string text;
    std::uint32_t x = 12345;
    for (std::int64_t i = 0; i < count; ++i) {
        x = x * 1664525 + 1013904223;
        std::uint32_t limit = 1;
        for (std::uint32_t d = 0; d < digits; ++d) {
            limit *= 10;
        }
        text += std::to_string(x % limit);
        text += '\n';
    }
    return text;
}

void ReadValues(benchmark::State& state)
{
    const std::int64_t count = 1'000'000;
    const std::string text = values_text(count, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable only counts
        memory_io::Source in(text);
        NullSink out;
        console::Buffers buffers;
        console::Console con(in, out, out, buffers);
        std::int64_t total = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            std::int32_t v = 0;
            con.write("nr=");
            con.read(v);
            total += v;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ReadValues)->Arg(1)->Arg(6)->Arg(9);

} // namespace
