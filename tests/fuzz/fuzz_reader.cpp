// The reader against the standard library's formatted extraction of an int32_t, read after read: the same
// values, and the input failed or ended at the same moment. The first byte chooses how the rest is cut into pieces.
#include "console.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

class PiecewiseSource final : public console::Source {
public:
    PiecewiseSource(const std::uint8_t* data, std::size_t size, std::uint8_t pattern)
        : data_(data), size_(size), pattern_(pattern)
    {
    }

    std::size_t read(char* buffer, std::size_t room) override
    {
        // Piece lengths from 1 to 16, cycling through the bits of the pattern; 0 means all there is.
        const std::size_t piece = pattern_ == 0 ? size_ : 1 + ((pattern_ >> (calls_++ % 5)) & 15);
        const std::size_t n = std::min({piece, room, size_ - sent_});
        std::memcpy(buffer, data_ + sent_, n);
        sent_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint8_t pattern_;
    std::size_t sent_ = 0;
    unsigned calls_ = 0;
};

class DiscardingSink final : public console::Sink {
public:
    int write(const char* /*data*/, std::size_t /*size*/) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint8_t pattern = data[0];
    ++data;
    --size;
    PiecewiseSource source(data, size, pattern);
    DiscardingSink sink;
    console::Console con(source, sink, sink);
    std::istringstream oracle(std::string(reinterpret_cast<const char*>(data), size));

    std::int32_t ours = 12345;
    std::int32_t theirs = 12345;
    for (int read = 0; read < 300; ++read) {
        con.read(ours);
        oracle >> theirs;
        if (ours != theirs || con.good() != oracle.good()) {
            std::abort();
        }
        if (oracle.fail()) {
            break;
        }
    }
    return 0;
}
