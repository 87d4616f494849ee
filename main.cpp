// media: asks for a count and that many integers, and writes the figure of the run of positive values with
// which the input ends: the run's sum, its first three values replaced by their truncated mean.

#include "console.hpp"
#include "platform.hpp"

#include <cstdint>

int main()
{
    platform::DescriptorSource in(platform::standard_input);
    platform::DescriptorSink out(platform::standard_output);
    platform::DescriptorSink err(platform::standard_error);
    console::Buffers buffers;
    console::Console con(in, out, err, buffers);

    // A read that takes nothing leaves its variable alone, so these are what a dialogue whose input ends
    // early works on.
    std::int32_t n = 0;
    std::int32_t nr = 0;
    std::int32_t k = 0;
    // Wide enough for any input: at most 2^31 values, each below 2^31.
    std::int64_t suma = 0;

    con.write("n=");
    con.read(n);
    // Wider than n, so that counting to the largest n cannot overflow.
    for (std::int64_t i = 1; i <= n; ++i) {
        con.write("nr=");
        con.read(nr);
        if (nr > 0) {
            ++k;
            suma += nr;
        } else {
            k = 0;
            suma = 0;
        }
        if (k == 3) {
            suma /= 3;
        }
        // Once nothing more can be read, every iteration left works on this same nr. From a run's third
        // value on, each adds nr without another division; after 0 or a negative value, each leaves k and
        // suma at 0. So the rest is done in one step, its prompts written in blocks.
        if (!con.good() && (nr <= 0 || k >= 3)) {
            const std::int64_t left = n - i;
            con.write_repeated("nr=", static_cast<std::uint64_t>(left));
            if (nr > 0) {
                suma += left * nr;
            }
            break;
        }
    }
    con.write("Media aritmetica=");
    con.write(suma);
    return con.finish();
}
