#include "engine/IrHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vantrellamp
{
namespace
{
constexpr double minRate = 8000.0;
constexpr double maxRate = 768000.0;

struct Format
{
    bool known = false;
    int channels = 0;
    int bits = 0;
    double rate = 0.0;
};

std::uint32_t little32 (const unsigned char* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

std::uint16_t little16 (const unsigned char* p) noexcept { return (std::uint16_t) (p[0] | (p[1] << 8)); }

std::uint32_t big32 (const unsigned char* p) noexcept
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
}

std::uint16_t big16 (const unsigned char* p) noexcept { return (std::uint16_t) ((p[0] << 8) | p[1]); }

bool readAt (juce::InputStream& in, std::int64_t at, unsigned char* out, int count)
{
    return in.setPosition (at) && in.read (out, count) == count;
}

// The 80-bit extended float of an AIFF rate; 0 for anything out of reach.
double extendedRate (const unsigned char* p) noexcept
{
    const int exponent = ((p[0] & 0x7f) << 8) | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | p[i];
    if ((p[0] & 0x80) != 0 || exponent == 0 || exponent == 0x7fff)
        return 0.0;
    return std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

bool formatFits (const Format& f) noexcept
{
    return f.channels >= 1 && f.channels <= maxIrChannels && f.rate >= minRate && f.rate <= maxRate;
}

bool framesFit (const Format& f, std::uint64_t frames, double maxSeconds) noexcept
{
    return (double) frames <= maxSeconds * f.rate;
}

bool wavFits (juce::InputStream& in, std::int64_t total, double maxSeconds, std::vector<std::int64_t>& masked)
{
    unsigned char head[12];
    if (! readAt (in, 0, head, 12) || std::memcmp (head + 8, "WAVE", 4) != 0)
        return false;

    const auto end = std::min<std::int64_t> (total, 8 + (std::int64_t) little32 (head + 4));
    Format format;
    bool samples = false;
    for (std::int64_t at = 12; at + 8 <= end;)
    {
        unsigned char chunk[8];
        if (! readAt (in, at, chunk, 8))
            return false;
        const auto length = (std::int64_t) little32 (chunk + 4);
        if (at + 8 + length > total)
            return false;

        if (std::memcmp (chunk, "fmt ", 4) != 0 && std::memcmp (chunk, "data", 4) != 0)
            masked.push_back (at);

        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            unsigned char fmt[16];
            if (length < 16 || ! readAt (in, at + 8, fmt, 16))
                return false;
            format.known = true;
            format.channels = little16 (fmt + 2);
            format.rate = (double) little32 (fmt + 4);
            format.bits = little16 (fmt + 14);
            if (! formatFits (format))
                return false;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            if (! format.known || format.bits <= 0)
                return false;
            const auto frameBytes = (std::uint64_t) format.channels * (std::uint64_t) ((format.bits + 7) / 8);
            if (! framesFit (format, (std::uint64_t) length / frameBytes, maxSeconds))
                return false;
            samples = true;
        }
        at += 8 + length + (length & 1);
    }
    return samples;
}

bool aiffFits (juce::InputStream& in, std::int64_t total, double maxSeconds, std::vector<std::int64_t>& masked)
{
    unsigned char head[12];
    if (! readAt (in, 0, head, 12) || (std::memcmp (head + 8, "AIFF", 4) != 0 && std::memcmp (head + 8, "AIFC", 4) != 0))
        return false;

    const auto end = std::min<std::int64_t> (total, 8 + (std::int64_t) big32 (head + 4));
    Format format;
    std::uint64_t frames = 0;
    bool samples = false;
    for (std::int64_t at = 12; at + 8 <= end;)
    {
        unsigned char chunk[8];
        if (! readAt (in, at, chunk, 8))
            return false;
        const auto length = (std::int64_t) big32 (chunk + 4);
        if (at + 8 + length > total)
            return false;

        if (std::memcmp (chunk, "COMM", 4) != 0 && std::memcmp (chunk, "SSND", 4) != 0 && std::memcmp (chunk, "FVER", 4) != 0)
            masked.push_back (at);

        if (std::memcmp (chunk, "COMM", 4) == 0)
        {
            unsigned char comm[18];
            if (length < 18 || ! readAt (in, at + 8, comm, 18))
                return false;
            format.known = true;
            format.channels = big16 (comm);
            frames = big32 (comm + 2);
            format.bits = big16 (comm + 6);
            format.rate = extendedRate (comm + 8);
            if (! formatFits (format) || ! framesFit (format, frames, maxSeconds))
                return false;
        }
        else if (std::memcmp (chunk, "SSND", 4) == 0)
        {
            if (! format.known || format.bits <= 0 || length < 8)
                return false;
            const auto frameBytes = (std::uint64_t) format.channels * (std::uint64_t) ((format.bits + 7) / 8);
            if (! framesFit (format, (std::uint64_t) (length - 8) / frameBytes, maxSeconds))
                return false;
            samples = true;
        }
        at += 8 + length + (length & 1);
    }
    return samples;
}
} // namespace

bool irHeaderFits (juce::InputStream& stream, double maxSeconds, std::vector<std::int64_t>* metadataChunks)
{
    std::vector<std::int64_t> masked;
    const auto total = stream.getTotalLength();
    unsigned char magic[4];
    if (total < 12 || ! readAt (stream, 0, magic, 4))
        return false;
    bool fits = false;
    if (std::memcmp (magic, "RIFF", 4) == 0)
        fits = wavFits (stream, total, maxSeconds, masked);
    else if (std::memcmp (magic, "FORM", 4) == 0)
        fits = aiffFits (stream, total, maxSeconds, masked);
    if (fits && metadataChunks != nullptr)
        *metadataChunks = std::move (masked);
    return fits;
}

MetadataMaskedStream::MetadataMaskedStream (std::unique_ptr<juce::InputStream> stream, std::vector<std::int64_t> chunks)
    : source (std::move (stream)), masked (std::move (chunks))
{
}

juce::int64 MetadataMaskedStream::getTotalLength() { return source->getTotalLength(); }
bool MetadataMaskedStream::isExhausted() { return source->isExhausted(); }
juce::int64 MetadataMaskedStream::getPosition() { return source->getPosition(); }
bool MetadataMaskedStream::setPosition (juce::int64 position) { return source->setPosition (position); }

int MetadataMaskedStream::read (void* destination, int count)
{
    const auto start = (std::int64_t) source->getPosition();
    const int got = source->read (destination, count);
    auto* bytes = static_cast<char*> (destination);
    for (const auto chunk : masked)
        for (auto i = std::max (chunk, start); i < std::min<std::int64_t> (chunk + 4, start + got); ++i)
            bytes[i - start] = "JUNK"[i - chunk];
    return got;
}
} // namespace vantrellamp
