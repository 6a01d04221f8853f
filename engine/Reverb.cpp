/*
 * Builds a wet reverb signal beside the dry one and adds it block by block. process copies the
 * faded input to scratch, runs the network on it in place, applies the modulated delay for the
 * last type, then puts predelay, high-pass and mix into wetOut and adds that to the channels once
 * it proves finite. Setters turn their values into engine targets, filter settings and the
 * published tail length. prepare must succeed before process does any work. engineClear ties the
 * rest together: it is set when the lines are zero and lets idle blocks return early.
 */
#include "engine/Reverb.h"

#include "engine/FastMath.h"
#include "engine/SlotFade.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
struct Voicing
{
    float roomSize, width, damping;
};

// In the order of the reverb_type choices.
constexpr std::array<Voicing, Reverb::numTypes> voicings { {
    { 0.15f, 0.9f, 0.85f },  // Ambience
    { 0.35f, 0.8f, 0.5f },   // Room
    { 0.85f, 1.0f, 0.3f },   // Hall
    { 0.6f, 1.0f, 0.15f },   // Plate
    { 0.25f, 0.45f, 0.7f },  // Spring
    { 0.7f, 1.0f, 0.25f },   // Modulated
} };

constexpr int modulatedType = 5;

// The longest comb at 44.1 kHz (1640 samples) in seconds.
constexpr double longestCombSeconds = 0.037188208616780044;

int moveToward (int position, int target, int steps) noexcept
{
    return position < target ? std::min (position + steps, target) : std::max (position - steps, target);
}
} // namespace

Reverb::Reverb()
{
    wetHighPass.prepare (44100.0, 2);
    updateTail();
}

float Reverb::roomSize() const noexcept
{
    // Each doubling of the decay adds 0.25 to the base size and each halving takes it away: Room
    // goes from 0.35 to 0.6 at decay 2, while Ambience at decay 0.5 would reach -0.1 and stops at
    // 0.05.
    const double r = (double) voicings[(std::size_t) type].roomSize + 0.25 * fastLog2 ((double) decay);
    return (float) std::clamp (r, 0.05, 0.98);
}

void Reverb::applyType() noexcept
{
    const auto& v = voicings[(std::size_t) type];
    updateTail();
    // A wet level of 1/3 cancels the factors in the engine, so its two wet gains add up to 1. The
    // engine glides to new values, except that prepare and reset snap to them.
    engine.setParameters ({ roomSize(), v.damping, 1.0f / 3.0f, 0.0f, v.width });
}

void Reverb::updateTail() noexcept
{
    // The same feedback mapping as in ReverbEngine::setParameters; the two must stay equal or the
    // tail length goes wrong. The size limit of 0.98 keeps it at 0.9744 or less, so its logarithm
    // is never 0. Room at decay 1 gives 0.798, about 30.6 passes for 60 dB, and with one more pass
    // about 1.18 s without predelay.
    const double feedback = 0.28 * (double) roomSize() + 0.7;
    const double seconds = (fastLog2 (0.001) / fastLog2 (feedback) + 1.0) * longestCombSeconds + (double) predelayMs * 0.001;
    tail.store ((float) seconds, std::memory_order_relaxed);
}

void Reverb::updateHighPass() noexcept
{
    const double fs = wetHighPass.getSampleRate();
    // The upper limit is applied last, so the cutoff stays below half the sample rate whatever
    // highPassHz holds.
    const double fc = std::min (0.49 * fs, std::max (1.0, (double) highPassHz));
    // With k = 1 / 0.7071 the design is the Svf's own high-pass at that Q.
    wetHighPass.setup (Svf::highPass, fc, 0.7071, 0.0);
}

void Reverb::setType (int t) noexcept
{
    if (t < 0 || t >= numTypes || t == type)
        return;
    type = t;
    applyType();
}

void Reverb::setMix (float fraction) noexcept
{
    if (std::isfinite (fraction))
        mix = std::clamp (fraction, 0.0f, 1.0f);
}

void Reverb::setDecay (float d) noexcept
{
    if (! std::isfinite (d))
        return;
    d = std::clamp (d, 0.5f, 2.0f);
    if (approximatelyEqual (d, decay))
        return;
    decay = d;
    applyType();
}

void Reverb::setPredelayMs (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;
    ms = std::clamp (ms, 0.0f, 100.0f);
    if (ms == predelayMs)
        return;
    predelayMs = ms;
    updateTail();
}

void Reverb::setHighPassHz (float hz) noexcept
{
    if (! std::isfinite (hz) || hz == highPassHz)
        return;
    highPassHz = hz;
    updateHighPass();
}

bool Reverb::prepare (double newSampleRate, int newMaxBlock, int newChannels)
{
    prepared = false;
    if (! (newSampleRate >= 1000.0 && newSampleRate <= 768000.0) || newMaxBlock <= 0 || (newChannels != 1 && newChannels != 2))
        return false;

    maxBlock = std::min (newMaxBlock, maxSubBlock);
    sampleRate = newSampleRate;
    channels = newChannels;

    // updateHighPass reads the rate back from the filter, so the filter is prepared first.
    // applyType comes before engine.prepare, which snaps to the targets and so starts without a
    // glide.
    wetHighPass.prepare (sampleRate, 2);
    updateHighPass();
    applyType();
    if (! engine.prepare (sampleRate))
        return false;
    engine.clearChannel (0);
    engine.clearChannel (1);

    // Both lines hold more than the longest read: 4808 samples at 48 kHz for at most 4800 of
    // predelay, and 968 for at most 720 of modulated delay.
    const auto predelayLength = (std::size_t) std::ceil (0.1 * sampleRate) + 8;
    const auto modulationLength = (std::size_t) std::ceil (0.02 * sampleRate) + 8;
    for (int c = 0; c < 2; ++c)
    {
        scratch[(std::size_t) c].assign ((std::size_t) maxBlock, 0.0f);
        wetOut[(std::size_t) c].assign ((std::size_t) maxBlock, 0.0f);
        predelayLines[(std::size_t) c].assign (predelayLength, 0.0f);
        modulationLines[(std::size_t) c].assign (modulationLength, 0.0f);
    }

    channelInUse = {};
    predelayWrite = modulationWrite = 0;
    lfoPhase = 0.0f;
    wetHighPass.reset();
    cleanupCounter = 0;
    rampArmed = false;
    engineClear = true;
    prepared = true;

    rampLength = std::max (1, (int) (sampleRate * 0.005 + 0.5));
    inverseRampLength = 1.0f / (float) rampLength;

    // The right channel's longest comb (1617 + 23 at 44.1 kHz) and its four all-passes
    // (556 + 441 + 341 + 225 + 4 x 23), at this rate, then the two lines after the network.
    ringOutSamples = (int) std::ceil ((1640.0 + 1655.0) * sampleRate / 44100.0) + (int) predelayLength + (int) modulationLength;
    quietSamples = 0;
    return true;
}

void Reverb::reset() noexcept
{
    // Runs even when the block is already clear, because setters may have started a glide since,
    // and disarming the ramp lets the next feed begin at full level.
    engine.snap();
    rampArmed = false;
    quietSamples = 0;
    if (engineClear)
        return;

    engineClear = true;
    engine.clearChannel (0);
    engine.clearChannel (1);
    wetHighPass.reset();
    cleanupCounter = 0;
    for (int c = 0; c < 2; ++c)
    {
        std::fill (predelayLines[(std::size_t) c].begin(), predelayLines[(std::size_t) c].end(), 0.0f);
        std::fill (modulationLines[(std::size_t) c].begin(), modulationLines[(std::size_t) c].end(), 0.0f);
    }
    channelInUse = {};
    predelayWrite = modulationWrite = 0;
    lfoPhase = 0.0f;
}

void Reverb::releaseChannel (int c) noexcept
{
    // The write positions and the LFO phase stay as they are, since the other channel shares them.
    engine.clearChannel (c);
    wetHighPass.setStates (c, 0.0f, 0.0f);
    std::fill (predelayLines[(std::size_t) c].begin(), predelayLines[(std::size_t) c].end(), 0.0f);
    std::fill (modulationLines[(std::size_t) c].begin(), modulationLines[(std::size_t) c].end(), 0.0f);
    channelInUse[(std::size_t) c] = false;
}

void Reverb::fillFeed (float* const* io, int numChannels, int n, bool feed) noexcept
{
    const int target = feed ? rampLength : 0;
    if (! rampArmed)
    {
        // The first block after prepare or reset takes its end level at once; later switches walk
        // one step per sample from wherever the ramp stands, so reversing a fade midway does not
        // jump.
        rampPosition = target;
        rampArmed = true;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = io[c];
        float* s = scratch[(std::size_t) c].data();
        int position = rampPosition;
        for (int k = 0; k < n; ++k)
        {
            const float v = x[k];
            if (position == target)
            {
                // Non-finite input becomes 0, because once inside the feedback loops it would keep
                // circulating.
                s[k] = (! feed || ! std::isfinite (v)) ? 0.0f : v;
                continue;
            }
            position += position < target ? 1 : -1;
            if (position == 0 || ! std::isfinite (v))
                s[k] = 0.0f;
            else
                s[k] = position == rampLength ? v : (float) position * inverseRampLength * v;
        }
    }

    rampPosition = moveToward (rampPosition, target, n);
}

void Reverb::modulate (int numChannels, int n) noexcept
{
    const int length = (int) modulationLines[0].size();
    const float increment = (float) (0.45 / sampleRate);
    // The delay swings between 9 and 15 ms, 432 to 720 samples at 48 kHz, so the read point stays
    // behind the sample just written.
    const float centre = (float) (0.012 * sampleRate);
    const float depth = (float) (0.003 * sampleRate);

    for (int k = 0; k < n; ++k)
    {
        lfoPhase += increment;
        if (lfoPhase >= 1.0f)
            lfoPhase -= 1.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            float* line = modulationLines[(std::size_t) c].data();
            float& s = scratch[(std::size_t) c][(std::size_t) k];
            line[modulationWrite] = s;

            // The right channel runs a quarter cycle ahead.
            const float angle = (lfoPhase + (c == 1 ? 0.25f : 0.0f)) * 6.2831855f;
            const float sine = (float) fastSin ((double) angle);
            float position = (float) modulationWrite - (centre + sine * depth);
            while (position < 0.0f)
                position += (float) length;
            int i = (int) position;
            const float f = position - (float) i;
            // Adding length to a tiny negative position can round up to length itself, which has
            // to wrap to 0.
            if (i >= length)
                i -= length;
            const int j = i + 1 < length ? i + 1 : 0;
            s = (1.0f - f) * line[i] + f * line[j];
        }

        if (++modulationWrite >= length)
            modulationWrite = 0;
    }
}

void Reverb::predelayAndFilter (int numChannels, int n) noexcept
{
    const int length = (int) predelayLines[0].size();
    const int delaySamples = (int) ((double) predelayMs * 0.001 * sampleRate);

    for (int k = 0; k < n; ++k)
    {
        // length is added first because % of a negative number is not positive in C++: write
        // position 100 with a delay of 480 in a line of 4808 reads index 4428. With no delay this
        // is the write position itself, so the line is written before it is read.
        const int read = (predelayWrite - delaySamples + length) % length;
        for (int c = 0; c < numChannels; ++c)
        {
            float* line = predelayLines[(std::size_t) c].data();
            line[predelayWrite] = scratch[(std::size_t) c][(std::size_t) k];
            const float y = wetHighPass.tick (c, line[read]);
            wetOut[(std::size_t) c][(std::size_t) k] = y * mix;
        }

        if (++predelayWrite >= length)
            predelayWrite = 0;
        if (++cleanupCounter > 63)
        {
            cleanupCounter = 0;
            wetHighPass.flush();
        }
    }
}

bool Reverb::process (float* const* io, int numChannels, int numSamples, bool feed) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channels || (numChannels > 0 && io == nullptr))
        return false;
    if (numSamples == 0)
        return true;

    // A dropped channel is cleared here, before the early returns, so that stale sound cannot come
    // back when it is used again.
    for (int c = numChannels; c < std::min (channels, 2); ++c)
        if (channelInUse[(std::size_t) c])
            releaseChannel (c);

    // At mix 0 nothing of the wet signal is heard: the block stays silent, and free, until
    // the mix is raised, and then starts as after a reset.
    if (mix == 0.0f)
    {
        reset();
        return true;
    }

    // Silent and given nothing: there is nothing to add and nothing to keep moving.
    if (engineClear && ! feed)
        return true;

    if (numChannels == 0)
    {
        // Dropped channels were cleared above, so the lines are empty and only positions, ramps
        // and phase need to move on. engineClear still goes false, because those positions are no
        // longer the ones reset leaves.
        engineClear = false;
        engine.advance (numSamples);
        const int target = feed ? rampLength : 0;
        if (! rampArmed)
        {
            rampPosition = target;
            rampArmed = true;
        }
        rampPosition = moveToward (rampPosition, target, numSamples);

        if (type == modulatedType)
        {
            const float increment = (float) (0.45 / sampleRate);
            for (int k = 0; k < numSamples; ++k)
            {
                lfoPhase += increment;
                if (lfoPhase >= 1.0f)
                    lfoPhase -= 1.0f;
            }
            modulationWrite = (int) (((std::int64_t) modulationWrite + numSamples) % (std::int64_t) modulationLines[0].size());
        }
        predelayWrite = (int) (((std::int64_t) predelayWrite + numSamples) % (std::int64_t) predelayLines[0].size());
        cleanupCounter = (int) (((std::int64_t) cleanupCounter + numSamples) % 64);
        return true;
    }

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, maxBlock);
        float* sub[2] = {};
        for (int c = 0; c < numChannels; ++c)
            sub[c] = io[c] + done;

        engineClear = false;
        for (int c = 0; c < numChannels; ++c)
            channelInUse[(std::size_t) c] = true;

        // Taken before fillFeed moves the ramp: it holds only when the whole piece is fed zeros,
        // so what the network returns is pure tail.
        const bool unfed = ! feed && rampArmed && rampPosition == 0;
        fillFeed (sub, numChannels, n, feed);

        // The engine's dry gain is 0, so the scratches come back holding the wet signal only.
        if (numChannels == 1)
            engine.processMono (scratch[0].data(), n);
        else
            engine.processStereo (scratch[0].data(), scratch[1].data(), n);

        if (unfed)
        {
            float loudest = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                for (int k = 0; k < n; ++k)
                    loudest = std::max (loudest, std::fabs (scratch[(std::size_t) c][(std::size_t) k]));
            // One louder piece starts the count again. The network is measured ahead of the
            // delays, whose lengths are part of ringOutSamples: 3587 + 4808 + 968 = 9363 samples
            // at 48 kHz.
            quietSamples = loudest < silenceLevel ? quietSamples + n : 0;
        }
        else
        {
            quietSamples = 0;
        }

        if (type == modulatedType)
            modulate (numChannels, n);

        predelayAndFilter (numChannels, n);
        wetHighPass.clearNonFinite();

        // Every channel is checked before anything is added, so a bad piece never reaches io in
        // part.
        bool finite = true;
        for (int c = 0; c < numChannels && finite; ++c)
            for (int k = 0; k < n; ++k)
                if (! std::isfinite (wetOut[(std::size_t) c][(std::size_t) k]))
                {
                    finite = false;
                    break;
                }

        if (finite)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const float* w = wetOut[(std::size_t) c].data();
                for (int k = 0; k < n; ++k)
                    sub[c][k] += w[k];
            }
        }
        else
        {
            // A runaway network starts again from silence; the dry signal is left as it was.
            reset();
            for (int c = 0; c < numChannels; ++c)
                std::fill (wetOut[(std::size_t) c].begin(), wetOut[(std::size_t) c].begin() + n, 0.0f);
        }

        done += n;
    }

    // Rung out: every line has carried nothing audible for as long as it can hold a sound.
    if (quietSamples >= ringOutSamples)
    {
        quietSamples = 0;
        reset();
    }
    return true;
}
} // namespace vantrellamp
