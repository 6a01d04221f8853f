/*
 * Adds a modulated, delayed copy of the high-passed input to each channel in place. Settings reach
 * the audio only through updateTargets, which turns them into targets; render then moves the
 * running values towards these one sample at a time. process cuts a call into pieces that end on a
 * 64-sample grid, flushes the filter there, and goes idle once render reports that the amount has
 * faded out. When the amount rises again, process goes through restart first, so no stale line or
 * filter contents are heard. prepare must succeed before process does anything.
 */
#include "engine/Chorus.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrellamp
{
namespace
{
constexpr double crossoverQ = 0.7071067811865476;
constexpr double twoPi = 6.283185307179586;
constexpr double ln2 = 0.6931471805599453;

// Per-sample factor exp(-1 / (seconds x rate)), computed as a power of two: 0.05 s at 48 kHz gives
// exp(-1 / 2400), about 0.99958.
double pole (double seconds, double rate) noexcept
{
    return fastExp2 (-1.0 / (seconds * rate) / ln2);
}

// One step of a one-pole glide that lands exactly on its target once it stops moving.
double glide (double value, double target, double coefficient, double snap) noexcept
{
    const double d = (value - target) * coefficient;
    if (std::abs (d) < snap)
        return target;
    const double next = target + d;
    // Rounding can leave a slow glide stuck short of its target; a value that no longer moves
    // therefore jumps there, so the callers' equality tests come true.
    return next == value ? target : next;
}

float toFloatRange (float y) noexcept
{
    constexpr float biggest = std::numeric_limits<float>::max();
    return std::clamp (y, -biggest, biggest);
}
} // namespace

bool Chorus::prepare (double newSampleRate, int newMaxBlock, int newChannels)
{
    prepared = false;
    // The negated range test also refuses a NaN rate. A refusal leaves prepared false, so process
    // does nothing until a later prepare succeeds.
    if (! (newSampleRate >= 8000.0 && newSampleRate <= 768000.0) || newMaxBlock <= 0 || (newChannels != 1 && newChannels != 2))
        return false;

    sampleRate = newSampleRate;
    maxBlock = newMaxBlock;
    channelCount = newChannels;

    // The length is a power of two so that a mask can wrap the indices. At 48 kHz, 35 ms is 1680
    // samples, 1688 with the margin, and the line becomes 2048 long.
    const auto shortest = (std::int64_t) std::ceil (35.0 * sampleRate / 1000.0) + 8;
    std::int32_t length = 64;
    while (length < shortest)
        length *= 2;
    for (int c = 0; c < 2; ++c)
    {
        lines[(std::size_t) c].assign (c < channelCount ? (std::size_t) length : 0u, 0.0f);
        if (c >= channelCount)
            lines[(std::size_t) c].shrink_to_fit();
    }
    lineMask = length - 1;
    longestDelay = (double) (length - 4);

    // Two filter states per channel: index c is the first section, c + channelCount the second.
    crossoverFilter.prepare (sampleRate, 2 * channelCount);

    depthPole = pole (0.075, sampleRate);
    depthSnap = 1.0e-9;
    centrePole = pole (0.08, sampleRate);
    centreSnap = 1.0e-9;
    ratePole = pole (0.05, sampleRate);
    rateSnap = 1.0e-12;
    crossoverPole = pole (0.03, sampleRate);
    crossoverSnap = 0.001;
    depthOut = depthMiddle = centreOut = centreMiddle = 0.0;
    amountRampLength = std::max (1, (int) (0.02 * sampleRate + 0.5));
    oneMs = kneeMs = sampleRate / 1000.0;
    fadeLength = std::max (1, (int) (0.01 * sampleRate + 0.5));
    inverseFadeLength = 1.0f / (float) fadeLength;

    // restart snaps the running values to the targets, so these must be set first.
    updateTargets();
    linesWritten = true;
    restart();
    prepared = true;
    return true;
}

void Chorus::updateTargets() noexcept
{
    // An unchanged amount must not restart the ramp. A changed one ramps for 20 ms from wherever
    // amountNow stands, even in the middle of an earlier ramp.
    if ((double) amount != amountTarget)
    {
        amountTarget = amount;
        amountStepsRemaining = amountRampLength;
        amountStep = (amountTarget - amountNow) / (double) amountRampLength;
    }
    depthTarget = (double) depth * sampleRate / 1000.0;
    centreTarget = (double) centre * sampleRate / 1000.0;
    rateTarget = rate;
    crossoverTarget = crossover;
}

void Chorus::designCrossover() noexcept
{
    // One design serves both sections: they share the filter's coefficients.
    crossoverFilter.setup (Svf::highPass, crossoverNow, crossoverQ, 0.0);
}

void Chorus::restart() noexcept
{
    if (linesWritten)
    {
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);
        linesWritten = false;
    }

    crossoverFilter.reset();
    channelInUse = {};
    idle = false;
    fadeCounters = {};
    writePosition = 0;
    phase = 0.0;

    depthOut = depthMiddle = depthTarget;
    centreOut = centreMiddle = centreTarget;
    amountNow = amountTarget;
    amountStepsRemaining = 0;
    crossoverNow = crossoverTarget;
    rateNow = rateTarget;

    designCrossover();
    cleanupCounter = 0;
    idle = ! (amountTarget > 0.0);
}

bool Chorus::process (float* const* io, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > channelCount)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels > 0 && io == nullptr)
        return false;

    if (idle)
    {
        if (! (amountTarget > 0.0))
        {
            cleanupCounter = (int) (((std::int64_t) cleanupCounter + numSamples) % 64);
            return true;
        }
        // This puts the amount straight at its target, without a ramp; the onset is softened by
        // the input fade, whose counters restart at zero.
        restart();
    }

    // A channel that was in use but is missing from this call loses its line, both filter sections
    // and its fade count, so it later returns from silence with a fresh fade-in.
    for (int c = numChannels; c < std::min (channelCount, 2); ++c)
    {
        if (! channelInUse[(std::size_t) c])
            continue;
        std::fill (lines[(std::size_t) c].begin(), lines[(std::size_t) c].end(), 0.0f);
        crossoverFilter.setStates (c, 0.0f, 0.0f);
        if (c + channelCount < Svf::maxChannels)
            crossoverFilter.setStates (c + channelCount, 0.0f, 0.0f);
        fadeCounters[(std::size_t) c] = 0;
        channelInUse[(std::size_t) c] = false;
    }

    for (int c = 0; c < numChannels; ++c)
        channelInUse[(std::size_t) c] = true;
    linesWritten = true;

    for (int done = 0; done < numSamples;)
    {
        // Pieces end where the counter reaches 64, whatever the call sizes: with the counter at
        // 40, a call of 100 samples runs as 24, 64 and 12.
        const int piece = std::min (numSamples - done, 64 - cleanupCounter);
        const int rendered = render (io, numChannels, done, piece);
        if (rendered < piece)
        {
            // The amount has faded out: the rest of the call passes untouched.
            cleanupCounter = (int) (((std::int64_t) cleanupCounter + (numSamples - done)) % 64);
            crossoverFilter.clearNonFinite();
            idle = true;
            return true;
        }
        done += piece;
        cleanupCounter += piece;
        if (cleanupCounter >= 64)
        {
            cleanupCounter = 0;
            crossoverFilter.flush();
        }
    }

    crossoverFilter.clearNonFinite();
    if (amountStepsRemaining > 0 || amountTarget > 0.0)
        return true;
    idle = true;
    return true;
}

int Chorus::render (float* const* io, int numChannels, int offset, int n) noexcept
{
    const bool crossoverMoving = crossoverNow != crossoverTarget;
    int processed = 0;

    for (; processed < n; ++processed)
    {
        if (amountStepsRemaining > 0)
        {
            --amountStepsRemaining;
            amountNow = amountStepsRemaining == 0 ? amountTarget : amountNow + amountStep;
        }

        if (! (depthTarget == depthMiddle && depthMiddle == depthOut))
        {
            depthMiddle = glide (depthMiddle, depthTarget, depthPole, depthSnap);
            depthOut = glide (depthOut, depthMiddle, depthPole, depthSnap);
        }
        if (! (centreTarget == centreMiddle && centreMiddle == centreOut))
        {
            centreMiddle = glide (centreMiddle, centreTarget, centrePole, centreSnap);
            centreOut = glide (centreOut, centreMiddle, centrePole, centreSnap);
        }
        rateNow = glide (rateNow, rateTarget, ratePole, rateSnap);
        if (crossoverNow != crossoverTarget)
        {
            crossoverNow = glide (crossoverNow, crossoverTarget, crossoverPole, crossoverSnap);
            if (numChannels > 0)
                designCrossover();
        }

        phase += rateNow / sampleRate;
        if (phase >= 1.0)
            phase -= 1.0;

        // The sample on which the ramp reaches zero is not rendered, so the returned count falls
        // short of n and process knows to go idle.
        if (amountStepsRemaining == 0 && ! (amountTarget > 0.0))
            break;
        if (numChannels == 0)
            continue;

        // A smooth minimum of the depth and the room below the centre keeps the delay at
        // least one millisecond.
        const double c = centreOut - oneMs;
        const double e = depthOut;
        const double h = std::max (0.0, kneeMs - std::abs (e - c)) / kneeMs;
        // At 48 kHz with centre 8 ms, depth 1.5 ms gives c = 336 and e = 72, too far apart for the
        // knee, so the delay swings 72 samples around 384. Depth 7 ms gives e = c = 336, h = 1 and
        // a = 336 - 12 = 324, so the shortest delay is 60 samples.
        const double a = std::min (c, e) - h * h * kneeMs * 0.25;
        const auto oscillator = fastSinCos (twoPi * phase);
        const bool wet = (float) amountNow > 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float& sample = io[ch][offset + processed];
            const float x = sample;
            // Only the filter's input is cleaned, since a NaN would stay in its state; the dry
            // path below keeps x as it came.
            float v = std::isfinite (x) ? x : 0.0f;

            auto& count = fadeCounters[(std::size_t) ch];
            if (count < fadeLength)
            {
                ++count;
                if (count < fadeLength)
                    v *= (float) count * inverseFadeLength;
            }

            float high = crossoverFilter.tick (ch + channelCount, crossoverFilter.tick (ch, v));
            if (! std::isfinite (high) || std::abs (high) < 1.0e-15f)
                high = 0.0f;

            float* line = lines[(std::size_t) ch].data();
            const int w = writePosition;
            line[w] = high;

            // The four reads reach from one sample newer than i to two samples older. These bounds
            // keep them all on stored samples, clear of the ring's seam.
            const double d = std::clamp (a * (ch == 0 ? oscillator.sin : oscillator.cos) + centreOut, 2.0, longestDelay);
            const int i = (int) d;
            const auto f = (float) (d - (double) i);
            const float y0 = line[(w - i) & lineMask];
            const float y1 = line[(w - i - 1) & lineMask];
            const float y2 = line[(w - i - 2) & lineMask];
            const float ym = line[(w - i + 1) & lineMask];
            // Four-point cubic (Catmull-Rom) in nested form: f = 0 gives y0 and f = 1 gives y1, so
            // the curve stays continuous when i steps.
            const float y = y0 + f * (0.5f * (y1 - ym) + f * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + f * (1.5f * (y0 - y1) + 0.5f * (y2 - ym))));

            if (wet)
                sample = (float) ((double) toFloatRange (y) * amountNow) + x;
        }

        writePosition = (writePosition + 1) & lineMask;
    }

    // Without channels the loop moved only the glides and the phase; the write position and the
    // filter design catch up here in one step.
    if (numChannels == 0)
    {
        writePosition = (int) ((writePosition + processed) & lineMask);
        if (crossoverMoving)
            designCrossover();
    }
    return processed;
}
} // namespace vantrellamp
