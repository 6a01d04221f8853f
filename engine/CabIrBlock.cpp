#include "engine/CabIrBlock.h"

#include "engine/FilterDesigns.h"
#include "engine/IrHeader.h"
#include "engine/IrResampler.h"
#include "engine/RealFft.h"
#include "engine/SlotFade.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>

namespace vantrellamp
{
namespace
{
constexpr double minFileRate = 8000.0;
constexpr double maxFileRate = 768000.0;
constexpr double pi = 3.14159265358979323846;

// The WAV and AIFF readers move samples through a buffer of this many bytes, and never get on
// with a frame (one sample of every channel) wider than it: they would read for ever.
constexpr std::uint64_t readerBufferBytes = 480 * 3 * 4;

// A sample size the readers decode (any other would read as silence), in frames their buffer holds.
bool sampleLayoutFits (unsigned int bits, unsigned int channels) noexcept
{
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && (std::uint64_t) channels * (bits / 8) <= readerBufferBytes;
}

bool readerFits (const juce::AudioFormatReader& reader) noexcept
{
    const double rate = reader.sampleRate;
    return reader.numChannels >= 1 && reader.lengthInSamples > 0 && rate >= minFileRate && rate <= maxFileRate
        && (double) reader.lengthInSamples <= CabIrBlock::maxIrSeconds * rate
        && sampleLayoutFits (reader.bitsPerSample, reader.numChannels);
}

void registerIrFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
}

// The caller's bytes as a stream that notes a read or a seek reaching past their end. The
// readers fill such a read with zeros instead of failing, so a header promising more samples
// than the bytes hold would otherwise read as a file padded with silence.
class WatchedBytes final : public juce::InputStream
{
public:
    WatchedBytes (const void* bytes, std::size_t size) noexcept
        : data (static_cast<const char*> (bytes)), length ((juce::int64) size)
    {
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        overran = overran || newPosition < 0 || newPosition > length;
        position = std::clamp<juce::int64> (newPosition, 0, length);
        return true;
    }

    int read (void* destination, int count) override
    {
        if (count <= 0)
            return 0;
        const auto n = (int) std::min<juce::int64> (count, length - position);
        overran = overran || n < count;
        std::memcpy (destination, data + position, (std::size_t) n);
        position += n;
        return n;
    }

    bool overran = false;

private:
    const char* data;
    juce::int64 length;
    juce::int64 position = 0;
};

std::uint32_t bigEndian32 (const unsigned char* p) noexcept
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
}

// The AIFF reader leaves the start of the samples unset when no sound chunk comes before it
// stops walking the chunks, and would then read from wherever that points. This walk takes the
// reader's steps: chunks from byte 12 to the end the FORM header gives, each padded to an even
// position, stopping at a format-version chunk of a version it does not know. Bytes that are
// not an AIFF file pass.
bool aiffSamplesArePresent (const unsigned char* bytes, std::size_t size) noexcept
{
    if (size < 12 || std::memcmp (bytes, "FORM", 4) != 0)
        return true;

    const auto end = 8 + (std::int64_t) (std::int32_t) bigEndian32 (bytes + 4);

    for (std::int64_t at = 12; at < end && at + 8 <= (std::int64_t) size;)
    {
        const auto* chunk = bytes + at;
        if (std::memcmp (chunk, "SSND", 4) == 0)
            return true;

        const auto chunkLength = bigEndian32 (chunk + 4);
        if (std::memcmp (chunk, "FVER", 4) == 0 && at + 12 <= (std::int64_t) size)
            if (const auto version = bigEndian32 (chunk + 8); version != 0 && version != 0xa2805140u)
                return false;

        const auto next = at + 8 + (std::int64_t) chunkLength;
        at = next + (next & 1);
    }
    return false;
}

// Halves go to the even neighbour, as the default floating-point rounding does.
int roundEven (double x) noexcept
{
    return (int) std::nearbyint (x);
}

// Halves away from zero.
long long roundAway (double x) noexcept
{
    return std::llround (x);
}

bool sameRate (double a, double b) noexcept
{
    return std::abs (a - b) <= std::max (a, b) * 1.0e-6;
}
} // namespace

bool CabIrSettings::matches (const CabIrSettings& o) const noexcept
{
    return trimOn == o.trimOn && approximatelyEqual (trim, o.trim) && hpfOn == o.hpfOn
        && approximatelyEqual (hpfHz, o.hpfHz) && hpfSlope == o.hpfSlope && lpfOn == o.lpfOn
        && approximatelyEqual (lpfHz, o.lpfHz) && lpfSlope == o.lpfSlope && invert == o.invert
        && daviWeighting == o.daviWeighting;
}

std::uint64_t irFileByteBound (const juce::AudioFormatReader& reader) noexcept
{
    if (! readerFits (reader))
        return 0;

    const auto frames = (std::uint64_t) std::floor (CabIrBlock::maxIrSeconds * reader.sampleRate);
    return frames * reader.numChannels * (reader.bitsPerSample / 8) + CabIrBlock::irMetadataAllowance;
}

std::uint64_t irFileByteBound (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerIrFormats (formats);
    // By content, as openIrReader judges the bytes, not by the file's extension; the header
    // is walked by our own check before the framework's readers see it.
    auto stream = file.createInputStream();
    std::vector<std::int64_t> metadata;
    if (stream == nullptr || ! irHeaderFits (*stream, CabIrBlock::maxIrSeconds, &metadata) || ! stream->setPosition (0))
        return 0;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<MetadataMaskedStream> (std::move (stream), std::move (metadata))));
    return reader != nullptr ? irFileByteBound (*reader) : 0;
}

std::unique_ptr<juce::AudioFormatReader> openIrReader (const void* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0 || (std::uint64_t) size > CabIrBlock::maxFileBytes
        || ! aiffSamplesArePresent (static_cast<const unsigned char*> (bytes), size))
        return {};
    std::vector<std::int64_t> metadata;
    if (juce::MemoryInputStream header (bytes, size, false); ! irHeaderFits (header, CabIrBlock::maxIrSeconds, &metadata))
        return {};

    juce::AudioFormatManager formats;
    registerIrFormats (formats);

    auto owned = std::make_unique<WatchedBytes> (bytes, size);
    auto& watched = *owned;
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<MetadataMaskedStream> (std::move (owned), std::move (metadata))));

    // Format, length and size come from the header: a refused file has none of its samples read.
    if (reader == nullptr || ! readerFits (*reader) || (std::uint64_t) size > irFileByteBound (*reader))
        return {};

    // The samples lie one after another, so the last frame lies within the bytes exactly when
    // all of them do. Walking the header may have looked past the end; only this read counts.
    watched.overran = false;
    float last = 0.0f;
    float* probe[] = { &last };
    if (! reader->read (probe, 1, reader->lengthInSamples - 1, 1) || watched.overran)
        return {};

    return reader;
}

//==============================================================================
void CabIrBlock::prepare (double newSampleRate, int maxBlock, int newChannels)
{
    channels = newChannels >= 3 ? 2 : (newChannels >= 1 ? newChannels : 1);
    prepared = convolver.prepare (newSampleRate, (std::uint32_t) std::max (0, maxBlock), (std::uint32_t) channels, maxIrSeconds);

    const auto length = (std::size_t) std::max (1, maxBlock);
    scratch0.assign (length, 0.0f);
    scratch1.assign (length, 0.0f);

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    tailLeft = flushLeft = 0;
    idle = true;
    irChanged.store (false);

    stored.clear();
    resampled.clear();
}

//==============================================================================
void CabIrBlock::process (float* const* io, int count, int n, bool active) noexcept
{
    if (! active)
        return;

    tailLeft = 0;
    const int c = std::clamp (std::min (count, channels), 0, 2);
    if (n <= 0 || io == nullptr)
        return;

    auto silence = [&] {
        for (int ch = 0; ch < c; ++ch)
            if (io[ch] != nullptr)
                std::fill (io[ch], io[ch] + n, 0.0f);
    };

    if (flushLeft >= 1)
    {
        runSilent (n);
        flushLeft -= n;
        silence();
        return;
    }

    for (int ch = 0; ch < c; ++ch)
        if (float* x = io[ch]; x != nullptr)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (x[i]))
                    x[i] = 0.0f;

    idle = false;

    bool run = c >= 1 && io[0] != nullptr;
    float* inputs[2] = { run ? io[0] : nullptr, c >= 2 ? io[1] : scratch0.data() };
    if (c < channels)
    {
        if ((int) scratch0.size() >= n)
            std::fill (scratch0.begin(), scratch0.begin() + n, 0.0f);
        else
            run = false;
    }

    if (run && prepared && convolver.process (inputs, channels, n))
    {
        for (int ch = 0; ch < c; ++ch)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (io[ch][i]))
                {
                    // Whatever blew up still sits in the history: feed silence until it has left.
                    flushLeft = (int) scratch0.size() + roundEven ((double) irSeconds.load() * sampleRate) + 1;
                    silence();
                    return;
                }
        return;
    }

    silence();
}

void CabIrBlock::runSilent (int n) noexcept
{
    if (! prepared || n <= 0 || (int) scratch0.size() < n)
        return;

    std::fill (scratch0.begin(), scratch0.begin() + n, 0.0f);
    std::fill (scratch1.begin(), scratch1.begin() + n, 0.0f);
    float* inputs[2] = { scratch0.data(), scratch1.data() };
    convolver.process (inputs, channels, n);
}

int CabIrBlock::tailLength() const noexcept
{
    const auto& engine = convolver.getEngine();
    long long sliced = 0;
    if (const int level = engine.getSlicedLevel(); level >= 0)
    {
        const int partitions = engine.getPartitions (level);
        const int slices = channels == 1 ? partitions - 1 : 2 * (partitions - 1);
        if (slices >= 64)
            sliced = ConvolutionEngine::largestBlock;
    }

    const long long swap = std::min<long long> (sliced + engine.getCrossfadeLength(), INT_MAX);
    return (int) std::min<long long> ((long long) scratch0.size() + swap + 1, INT_MAX);
}

void CabIrBlock::idleTail (int n) noexcept
{
    if (n <= 0)
        return;

    const bool changed = irChanged.exchange (false);

    if (idle)
    {
        if (! changed)
            return;
        idle = false;
        tailLeft = tailLength();
    }
    else if (tailLeft <= 0)
    {
        // Just switched off: the longest IR's tail plus a margin.
        tailLeft = (int) std::ceil (sampleRate * maxIrSeconds) + 4097;
    }
    else if (changed)
    {
        tailLeft = std::max (tailLeft, tailLength());
    }

    runSilent (n);
    tailLeft -= n;
    if (tailLeft <= 0)
        idle = true;
}

//==============================================================================
void CabIrBlock::loadIrFile (const void* bytes, std::size_t size)
{
    auto reader = openIrReader (bytes, size);
    if (reader == nullptr)
        return;

    const auto length = (int) reader->lengthInSamples;
    std::vector<float> samples ((std::size_t) length, 0.0f);
    float* destination[] = { samples.data() };
    if (! reader->read (destination, 1, 0, length))
        return;

    // A float file may carry NaN or infinities, which would poison the level and every output.
    for (auto& s : samples)
        if (! std::isfinite (s))
            s = 0.0f;

    const double rate = reader->sampleRate;
    const std::lock_guard<std::mutex> held (lock);
    if (! readerFits (*reader))
        return;
    storeAndRebuild (std::move (samples), rate);
}

void CabIrBlock::clearIr()
{
    const std::lock_guard<std::mutex> held (lock);
    storeAndRebuild (std::vector<float> (1, 0.0f), 48000.0);
}

void CabIrBlock::storeAndRebuild (std::vector<float> samples, double rate)
{
    stored = std::move (samples);
    fileRate = rate;
    resampled.clear();
    rebuildIr();
}

void CabIrBlock::applyPendingIr()
{
    // Only a response that was waiting counts: waking the stage on every tick would keep a
    // switched-off cabinet running on silence for ever.
    if (convolver.isPrepared() && convolver.hasPendingIr() && convolver.applyPendingIr())
        irChanged.store (true);
}

//==============================================================================
void CabIrBlock::shapeIr (std::vector<float>& ir, double rate) const
{
    const int length = (int) ir.size();
    int newLength = length;

    if (settings.trimOn)
    {
        const int kept = roundEven ((double) ((float) length * settings.trim));
        newLength = kept > length ? length : std::max (kept, std::min (length, 64));
    }

    ir.resize ((std::size_t) std::max (0, newLength));

    if (newLength < length)
    {
        // A 4 ms half-cosine fade that ends on 0.
        const int fade = std::min (roundEven (rate * 0.004), newLength / 4);
        for (int i = 0; i < fade; ++i)
        {
            auto& s = ir[(std::size_t) (newLength - fade + i)];
            s = s * (float) (0.5 + 0.5 * std::cos ((double) (i + 1) / (double) fade * pi));
        }
    }

    if (settings.hpfOn)
        filterIr (ir, true, settings.hpfHz, settings.hpfSlope, rate);
    if (settings.lpfOn)
        filterIr (ir, false, settings.lpfHz, settings.lpfSlope, rate);

    if (settings.invert)
        for (auto& s : ir)
            s = -s;
}

void CabIrBlock::filterIr (std::vector<float>& ir, bool highPass, double hz, int slope, double rate)
{
    const auto cascade = designPassCascade (highPass, hz, rate, slope);

    for (int k = 0; k < cascade.count; ++k)
    {
        const auto& q = cascade.sections[(std::size_t) k];
        float z1 = 0.0f, z2 = 0.0f;
        for (auto& s : ir)
        {
            const double x = s;
            const double y = x * q.b0 + (double) z1;
            z1 = (float) (x * q.b1 - q.a1 * y + (double) z2);
            z2 = (float) (x * q.b2 - q.a2 * y);
            s = (float) y;
        }
    }
}

float CabIrBlock::levelGain (const std::vector<float>& ir, double rate, bool daviWeighting)
{
    if (ir.empty() || ! (rate > 0.0))
        return 1.0f;

    // The first second is enough to judge a cabinet's level.
    auto length = (long long) std::min<double> ((double) roundAway (rate), (double) ir.size());
    if (! daviWeighting)
        length = std::min<long long> (length, 1048576);
    if (length <= 0)
        return 1.0f;

    int n = 256;
    while ((long long) n < 2 * length && n < 2097152)
        n *= 2;

    double weighted = 0.0, weights = 0.0;
    auto addBin = [&] (int k, double power) {
        const double f = (double) k * rate / (double) n;
        const double w = daviWeighting ? 1.0 / ((1.0 + std::pow (40.0 / f, 4.0)) * (1.0 + std::pow (f / 120.0, 4.0)))
                                       : 1.0 / (1.0 + (f / 2000.0) * (f / 2000.0));
        weighted += w * power;
        weights += w;
    };

    if (daviWeighting)
    {
        std::vector<std::complex<float>> x ((std::size_t) n);
        for (long long i = 0; i < length; ++i)
            x[(std::size_t) i] = ir[(std::size_t) i];
        fftRadix2 (x.data(), n, false);
        for (int k = 1; k < n / 2; ++k)
            addBin (k, (double) std::norm (x[(std::size_t) k]));
    }
    else
    {
        std::vector<float> in ((std::size_t) n, 0.0f), spectrum ((std::size_t) n, 0.0f);
        std::copy (ir.begin(), ir.begin() + (std::ptrdiff_t) length, in.begin());
        RealFft fft (n);
        fft.forward (in.data(), spectrum.data());
        for (int k = 1; k < n / 2; ++k)
        {
            const double re = spectrum[(std::size_t) (2 * k)], im = spectrum[(std::size_t) (2 * k + 1)];
            addBin (k, re * re + im * im);
        }
        addBin (n / 2, (double) spectrum[1] * (double) spectrum[1]);
    }

    const double mean = weights > 0.0 ? weighted / weights : 0.0;
    if (! (mean >= 1.0e-6))
        return 1.0f;

    const float d = std::clamp ((float) (-10.0 * std::log10 (mean)), -30.0f, 30.0f);
    return (float) std::pow (10.0, (double) d / 20.0);
}

void CabIrBlock::buildResampledCache()
{
    const auto count = (long long) stored.size();

    long long pad = 64;
    if (fileRate == std::floor (fileRate) && sampleRate == std::floor (sampleRate) && sampleRate <= 16000000.0)
    {
        const auto from = (long long) fileRate, to = (long long) sampleRate;
        // Padding of whole source periods maps to a whole number of output samples.
        const long long h = from / std::gcd (from, to);
        if (h <= 65536)
            pad = (64 + h - 1) / h * h;
    }

    std::vector<float> padded ((std::size_t) (pad + count + 64), 0.0f);
    std::copy (stored.begin(), stored.end(), padded.begin() + (std::ptrdiff_t) pad);

    const auto r = resampleIr (padded.data(), (std::int32_t) padded.size(), fileRate, sampleRate, { 32, 8.0, 0.95 });

    const auto start = roundAway ((double) pad * sampleRate / fileRate);
    const auto m = std::max<long long> (1, roundAway (sampleRate / fileRate * (double) count));
    const auto gain = (float) (fileRate / sampleRate);

    resampled.assign ((std::size_t) m, 0.0f);
    for (long long j = 0; j < m && start + j < (long long) r.size(); ++j)
        resampled[(std::size_t) j] = gain * r[(std::size_t) (start + j)];
}

void CabIrBlock::rebuildIr()
{
    if (stored.empty())
        return;

    auto w = stored;
    shapeIr (w, fileRate);
    const float gain = levelGain (w, fileRate, settings.daviWeighting);
    irSeconds.store ((float) ((double) w.size() / std::max (fileRate, 1.0)));

    std::vector<float> ir;
    if (sameRate (sampleRate, fileRate))
    {
        ir = std::move (w);
    }
    else
    {
        if (resampled.empty())
            buildResampledCache();
        ir = resampled;
        shapeIr (ir, sampleRate);
    }

    for (auto& s : ir)
        s *= gain;

    const auto loud = [] (float s) { return std::abs (s) >= silenceFloor; };
    const auto first = std::find_if (ir.begin(), ir.end(), loud);
    if (first == ir.end())
    {
        ir.assign (1, 0.0f);
    }
    else
    {
        const auto last = std::find_if (ir.rbegin(), ir.rend(), loud).base();
        ir = std::vector<float> (first, last);
    }

    const float* pointers[] = { ir.data() };
    convolver.loadIr (pointers, 1, (int) ir.size(), sampleRate);
    if (! convolver.hasPendingIr())
        irChanged.store (true);
}
} // namespace vantrellamp
