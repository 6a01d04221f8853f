// A rendered cabinet as the bytes of a WAV file: mono, 24-bit integer PCM, 48000 Hz.

#include "cabir/PairRenderer.h"

#include <algorithm>
#include <cmath>

namespace cabir::synth
{
namespace
{
void put32 (std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (std::size_t) i] = static_cast<std::uint8_t> (value >> (8 * i));
}

void put16 (std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t> (value);
    bytes[at + 1] = static_cast<std::uint8_t> (value >> 8);
}

void putText (std::vector<std::uint8_t>& bytes, std::size_t at, const char (&text)[5])
{
    std::copy (text, text + 4, bytes.begin() + (std::ptrdiff_t) at);
}

// The nearest 24-bit code, halves away from zero. Infinities clamp to the ends of the range;
// a NaN would pass the clamp, and its conversion to an integer is undefined, so it is silence.
std::int32_t code24 (float sample)
{
    if (std::isnan (sample))
        return 0;
    const double clamped = std::clamp (static_cast<double> (sample), -1.0, 8388607.0 / 8388608.0);
    return static_cast<std::int32_t> (std::lround (clamped * 8388608.0));
}
} // namespace

std::vector<std::uint8_t> writeWav24 (const std::vector<float>& samples)
{
    constexpr std::size_t header = 44;
    const std::size_t data = 3 * samples.size();
    const std::size_t pad = data % 2;
    std::vector<std::uint8_t> bytes (header + data + pad, 0);

    putText (bytes, 0, "RIFF");
    putText (bytes, 8, "WAVE");
    putText (bytes, 12, "fmt ");
    put32 (bytes, 16, 16);
    put16 (bytes, 20, 1); // integer PCM
    put16 (bytes, 22, 1); // one channel
    put32 (bytes, 24, 48000);
    put32 (bytes, 28, 48000 * 3);
    put16 (bytes, 32, 3); // bytes per frame
    put16 (bytes, 34, 24);
    putText (bytes, 36, "data");
    put32 (bytes, 40, static_cast<std::uint32_t> (data));

    std::size_t at = header;
    for (const float sample : samples)
    {
        const auto code = static_cast<std::uint32_t> (code24 (sample));
        bytes[at++] = static_cast<std::uint8_t> (code);
        bytes[at++] = static_cast<std::uint8_t> (code >> 8);
        bytes[at++] = static_cast<std::uint8_t> (code >> 16);
    }
    // The RIFF length counts the pad byte; it is written last, once the size is known.
    put32 (bytes, 4, static_cast<std::uint32_t> (bytes.size() - 8));
    return bytes;
}
} // namespace cabir::synth
