/*
 * Adds two synthetic voices, one and two octaves below the input, to each channel. process
 * averages the channels into one signal and feeds it to tick, which filters it, finds one upward
 * crossing per cycle and flips square waves there: sign1 on each counted cycle, sign2 on every
 * second one. The squares take the level of the measured cycle peaks, pass a low-pass and a
 * low-cut filter, and fade in only while the cycle tracking is locked. prepare must succeed before
 * process will run. Once both levels rest at zero the state is cleared and the audio passes
 * untouched.
 */
#include "engine/Octave.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double butterworthQ = 0.7071067811865476;
constexpr double pi = 3.141592653589793;
constexpr int cleanupPeriod = 64;

float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

// Detector states that fall this low carry nothing audible and would otherwise decay
// through the denormal range.
void flushSmall (float& v) noexcept
{
    if (! std::isfinite (v) || std::fabs (v) < 1e-15f)
        v = 0.0f;
}
} // namespace

void Octave::Glide::advanceBy (int n) noexcept
{
    // The sum is taken in 64 bits, so a large n cannot overflow before it is limited to length.
    counter = (std::int32_t) std::min<std::int64_t> ((std::int64_t) counter + std::max (0, n), length);
}

void Octave::Glide::setTarget (float t) noexcept
{
    // Setting the same target again must not restart a glide. The comparison is by bits, so -0 and
    // +0 count as different targets.
    if (std::bit_cast<std::uint32_t> (t) == std::bit_cast<std::uint32_t> (target))
        return;
    // Starts from the value reached so far, so a change in the middle of a glide makes no jump.
    from = value();
    target = t;
    counter = 0;
}

void Octave::Glide::setLength (int n) noexcept
{
    length = std::max (1, n);
    inverseLength = 1.0f / (float) length;
}

Octave::Octave() noexcept
{
    setParameters ({ 1.25f, 0.0f, 1.25f, 0.0f, 120.0f, 25.0f, -50.0f });
}

void Octave::setParameters (const Settings& s) noexcept
{
    settings = s;

    for (auto [value, glide] : { std::pair { s[2], &level1 }, std::pair { s[3], &level2 } })
        if (std::isfinite (value))
            glide->setTarget (std::clamp (value, 0.0f, 2.0f) + 0.0f); // + 0 turns -0 into +0

    // Tone and low cut glide as log2 of the frequency, so they move by ratios rather than by Hz;
    // updateFilters converts back.
    if (std::isfinite (s[4]))
        tone.setTarget ((float) fastLog2 ((double) std::clamp (s[4], 30.0f, 2000.0f)));
    if (std::isfinite (s[5]))
        lowCut.setTarget ((float) fastLog2 ((double) std::clamp (s[5], 10.0f, 80.0f)));

    if (std::isfinite (s[6]))
    {
        const float db = std::clamp (s[6], -90.0f, -20.0f);
        if (db != thresholdDb)
        {
            thresholdDb = db;
            updateThresholds();
        }
    }
}

void Octave::updateThresholds() noexcept
{
    // At -50 dB the gate opens at about 0.00316 and closes at half of that; floorLevel, a
    // hundredth of it, is the least level the cycle detector reacts to.
    const float g = (float) fastExp10 ((double) thresholdDb / 20.0);
    openLevel = g;
    closeLevel = g * 0.5f;
    floorLevel = g * 0.01f;
}

void Octave::updateFilters() noexcept
{
    const double toneHz = fastExp2 ((double) tone.value());
    const double lowCutHz = fastExp2 ((double) lowCut.value());
    toneLowPass1.setup (Svf::lowPass, toneHz, butterworthQ, 0.0);
    toneLowPass2.setup (Svf::lowPass, toneHz, butterworthQ, 0.0);
    lowCut1.setup (Svf::highPass, lowCutHz, butterworthQ, 0.0);
    lowCut2.setup (Svf::highPass, lowCutHz, butterworthQ, 0.0);
}

bool Octave::prepare (double newSampleRate, int newMaxBlock, int channels) noexcept
{
    prepared = false;
    // Written as a negated range so that a NaN rate is refused too.
    if (! (newSampleRate >= 8000.0 && newSampleRate <= 768000.0) || newMaxBlock <= 0 || channels < 1 || channels > 2)
        return false;

    const double fs = newSampleRate;
    sampleRate = fs;
    maxBlock = newMaxBlock;
    channelCount = channels;

    for (auto* f : { &inputHighPass, &trackingLowPass, &toneLowPass1, &toneLowPass2, &lowCut1, &lowCut2 })
        f->prepare (fs, 1);
    inputHighPass.setup (Svf::highPass, 20.0, butterworthQ, 0.0);
    trackingLowPass.setup (Svf::lowPass, 400.0, butterworthQ, 0.0);

    levelDetector.prepare (fs);
    levelDetector.setTimes (1.0, 30.0);
    levelDetector.setMode (AttackRelease::peak);

    updateThresholds();

    // A one-pole low-pass at 50 Hz, since 100 pi is 2 pi times 50; offsetCoefficient below is the
    // same form at 5 Hz.
    trackingCoefficient = (float) (1.0 - std::exp (-100.0 * pi / fs));
    peakDecay = (float) std::exp (-1.0 / (0.04 * fs));
    amplitudeCoefficients = { (float) (1.0 - std::exp (-1.0 / (0.01 * fs))), (float) (1.0 - std::exp (-1.0 / (0.005 * fs))) };
    // Cycles are accepted from about 22 to 480 Hz: 100 to 2182 samples at 48000 Hz.
    shortestPeriod = std::max (1, (int) std::floor (fs / 480.0));
    longestPeriod = (int) std::ceil (fs / 22.0);
    fadeLength = std::max (1, (int) std::lround (0.004 * fs));
    holdLength = std::max (1, (int) std::lround (0.05 * fs));
    inverseFadeLength = 1.0f / (float) fadeLength;
    offsetCoefficient = (float) (1.0 - std::exp (-10.0 * pi / fs));
    offsetFreePeakDecay = (float) std::exp (-1.0 / (0.05 * fs));
    // Half the longest period. The current and the previous stretch together then hold the peak of
    // the last half to whole longest period.
    heldPeriod = std::max (1, (longestPeriod + 1) / 2);

    const int glideLength = std::max (1, (int) std::lround (0.02 * fs));
    for (auto* g : { &level1, &level2, &tone, &lowCut })
        g->setLength (glideLength);
    inputFade.setLength (std::max (1, (int) std::lround (0.01 * fs)));
    for (auto* g : { &level1, &level2, &inputFade, &tone, &lowCut })
        g->finish();

    // goIdle returns early when already idle, so the flag is cleared first to force the full
    // reset.
    idle = false;
    goIdle();
    cleanupCounter = 0;
    // Lets the first process call jump to parameters set in the meantime instead of gliding to
    // them.
    started = false;
    prepared = true;
    return true;
}

void Octave::goIdle() noexcept
{
    if (idle)
        return;

    for (auto* f : { &inputHighPass, &trackingLowPass, &toneLowPass1, &toneLowPass2, &lowCut1, &lowCut2 })
        f->reset();
    levelDetector.reset();
    tracking = previousTracking = positivePeak = negativePeak = cycleMaximum = 0.0f;
    smoothedAmplitude = lastCycleAmplitude = 0.0f;
    inPositiveHalf = false;
    // Both signs start at -1, so the first counted cycle turns both squares positive.
    sign1 = sign2 = -1.0f;
    timeout = longestPeriod;
    // One past longestPeriod stops the counter in tick, and a resetPoint one further on can never
    // be reached.
    periodCounter = longestPeriod + 1;
    resetPoint = longestPeriod + 2;
    period1 = period2 = period3 = 0;
    inputFade.finish();
    negativeHalves = 0;
    outputFiltersIdle = true;
    negativeHalfSeen = false;
    offsetEstimate = offsetFreePeak = blockMaximum = heldMaximum = 0.0f;
    edgeState = 0;
    heldCounter = 0;
    risingEdgeSeen = fallingEdgeSeen = false;
    cyclesSeen = 0;
    fadeCounter = 0;
    gateOpen = false;
    holdCounter = 0;
    lockedNow = false;
    idle = true;
}

// Forgets the cycles found so far but leaves the signs, the smoothed amplitude and the fade
// counter alone, so a sounding voice fades out instead of stopping dead.
void Octave::loseLock (float magnitude) noexcept
{
    cycleMaximum = magnitude;
    cyclesSeen = 0;
    positivePeak = negativePeak = 0.0f;
    inPositiveHalf = false;
    period1 = period2 = period3 = 0;
    negativeHalves = 0;
    negativeHalfSeen = false;
    edgeState = 0;
    risingEdgeSeen = fallingEdgeSeen = false;
    offsetFreePeak = 0.0f;
}

float Octave::tick (float x) noexcept
{
    if (tone.moving() || lowCut.moving())
    {
        tone.advance();
        lowCut.advance();
        updateFilters();
    }

    inputFade.advance();
    const float a = inputFade.value() * x;

    const float c = inputHighPass.tick (0, a);
    const float t = trackingLowPass.tick (0, c);
    const float magnitude = std::fabs (t);

    // The edge detector works on the input with its offset removed, so that a biased
    // signal still shows both edges of each cycle.
    offsetEstimate += (a - offsetEstimate) * offsetCoefficient;
    const float a2 = a - offsetEstimate;
    offsetFreePeak = std::fabs (a2) > offsetFreePeak ? std::fabs (a2) : offsetFreePeak * offsetFreePeakDecay;

    // An edge must pass a quarter of the recent peak and at least closeLevel. edgeState makes
    // rising and falling edges alternate, so ripple on one side counts once.
    const float edge = std::max (0.25f * offsetFreePeak, closeLevel);
    if (a2 > edge && edgeState <= 0)
    {
        edgeState = 1;
        risingEdgeSeen = true;
    }
    else if (a2 < -edge && edgeState >= 0)
    {
        edgeState = -1;
        fallingEdgeSeen = true;
    }

    const float env = levelDetector.step (t);

    if (env >= openLevel)
    {
        // The gate stays open for 50 ms after the envelope last reached closeLevel, 2400 samples
        // at 48000 Hz, so short dips do not break the tracking.
        holdCounter = holdLength;
        gateOpen = true;
    }
    else if (gateOpen)
    {
        if (env >= closeLevel)
            holdCounter = holdLength;
        else if (holdCounter <= 0)
            gateOpen = false;
        else
            --holdCounter;
    }

    float m = tracking;
    // The low-pass weakens harmonics more than the fundamental, which leaves fewer false peaks
    // within a cycle.
    m += (t - m) * trackingCoefficient;
    tracking = m;
    positivePeak = m > positivePeak ? m : positivePeak * peakDecay;
    negativePeak = -m > negativePeak ? -m : negativePeak * peakDecay;

    blockMaximum = std::max (blockMaximum, magnitude);
    cycleMaximum = std::max (cycleMaximum, magnitude);
    if (blockMaximum > 0.0f || heldMaximum > 0.0f)
    {
        if (++heldCounter >= heldPeriod)
        {
            heldMaximum = blockMaximum;
            blockMaximum = 0.0f;
            heldCounter = 0;
        }
    }
    const float recent = std::max (blockMaximum, heldMaximum);

    if (periodCounter <= longestPeriod)
    {
        const int before = periodCounter++;
        // The cycle is running late, so its peak is measured afresh from here and the old, louder
        // part no longer counts.
        if (periodCounter == resetPoint)
            cycleMaximum = magnitude;
        // No new cycle came within the timeout, so the pitch is given up.
        if (before == timeout)
            loseLock (magnitude);
    }

    const float base = std::max (0.1f * env, floorLevel);
    const float low = std::max (base, 0.88f * negativePeak);

    bool cycle = false;
    float fraction = 1.0f;
    if (! inPositiveHalf)
    {
        const float up = std::max (base, 0.88f * positivePeak);
        // The first two cycles need proof from the less filtered signal, a rising edge and a
        // recent peak at openLevel; after that the tracking signal alone decides.
        if (m > up && gateOpen && (cyclesSeen > 1 || (recent >= openLevel && risingEdgeSeen)))
        {
            inPositiveHalf = true;
            risingEdgeSeen = false;
            // A crossing that comes too early still enters the positive half but is not counted,
            // and the period counter runs on.
            if (periodCounter >= shortestPeriod)
            {
                cycle = true;
                const float rise = m - previousTracking;
                // The share of the sample interval that lies after the crossing: from 0.4 to 0.6
                // with the level at 0.5 it is 0.5.
                fraction = rise > 0.0f ? std::clamp ((m - up) / rise, 0.0f, 1.0f) : 1.0f;
            }
        }
    }
    else if (m < -low)
    {
        inPositiveHalf = false;
    }

    // Marked at most once per cycle. The first two marks also need a falling edge and enough
    // level, and the lock below waits for both.
    if (m < -low && ! negativeHalfSeen && gateOpen)
    {
        bool mark = true;
        if (negativeHalves < 2)
        {
            mark = recent >= openLevel && fallingEdgeSeen;
            if (mark)
                ++negativeHalves;
        }
        if (mark)
        {
            fallingEdgeSeen = false;
            negativeHalfSeen = true;
        }
    }

    previousTracking = m;

    float voice1 = sign1, voice2 = sign2;
    bool lateCycle = false;
    if (cycle)
    {
        lateCycle = periodCounter >= resetPoint;
        // The first crossing only starts the count, since there is no earlier one to measure a
        // period from.
        if (cyclesSeen == 0)
        {
            cyclesSeen = 1;
        }
        else
        {
            period3 = period2;
            period2 = period1;
            period1 = periodCounter;
            cyclesSeen = 2;
        }

        const int estimate = std::max ({ period1, period2, period3 });
        // The last two periods must agree within a quarter of the longer one: 400 and 310 do, 400
        // and 290 do not.
        if (period1 >= 1 && period2 >= 1 && std::max (period1, period2) >= 4 * std::abs (period1 - period2))
        {
            // With an estimate of 400 samples the lock times out at 800, and a cycle counts as
            // late from 501.
            timeout = std::min (longestPeriod, 2 * estimate);
            resetPoint = 5 * estimate / 4 + 1;
        }
        else
        {
            timeout = longestPeriod;
            resetPoint = longestPeriod + 2;
        }
        periodCounter = 0;
        negativeHalfSeen = false;

        // The crossing fraction places the square's edge between samples.
        const float step = 2.0f * fraction - 1.0f;
        sign1 = -sign1;
        // A fraction of 1 gives the full new value, 0 the old one and 0.5 the midpoint, zero.
        voice1 = sign1 * step;
        // Over four cycles sign1 runs + - + - and sign2 + + - -, so they repeat after two and four
        // cycles.
        if (sign1 > 0.0f)
        {
            sign2 = -sign2;
            voice2 = sign2 * step;
        }
        else
        {
            voice2 = sign2;
        }
        lastCycleAmplitude = cycleMaximum;
        cycleMaximum = 0.0f;
    }

    float amplitude = 0.0f;
    if (cyclesSeen == 0)
    {
        lastCycleAmplitude = 0.0f;
    }
    else
    {
        // A louder cycle raises the amplitude at once, while a quieter one shows only after the
        // next crossing.
        amplitude = std::max (lastCycleAmplitude, cycleMaximum);
        lastCycleAmplitude = amplitude;
    }
    // Smoothing matters only while a voice sounds. From silence, or after a late cycle, the
    // amplitude is taken over directly.
    if (fadeCounter > 0 && ! lateCycle)
        smoothedAmplitude += (amplitude - smoothedAmplitude) * amplitudeCoefficients[cyclesSeen > 0 ? 0 : 1];
    else
        smoothedAmplitude = amplitude;

    const bool locked = gateOpen && cyclesSeen >= 2 && negativeHalves >= 2 && periodCounter <= timeout && periodCounter < resetPoint;
    lockedNow = locked;

    float y1 = 0.0f, y2 = 0.0f;
    // The voices keep running after the lock is lost until the fade reaches 0; only then are their
    // filters reset, ready to be settled again.
    if (fadeCounter > 0 || locked)
    {
        if (outputFiltersIdle)
        {
            // Start the voice filters settled on the square's previous half, so the first
            // edge is a clean step rather than a jump from silence.
            const float rest1 = -sign1 * smoothedAmplitude;
            const float rest2 = -sign2 * smoothedAmplitude;
            toneLowPass1.setStates (0, 0.0f, rest1);
            lowCut1.setStates (0, 0.0f, rest1);
            toneLowPass2.setStates (0, 0.0f, rest2);
            lowCut2.setStates (0, 0.0f, rest2);
            outputFiltersIdle = false;
        }
        y1 = lowCut1.tick (0, toneLowPass1.tick (0, smoothedAmplitude * voice1));
        y2 = lowCut2.tick (0, toneLowPass2.tick (0, smoothedAmplitude * voice2));
        fadeCounter = locked ? std::min (fadeLength, fadeCounter + 1) : std::max (0, fadeCounter - 1);
    }
    else if (! outputFiltersIdle)
    {
        for (auto* f : { &toneLowPass1, &toneLowPass2, &lowCut1, &lowCut2 })
            f->reset();
        outputFiltersIdle = true;
    }

    // A finished fade is exactly 1, which the product with the rounded inverse might miss.
    const float fade = fadeCounter == fadeLength ? 1.0f : (float) fadeCounter * inverseFadeLength;
    level1.advance();
    level2.advance();
    return (level2.value() * y2 + level1.value() * y1) * fade;
}

bool Octave::atRest() const noexcept
{
    const auto zero = [] (float v) { return std::bit_cast<std::uint32_t> (v) == 0u; };
    // cycleMaximum does not decay by itself, so only a value that cleanUp would still flush keeps
    // the object from being at rest.
    return zero (tracking) && zero (previousTracking) && zero (positivePeak) && zero (negativePeak)
        && zero (smoothedAmplitude) && zero (lastCycleAmplitude) && zero (levelDetector.getState())
        && zero (offsetEstimate) && zero (blockMaximum) && zero (heldMaximum) && zero (offsetFreePeak)
        && (cycleMaximum == 0.0f || cycleMaximum >= 1e-15f) && ! gateOpen && holdCounter == 0 && fadeCounter == 0
        && outputFiltersIdle && cyclesSeen == 0 && periodCounter > longestPeriod && inputHighPass.isClear()
        && trackingLowPass.isClear() && toneLowPass1.isClear() && toneLowPass2.isClear() && lowCut1.isClear()
        && lowCut2.isClear();
}

void Octave::cleanUp() noexcept
{
    for (auto* f : { &inputHighPass, &trackingLowPass, &toneLowPass1, &toneLowPass2, &lowCut1, &lowCut2 })
        f->flush();
    levelDetector.flush();
    for (float* v : { &tracking, &previousTracking, &positivePeak, &negativePeak, &cycleMaximum, &smoothedAmplitude,
                      &lastCycleAmplitude, &offsetEstimate, &offsetFreePeak, &blockMaximum, &heldMaximum })
        flushSmall (*v);
}

bool Octave::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > channelCount)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels > 0 && channels == nullptr)
        return false;
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return false;

    if (! started)
    {
        for (auto* g : { &level1, &level2, &tone, &lowCut })
            g->finish();
        updateFilters();
        started = true;
    }

    const auto levelsSilent = [this] { return ! level1.moving() && ! level2.moving() && level1.target == 0.0f && level2.target == 0.0f; };
    const float inverseChannels = numChannels > 0 ? 1.0f / (float) numChannels : 0.0f;

    int position = 0;
    while (position < numSamples)
    {
        if (idle)
        {
            // A new level starts a glide, which makes this false and wakes the object.
            if (levelsSilent())
                return true;
            tone.finish();
            lowCut.finish();
            idle = false;
            cleanupCounter = 0;
            updateFilters();
            // Fades the input in over 10 ms. The fields are set directly because setTarget does
            // nothing when the target is already 1.
            inputFade.from = 0.0f;
            inputFade.target = 1.0f;
            inputFade.counter = 0;
        }

        // Pieces end on 64-sample boundaries counted across calls, so clean-up does not depend on
        // the block size: a first block of 100 gives 64 and 36, and the next piece is at most 28.
        const int piece = std::min (numSamples - position, cleanupPeriod - cleanupCounter);

        if (numChannels > 0 || ! atRest())
        {
            for (int i = position; i < position + piece; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < numChannels; ++c)
                    sum += std::clamp (finiteOrZero (channels[c][i]), -4.0f, 4.0f);
                // The voices come from the mean of the channels, and the same output is added to
                // each one.
                const float y = tick (sum * inverseChannels);
                for (int c = 0; c < numChannels; ++c)
                    channels[c][i] += y;
            }
        }
        else
        {
            const bool glidesDone = ! level1.moving() && ! level2.moving() && ! inputFade.moving() && ! tone.moving() && ! lowCut.moving();
            if (glidesDone && ! (level1.target == 0.0f && level2.target == 0.0f))
            {
                // Nothing can change any more, so the rest is skipped and only the clean-up phase
                // is kept: 10 plus 200 samples gives 18.
                cleanupCounter = (cleanupCounter + (numSamples - position)) % cleanupPeriod;
                return true;
            }
            const bool filtersMove = tone.moving() || lowCut.moving();
            for (auto* g : { &level1, &level2, &inputFade, &tone, &lowCut })
                g->advanceBy (piece);
            if (filtersMove)
                updateFilters();
        }

        cleanupCounter += piece;
        position += piece;
        if (cleanupCounter >= cleanupPeriod)
        {
            cleanupCounter = 0;
            if (! idle)
            {
                cleanUp();
                // Going idle waits for a boundary and for both level glides to end at zero, so the
                // voices have already faded out.
                if (levelsSilent())
                    goIdle();
            }
        }
    }
    return true;
}
} // namespace vantrellamp
