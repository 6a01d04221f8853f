/*
 * Turns down peaks above a threshold by delaying the signal a little, so that the gain is already
 * low when a peak comes out. prepare sizes the buffers and ties the line delay to the peak window.
 * process cleans the input, upsamples it, finds one gain for all channels per high-rate sample,
 * applies it to the delayed signal and downsamples. Pieces that need no gain take the shortcut in
 * passesUnchanged, which keeps the delay and peak state moving. rest and wake hand over between
 * the dry line and the limiter; reset leaves the dry line alone because wake replays its history.
 */
#include "engine/Limiter.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double log2Of10Over20 = 0.16609640474436813; // log2(10) / 20

float dbToGain (double db) noexcept
{
    // The exponent is the gain as a power of two: -6.0206 dB gives about -1, so the result is
    // about 0.5.
    return (float) fastExp2 (db * log2Of10Over20);
}

double gainToDb (double gain) noexcept
{
    return fastLog2 (gain) * 6.020599913279624; // 20 log10(2)
}
} // namespace

bool Limiter::prepare (double newSampleRate, int channels, int newMaxBlock, const LimiterConfig& config)
{
    // Cleared first, so a refusal below leaves process returning false and latency() at 0.
    prepared = false;
    resting = false;
    channels = std::max (channels, 2);

    const bool acceptable = newSampleRate > 0.0 && std::isfinite (newSampleRate) && newSampleRate <= 3000000.0
                         && config.tapsPerPhase >= 4 && config.tapsPerPhase <= 1024
                         && std::isfinite (config.lookaheadMs) && config.lookaheadMs >= 0.0
                         && channels <= 16 && config.factor <= 16;
    // The longest look-ahead is 20 ms, 960 samples at 48000 Hz; the buffers are sized for it
    // whatever the config asks for.
    const int maxLookahead = acceptable ? (int) std::ceil (0.02 * newSampleRate) : 0;

    if (! acceptable || maxLookahead < 2 || ! oversampler.prepare (std::max (config.factor, 2), channels, config.tapsPerPhase))
    {
        dryLine.prepare (0, channels);
        return false;
    }

    sampleRate = newSampleRate;
    maxChannels = channels;
    factor = std::max (config.factor, 2);
    tapsPerPhase = config.tapsPerPhase;
    maxBlock = std::min (std::max (newMaxBlock, 1), 1048576);

    highRate.resize ((std::size_t) channels);
    highRatePointers.resize ((std::size_t) channels);
    for (std::size_t c = 0; c < highRate.size(); ++c)
    {
        highRate[c].assign ((std::size_t) factor * (std::size_t) maxBlock, 0.0f);
        highRatePointers[c] = highRate[c].data();
    }
    const int capacity = factor * maxLookahead;
    resizeLookaheadLines (lines, channels, capacity);
    peaks.prepare (capacity + 1);

    const auto wanted = (int) std::nearbyint (std::clamp (config.lookaheadMs, 0.0, 20.0) * 0.001 * sampleRate);
    // At least 2 and at most maxLookahead: 1 ms at 48000 Hz gives 48 samples, and with factor 4 a
    // line delay of 192.
    lookaheadSamples = maxLookahead < wanted ? maxLookahead : std::max (wanted, 2);
    for (auto& line : lines)
        line.delay = std::min (capacity, lookaheadSamples * factor);
    // One more than the delay, so a peak is still in the window when its own sample leaves the
    // line: 193 for a delay of 192.
    peaks.window = std::max (1, std::min (lookaheadSamples * factor + 1, peaks.capacity));

    glide = std::exp (-1.0 / (factor * sampleRate * 0.002));
    first = true;

    // first is true here, so the stored threshold applies at once instead of gliding.
    setParameters (params);
    reset();
    prepared = true;
    // Must follow prepared = true, since latency() is 0 until then. A look-ahead of 48 samples and
    // 16 taps per phase give 63.
    dryLine.prepare (latency(), channels);
    history.assign ((std::size_t) channels, std::vector<float> ((std::size_t) std::max (latency(), 1), 0.0f));
    historyPointers.resize ((std::size_t) channels);
    for (std::size_t c = 0; c < history.size(); ++c)
        historyPointers[c] = history[c].data();
    resting = false;
    return true;
}

void Limiter::rest (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || numChannels < 0 || numChannels > maxChannels || numSamples < 1)
        return;
    dryLine.process (channels, channels, numChannels, numSamples);
    resting = true;
    restingChannels = numChannels;
}

void Limiter::wake() noexcept
{
    if (! resting)
        return;
    resting = false;
    reset();
    const int span = dryLine.getLength();
    if (span < 1 || restingChannels < 1)
        return;
    for (int c = 0; c < restingChannels; ++c)
        dryLine.copyHistory (c, historyPointers[(std::size_t) c]);
    // Run only for the state it leaves behind; the output overwrites the scratch history and is
    // dropped.
    process (historyPointers.data(), restingChannels, span);
}

void Limiter::releaseCoefficient (double ms, float& coefficient, double& effectiveMs) const noexcept
{
    // At 48000 Hz and factor 4, 100 ms is 19200 high-rate samples; shorter times stop at 32, about
    // 0.17 ms.
    const double x = ms * 0.001 * sampleRate * factor;
    auto c = (float) std::exp (-1.0 / std::max (8.0 * factor, x));
    // A very long release rounds to 1 as a float, and the gain would then never recover; the
    // replacement is the largest float below 1.
    if (! (c < 1.0f))
        c = 0.99999994f;
    coefficient = c;
    effectiveMs = c > 0.0f ? (-1.0 / std::log ((double) c)) / (factor * sampleRate * 0.001) : 0.0;
}

void Limiter::setParameters (const LimiterParams& p) noexcept
{
    params = p;
    thresholdTarget = std::clamp (std::isfinite (p.thresholdDb) ? p.thresholdDb : -1.0, -200.0, 60.0);
    // Until process has run, a lower threshold also applies at once; afterwards it waits for
    // glideThreshold.
    if (first || thresholdTarget >= thresholdCurrent)
        thresholdCurrent = thresholdTarget;
    thresholdLinear = dbToGain (thresholdCurrent);

    releaseCoefficient (std::isfinite (p.releaseMs) ? p.releaseMs : 100.0, releaseCoef, releaseEffectiveMs);
    releaseCoefficient (std::isfinite (p.smoothReleaseMs) ? p.smoothReleaseMs : 200.0, smoothReleaseCoef,
                        smoothReleaseEffectiveMs);
    params.clipOffsetDb = std::clamp (p.clipOffsetDb, 0.0, 12.0);
    params.clipKneeDb = std::clamp (p.clipKneeDb, 0.0, 1.0);
}

void Limiter::glideThreshold() noexcept
{
    if (thresholdTarget < thresholdCurrent)
    {
        const double d = (thresholdCurrent - thresholdTarget) * glide;
        // The snap ends the exponential approach, so that passesUnchanged sees a steady threshold
        // again. From -1 to -7 dB at 48000 Hz and factor 4, 384 steps leave about 2.2 dB to go.
        thresholdCurrent = d < 1.0e-9 ? thresholdTarget : thresholdTarget + d;
        thresholdLinear = dbToGain (thresholdCurrent);
    }
}

bool Limiter::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > maxChannels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels != lastChannels && lastChannels != 0)
        reset();
    lastChannels = numChannels;
    first = false;

    if (numChannels == 0)
    {
        // Without channels the threshold still glides in step with time; the count is 64-bit
        // because the product can exceed an int.
        for (std::int64_t j = 0; j < (std::int64_t) factor * numSamples; ++j)
            glideThreshold();
        return true;
    }

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - start);
        // prepare refuses more than 16 channels, so the array is large enough.
        float* pieceIn[16];
        for (int c = 0; c < numChannels; ++c)
        {
            pieceIn[c] = channels[c] + start;
            for (int i = 0; i < n; ++i)
            {
                float& x = pieceIn[c][i];
                x = std::isfinite (x) ? std::clamp (x, -1.0e6f, 1.0e6f) : 0.0f;
            }
        }
        oversampler.upsample (pieceIn, numChannels, n, highRatePointers.data());

        const int high = n * factor;
        const int limited = passesUnchanged (numChannels, high) ? 0 : high; // samples to limit one by one
        for (int j = 0; j < limited; ++j)
        {
            glideThreshold();

            float e = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                e = std::max (e, std::fabs (highRatePointers[(std::size_t) c][j]));
            peakSeen = std::max (peakSeen, e);

            const float m = peaks.push (e);
            // With the threshold at -1 dB, a held peak of 2.0 (6.02 dB) needs -7.02 dB. The min
            // with 0 keeps rounding in the logarithm from giving a boost.
            const float need = m > thresholdLinear
                                   ? (float) std::min (0.0, thresholdCurrent - gainToDb (std::max ((double) m, 1.0e-12)))
                                   : 0.0f;
            // The deeper reduction wins: a new need takes hold at once, otherwise the old gain
            // shrinks towards 0 dB by releaseCoef.
            gainDb = std::min (gainDb * releaseCoef, need);

            const float g = gainDb < 0.0f ? dbToGain (gainDb) : 1.0f;
            for (int c = 0; c < numChannels; ++c)
            {
                float& s = highRatePointers[(std::size_t) c][j];
                s = lines[(std::size_t) c].process (s) * g;
            }
        }

        oversampler.downsample (highRatePointers.data(), numChannels, n, pieceIn);

        // The release only approaches 0 dB, so tiny values are cut to exactly 0, which
        // passesUnchanged requires.
        if (! std::isfinite (gainDb) || std::fabs (gainDb) < 1.0e-15f)
            gainDb = 0.0f;
        if (! std::isfinite (smoothGainDb) || std::fabs (smoothGainDb) < 1.0e-15f)
            smoothGainDb = 0.0f;
    }
    return true;
}

bool Limiter::passesUnchanged (int numChannels, int high) noexcept
{
    // With no reduction to release, the threshold steady and no candidate above it, a piece
    // whose every high-rate sample stays at or under the threshold sets no gain: each sample
    // only passes the look-ahead delay. Values under the threshold never set a gain later
    // either, so the peak window need not hold them.
    if (gainDb != 0.0f || thresholdTarget < thresholdCurrent || peaks.largestHeld() > thresholdLinear)
        return false;

    float loudest = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* const x = highRatePointers[(std::size_t) c];
        for (int j = 0; j < high; ++j)
            loudest = std::max (loudest, std::fabs (x[j]));
    }
    if (! (loudest <= thresholdLinear))
        return false;

    peakSeen = std::max (peakSeen, loudest);
    // The window and the lines still move on by the whole piece, so the per-sample path can take
    // over at the next one.
    peaks.skip (high);
    for (int c = 0; c < numChannels; ++c)
        lines[(std::size_t) c].processInPlace (highRatePointers[(std::size_t) c], high);
    return true;
}

void Limiter::reset() noexcept
{
    oversampler.reset();
    for (auto& buffer : highRate)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    for (auto& line : lines)
        line.clear();
    peaks.clear();
    smoothGainDb = gainDb = peakSeen = 0.0f;
    lastChannels = 0;
    if (thresholdTarget != thresholdCurrent)
    {
        thresholdCurrent = thresholdTarget;
        thresholdLinear = dbToGain (thresholdCurrent);
    }
    first = true;
}
} // namespace vantrellamp
