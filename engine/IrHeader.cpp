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

// The one walk of both containers: chunks from byte 12 up to where the header says the file
// ends, each padded to an even length and lying within the file; the format chunk first, then
// the samples. Chunks other than those two (and AIFF's version) are noted for masking.
struct Container
{
    const char* kinds[2];     // the form types after the magic
    bool bigEndian;
    const char* formatId;     // "fmt " or "COMM"
    const char* samplesId;    // "data" or "SSND"
    const char* keptId;       // a chunk the reader needs besides those ("FVER"), or null
    int formatBytes;          // the bytes of the format chunk read
    std::int64_t samplesHead; // bytes ahead of the samples inside their chunk
};

constexpr Container wave { { "WAVE", "WAVE" }, false, "fmt ", "data", nullptr, 16, 0 };
constexpr Container aiff { { "AIFF", "AIFC" }, true, "COMM", "SSND", "FVER", 18, 8 };

// The format chunk's facts; frames is what an AIFF header declares (0 for WAV).
bool readFormat (const Container& c, const unsigned char* p, Format& format, std::uint64_t& frames) noexcept
{
    format.known = true;
    if (c.bigEndian)
    {
        format.channels = big16 (p);
        frames = big32 (p + 2);
        format.bits = big16 (p + 6);
        format.rate = extendedRate (p + 8);
    }
    else
    {
        format.channels = little16 (p + 2);
        format.rate = (double) little32 (p + 4);
        format.bits = little16 (p + 14);
    }
    return formatFits (format);
}

bool containerFits (const Container& c, juce::InputStream& in, std::int64_t total, double maxSeconds,
                    std::vector<std::int64_t>& masked)
{
    unsigned char head[12];
    if (! readAt (in, 0, head, 12) || (std::memcmp (head + 8, c.kinds[0], 4) != 0 && std::memcmp (head + 8, c.kinds[1], 4) != 0))
        return false;

    const auto length32 = [&c] (const unsigned char* p) { return (std::int64_t) (c.bigEndian ? big32 (p) : little32 (p)); };
    const auto end = std::min<std::int64_t> (total, 8 + length32 (head + 4));
    Format format;
    bool samples = false;
    // The readers visit every chunk that starts before the end (even one whose head runs
    // past it); one whose head runs past the file reads as nothing.
    for (std::int64_t at = 12; at < end && at + 8 <= total;)
    {
        unsigned char chunk[8];
        if (! readAt (in, at, chunk, 8))
            return false;
        const auto length = length32 (chunk + 4);
        if (at + 8 + length > total)
            return false;

        const bool isFormat = std::memcmp (chunk, c.formatId, 4) == 0;
        const bool isSamples = std::memcmp (chunk, c.samplesId, 4) == 0;
        if (! isFormat && ! isSamples && (c.keptId == nullptr || std::memcmp (chunk, c.keptId, 4) != 0))
            masked.push_back (at);

        if (isFormat)
        {
            unsigned char bytes[18];
            std::uint64_t frames = 0;
            if (length < c.formatBytes || ! readAt (in, at + 8, bytes, c.formatBytes) || ! readFormat (c, bytes, format, frames)
                || ! framesFit (format, frames, maxSeconds))
                return false;
        }
        else if (isSamples)
        {
            if (! format.known || format.bits <= 0 || length < c.samplesHead)
                return false;
            const auto frameBytes = (std::uint64_t) format.channels * (std::uint64_t) ((format.bits + 7) / 8);
            if (! framesFit (format, (std::uint64_t) (length - c.samplesHead) / frameBytes, maxSeconds))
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
        fits = containerFits (wave, stream, total, maxSeconds, masked);
    else if (std::memcmp (magic, "FORM", 4) == 0)
        fits = containerFits (aiff, stream, total, maxSeconds, masked);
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
