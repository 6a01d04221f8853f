/*
 * Adds echoes to one or two channels in place. Each channel has a ring line read at a gliding
 * delay, and the echo returns to it through feedback, a low-pass and a soft limiter; a second,
 * short line can hold one channel back against the other. Setters clamp and store targets, and
 * process glides the times towards them. prepare must succeed before process does anything, but
 * the main lines may follow later through makeLines, and until then the audio passes unchanged.
 * The clear flag says that the lines hold nothing, which lets reset and idle calls return early.
 */
#include "engine/Delay.h"

#include "engine/FastMath.h"
#include "engine/SlotFade.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double ln2 = 0.6931471805599453;
// The inverse of the 1.2 applied before softTanh: quiet signals pass at unity gain, loud ones
// level off at 0.833.
constexpr float clipScale = 0.8333333f;

double expOf (double x) noexcept
{
    return fastExp2 (x / ln2);
}

// tanh from its odd series near zero and from exp elsewhere.
float softTanh (float value) noexcept
{
    const double x = value;
    const double a = std::abs (x);
    // Near zero the exponential form subtracts nearly equal numbers and would lose precision.
    if (a < 0.0625)
    {
        const double x2 = x * x;
        return (float) (x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0))))));
    }
    if (a > 20.0)
        return x < 0.0 ? -1.0f : 1.0f;
    const double t = 1.0 - 2.0 / (expOf (2.0 * a) + 1.0);
    return (float) (x < 0.0 ? -t : t);
}

// Stops at the target: 10 towards 0 in 64 steps gives 0, not -54.
int moveToward (int position, int target, int steps) noexcept
{
    return position < target ? std::min (position + steps, target) : std::max (position - steps, target);
}

// Linear interpolation r samples into a ring of the given length.
float readLinear (const float* line, int length, double r) noexcept
{
    int i = (int) r;
    if (i >= length)
        i = 0;
    const float f = (float) (r - (double) i);
    // The ring closes here: with length 10, r = 9.25 mixes 0.75 of line[9] with 0.25 of line[0].
    const int j = i + 1 < length ? i + 1 : 0;
    return (1.0f - f) * line[i] + f * line[j];
}
} // namespace

Delay::Delay()
{
    updateTail();
}

void Delay::setTime (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;
    ms = std::clamp (ms, 1.0f, 6100.0f);
    if (approximatelyEqual (ms, timeMs))
        return;
    timeMs = ms;
    updateTail();
}

void Delay::setFeedback (float fraction) noexcept
{
    if (! std::isfinite (fraction))
        return;
    fraction = std::clamp (fraction, 0.0f, 1.0f);
    // A move to exactly 0 is let through even from a value close to it, so the feedback can really
    // end.
    if (approximatelyEqual (fraction, feedback) && ! (fraction == 0.0f && feedback != 0.0f))
        return;
    feedback = fraction;
    updateTail();
}

void Delay::setDark (float hz) noexcept
{
    if (! std::isfinite (hz))
        return;
    hz = std::clamp (hz, 1.0f, 100000.0f);
    if (approximatelyEqual (hz, darkHz))
        return;
    darkHz = hz;
    updateCoefficients();
}

void Delay::setOffsetMs (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;
    ms = std::clamp (ms, -31.0f, 31.0f);
    if (ms == offsetMs)
        return;
    offsetMs = ms;
    updateTail();
}

void Delay::setMix (float fraction) noexcept
{
    if (std::isfinite (fraction))
        mix = std::clamp (fraction, 0.0f, 1.0f);
}

void Delay::updateCoefficients() noexcept
{
    const double fs = sampleRate;
    // One-pole glides with time constants of 150 ms and 30 ms: at 48 kHz the first covers about 1
    // / 7200 of the remaining distance per sample.
    timeGlide = 1.0 - expOf (-1.0 / (0.15 * fs));
    offsetGlide = 1.0 - expOf (-1.0 / (0.03 * fs));
    darkCoefficient = (float) (1.0 - expOf (-twoPi * (double) darkHz / fs));
}

// Estimates when the repeats have fallen by 60 dB. At feedback 0.5 that takes log2 (0.001) / log2
// (0.5), about 9.97 trips, plus one for the first echo; at 350 ms this makes about 3.84 s.
// Feedback 1 has no such end and gets a very long fixed time.
void Delay::updateTail() noexcept
{
    const double t = (double) timeMs / 1000.0;
    double seconds = t;
    if (feedback >= 1.0f)
        seconds = 1000000.0;
    else if (feedback > 0.0f)
        seconds = t * (fastLog2 (0.001) / fastLog2 ((double) feedback) + 1.0);
    seconds += std::abs ((double) offsetMs) / 1000.0;
    tail.store ((float) seconds, std::memory_order_relaxed);
}

bool Delay::prepare (double newSampleRate, int maxBlock, int newChannels, bool withLines)
{
    prepared = false;
    // The range test is negated so that a NaN rate fails too. prepared is already down, so after a
    // refusal process returns false.
    if (! (newSampleRate >= 1000.0 && newSampleRate <= 768000.0) || maxBlock <= 0 || (newChannels != 1 && newChannels != 2))
        return false;

    sampleRate = newSampleRate;
    channels = newChannels;

    mainLength = (std::int32_t) std::ceil (6.1 * sampleRate) + 8;
    offsetLength = (std::int32_t) std::ceil (0.031 * sampleRate) + 8;
    // Stays set once lines were wanted, so a later prepare makes them again unasked.
    linesWanted = linesWanted || withLines;
    linesMade.store (false, std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < channels;
        mainLines[(std::size_t) c].assign (used && linesWanted ? (std::size_t) mainLength : 0u, 0.0f);
        offsetLines[(std::size_t) c].assign (used ? (std::size_t) offsetLength : 0u, 0.0f);
        if (! used || ! linesWanted)
            mainLines[(std::size_t) c].shrink_to_fit();
        if (! used)
            offsetLines[(std::size_t) c].shrink_to_fit();
    }
    linesMade.store (linesWanted, std::memory_order_release);

    lowPass = {};
    channelInUse = {};
    offsetStarted = { true, true };
    started = false;
    mainWrite = offsetWrite = 0;
    clear = true;
    quietSamples = 0;
    glidedOffsets = {};
    // Rounded through float like the target in process, which tests the two for equality.
    glidedDelay = (double) (float) ((double) timeMs * 0.001 * sampleRate);

    updateCoefficients();
    updateTail();

    rampLength = std::max (1, (int) (sampleRate * 0.005 + 0.5));
    inverseRampLength = 1.0f / (float) rampLength;
    prepared = true;
    return true;
}

void Delay::makeLines()
{
    // The audio thread reads no main line until linesMade says they are there.
    if (! prepared || hasLines())
        return;
    for (int c = 0; c < channels; ++c)
        mainLines[(std::size_t) c].assign ((std::size_t) mainLength, 0.0f);
    linesWanted = true;
    // Comes last, so a thread that acquires the flag also sees the filled lines.
    linesMade.store (true, std::memory_order_release);
}

void Delay::clearEverything() noexcept
{
    for (auto* lines : { &mainLines, &offsetLines })
        for (auto& line : *lines)
            std::fill (line.begin(), line.end(), 0.0f);
    lowPass = {};
    channelInUse = {};
    mainWrite = offsetWrite = 0;
    started = false;
    clear = true;
    quietSamples = 0;
}

void Delay::reset() noexcept
{
    if (! clear)
        clearEverything();
}

// Empties a channel the caller has stopped passing, so old echoes do not come back with it. Its
// offset then starts on target instead of gliding from an old value.
void Delay::releaseChannel (int c) noexcept
{
    std::fill (mainLines[(std::size_t) c].begin(), mainLines[(std::size_t) c].end(), 0.0f);
    std::fill (offsetLines[(std::size_t) c].begin(), offsetLines[(std::size_t) c].end(), 0.0f);
    lowPass[(std::size_t) c] = 0.0f;
    channelInUse[(std::size_t) c] = false;
    offsetStarted[(std::size_t) c] = false;
}

double Delay::glideStep (double target) noexcept
{
    const double next = glidedDelay + (target - glidedDelay) * timeGlide;
    // When a step has become too small to change the value, jump to the target. The glide would
    // otherwise stall just short of it, and the equality tests in process would fail for good.
    glidedDelay = next == glidedDelay ? target : next;
    return glidedDelay;
}

bool Delay::process (float* const* io, int numChannels, int numSamples, bool feed) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels > 0 && io == nullptr)
        return false;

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

    // Silent and given nothing: there is nothing to add and nothing to keep moving. Without
    // its lines it stays so: silent and unfed, as at a mix of 0, until they are made.
    if (clear && (! feed || ! hasLines()))
        return true;

    const auto rate = (float) sampleRate;
    const auto target = (double) (float) ((double) timeMs * 0.001 * sampleRate);
    // Only one channel is held back: at 48 kHz +10 ms delays the second by 480 samples, -10 ms the
    // first.
    const std::array<float, 2> offsetTargets { offsetMs < 0.0f ? -offsetMs * 0.001f * rate : 0.0f,
                                               offsetMs > 0.0f ? offsetMs * 0.001f * rate : 0.0f };
    const int rampTarget = feed ? rampLength : 0;

    if (! started)
    {
        // The lines are empty at this point, so the times and the feed ramp can start on their
        // targets unheard.
        glidedDelay = target;
        glidedOffsets = { (double) offsetTargets[0], (double) offsetTargets[1] };
        offsetStarted = { true, true };
        rampPosition = rampTarget;
        started = true;
    }
    clear = false;

    if (numChannels == 0)
    {
        // With no channels the release loop above has emptied the lines, so only the glides, the
        // ramp and the write positions move on.
        for (int k = 0; k < numSamples && glidedDelay != target; ++k)
            glideStep (target);
        rampPosition = moveToward (rampPosition, rampTarget, numSamples);
        mainWrite = (int) (((std::int64_t) mainWrite + numSamples) % mainLength);
        offsetWrite = (int) (((std::int64_t) offsetWrite + numSamples) % offsetLength);
        return true;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        channelInUse[(std::size_t) c] = true;
        if (! offsetStarted[(std::size_t) c])
        {
            glidedOffsets[(std::size_t) c] = offsetTargets[(std::size_t) c];
            offsetStarted[(std::size_t) c] = true;
        }
    }

    // Taken before the loop moves the ramp, so a chunk in which the feed is still fading out does
    // not count as quiet.
    const bool unfed = ! feed && rampPosition == 0;
    float loudest = 0.0f;
    const float fb = feedback;
    const float dark = darkCoefficient;
    const float wetMix = mix;
    const auto longestRead = (float) (mainLength - 4);
    const auto longestOffset = (float) (offsetLength - 4);

    for (int k = 0; k < numSamples; ++k)
    {
        // Stepped once per sample for both channels. The minimum is 1 because the slot at
        // mainWrite is filled only after the read and still holds the oldest sample.
        const float delay = std::clamp ((float) glideStep (target), 1.0f, longestRead);

        if (rampPosition != rampTarget)
            rampPosition += rampPosition < rampTarget ? 1 : -1;

        for (int c = 0; c < numChannels; ++c)
        {
            float* line = mainLines[(std::size_t) c].data();
            const float x = io[c][k];

            double r = (double) mainWrite - (double) delay;
            if (r < 0.0)
                r += (double) mainLength;
            const float echo = readLinear (line, mainLength, r);
            loudest = std::max (loudest, std::abs (echo));

            float fed = 0.0f;
            // A NaN or infinite input is kept out of the loop but still reaches the output with
            // the dry signal.
            if (std::isfinite (x) && rampPosition != 0)
                fed = rampPosition == rampLength ? x : (float) rampPosition * inverseRampLength * x;

            float& s = lowPass[(std::size_t) c];
            s = s + (echo * fb + fed - s) * dark;
            if (std::abs (s) < 1.0e-15f)
                s = 0.0f;
            line[mainWrite] = softTanh (1.2f * s) * clipScale;

            double& o = glidedOffsets[(std::size_t) c];
            const double oTarget = offsetTargets[(std::size_t) c];
            const double oNext = o + (oTarget - o) * offsetGlide;
            o = oNext == o ? oTarget : oNext;
            if (std::abs (o) < 1.0e-15)
                o = 0.0;

            float* offsetLine = offsetLines[(std::size_t) c].data();
            // Written before it is read, unlike the main line, so an offset of 0 returns this very
            // echo.
            offsetLine[offsetWrite] = echo;
            double r2 = (double) offsetWrite - (double) std::clamp ((float) o, 0.0f, longestOffset);
            if (r2 < 0.0)
                r2 += (double) offsetLength;
            const float wet = readLinear (offsetLine, offsetLength, r2);

            io[c][k] = wet * wetMix + x;
        }

        if (++mainWrite >= mainLength)
            mainWrite = 0;
        if (++offsetWrite >= offsetLength)
            offsetWrite = 0;
    }

    if (! std::isfinite (lowPass[0]) || ! std::isfinite (lowPass[1]))
    {
        clearEverything();
        return true;
    }

    // Died away: the loop has carried nothing audible for a whole trip round it (the delay
    // and the offset line) since the feed stopped, so everything it holds is silent.
    quietSamples = unfed && loudest < silenceLevel && glidedDelay == target ? quietSamples + numSamples : 0;
    // At 350 ms and 48 kHz this takes 16800 plus about 1500 quiet samples in a row; a louder echo,
    // new feed or a moving delay starts the count again.
    if (quietSamples > (std::int64_t) std::ceil (glidedDelay) + offsetLength)
        clearEverything();
    return true;
}
} // namespace vantrellamp
