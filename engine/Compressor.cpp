/*
 * Compresses one channel in place and makes up the level it loses. process copies the block to a
 * dry and two wet buffers, then cuts it at ticks one millisecond apart: controlTick moves the
 * settings and derives coefficients, runSubBlock does the audio. There a high-passed side-chain
 * drives the core, the character engine, or both while a crossfade moves between them; the result
 * gets make-up gain and is mixed with the dry signal. Detector, make-up and fade-in state carries
 * over between calls until reset. prepare must come first, and no block may exceed its maxBlock.
 */
#include "engine/Compressor.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// One selectable voicing. rms chooses the core's detector, usesCharacterEngine the engine that is
// heard at rest, and the two release times bound the automatic release.
struct Character
{
    bool rms;
    bool usesCharacterEngine;
    std::array<double, 3> attackMs; // "Slow", "Med", "Fast"
    double releaseFastMs, releaseSlowMs;
};

constexpr std::array<Character, 5> characters { {
    { true, false, { 30.0, 15.0, 5.0 }, 80.0, 400.0 },    // "Smooth"
    { false, false, { 30.0, 15.0, 5.0 }, 80.0, 400.0 },   // "Punchy"
    { true, true, { 20.0, 10.0, 5.0 }, 400.0, 2000.0 },   // "Opto"
    { false, true, { 3.0, 1.0, 0.3 }, 50.0, 500.0 },      // "FET"
    { false, true, { 12.0, 6.0, 3.0 }, 250.0, 900.0 },    // "Squash"
} };

// Row numbers in the table above; they must follow any change in the order of its rows.
constexpr int opto = 2, fet = 3, squash = 4;

// Per sample, so in single precision: the gain is applied to float audio.
double dbToGain (double db) noexcept
{
    return (double) fastGainOfDb ((float) db);
}

// A linear step that lands on the target and never passes it.
double moveTowards (double value, double target, double step) noexcept
{
    return value < target ? std::min (target, value + step) : std::max (target, value - step);
}

// 1 - exp(-1 / (ms x 0.001 x rate)): a one-pole smoother's step; at once for no time.
double smoothingCoefficient (double ms, double rate, double whenZero) noexcept
{
    return ms > 0.0 ? 1.0 - std::exp (-1.0 / (ms * 0.001 * rate)) : whenZero;
}

// The character engine's soft knee, 8 dB wide.
double kneeOvershoot (double d) noexcept
{
    // The quadratic meets both straight parts in value and slope: d = 0 gives 1, and d = 4 gives
    // 64 / 16 = 4.
    return d <= -4.0 ? 0.0 : (d >= 4.0 ? d : (d + 4.0) * (d + 4.0) / 16.0);
}

// Besides non-finite values this clears tiny ones, which could otherwise linger as denormals in
// the recursive states.
double finiteOrZero (double x, double tiny) noexcept
{
    return ! std::isfinite (x) || std::fabs (x) < tiny ? 0.0 : x;
}
} // namespace

bool Compressor::prepare (double newSampleRate, int newMaxBlock)
{
    const double fs = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    sampleRate = fs;
    maxBlock = std::max (newMaxBlock, 1);
    tickSamples = std::max (1, (int) std::nearbyint (0.001 * fs));
    mixStep = 1.0 / (0.02 * fs);
    // Threshold and ratio cross their whole ranges, 48 dB and 8.5 (1.5 to 10), in 20 ms. At 48 kHz
    // a tick is 48 samples, so the threshold moves 48 x 48 / 960 = 2.4 dB per tick.
    thresholdStep = tickSamples * 48.0 / (0.02 * fs);
    ratioStep = tickSamples * 8.5 / (0.02 * fs);
    fadeDelay = 0.075 * fs;
    fadeLength = 0.015 * fs;
    averageCoef = 1.0 - std::exp (-1.0 / (0.5 * fs));
    playingCoef = 1.0 - std::exp (-1.0 / (0.4 * fs));
    peakDecay = std::exp (-1.0 / (0.15 * fs));
    // -50 dB as an amplitude, about 0.0032; the make-up measurement pauses while the input's peak
    // is at or below it.
    presenceLevel = std::pow (10.0, -2.5);

    for (auto* buffer : { &sidechain, &dry, &coreWet, &characterWet, &reduction, &characterReduction,
                          &outputBeforeMakeup, &wetBeforeMakeup })
        buffer->assign ((std::size_t) maxBlock, 0.0f);

    // Coefficients of a second-order Butterworth high-pass, where alpha is sin(w) / 2Q with Q = 1
    // / sqrt(2). The cap keeps the corner below half the sample rate.
    const double fc = std::min (30.0, 0.45 * fs);
    const double w = 2.0 * pi * fc / fs;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;
    sidechainHpf.b0 = sidechainHpf.b2 = (1.0 + std::cos (w)) / 2.0 / a0;
    sidechainHpf.b1 = -(1.0 + std::cos (w)) / a0;
    sidechainHpf.a1 = -2.0 * std::cos (w) / a0;
    sidechainHpf.a2 = (1.0 - alpha) / a0;

    prepared = maxBlock >= 1 && core.prepare (fs);

    engineRate = fs;
    rmsCoef = 1.0 - std::exp (-1.0 / (0.01 * fs));
    envelopeCoef = 1.0 - std::exp (-1.0 / (0.1 * fs));

    // Half-band low-pass (Blackman-windowed sinc) for the colour's twice-rate section.
    std::array<double, 31> raw {};
    double sum = 0.0;
    for (int i = 0; i < 31; ++i)
    {
        // A half-band filter has zeros at even distances from its centre, 15, so apart from the
        // centre only even indices carry a tap.
        if (i != 15 && i % 2 == 0)
        {
            const double x = (i - 15) * pi / 2.0;
            const double window = 0.42 - 0.5 * std::cos (2.0 * pi * i / 30.0) + 0.08 * std::cos (4.0 * pi * i / 30.0);
            raw[(std::size_t) i] = window * 0.5 * std::sin (x) / x;
        }
        sum += raw[(std::size_t) i];
    }
    // The side taps are scaled to sum to 0.5; with the centre's 0.5 the filter passes DC at unity
    // gain.
    for (int i = 0; i < 31; ++i)
        halfBand[(std::size_t) i] = (float) (raw[(std::size_t) i] * 0.5 / sum);
    halfBand[15] = 0.5f;
    for (int k = 0; k < 16; ++k)
        halfBandEven[(std::size_t) k] = halfBand[(std::size_t) (2 * k)];

    crossfadeStep = 1.0 / (0.015 * fs);
    reset();
    return prepared;
}

void Compressor::clearCharacterState() noexcept
{
    memoryDb = meanSquare = harmonicEnvelope = toneState = 0.0;
    interpolationLine.fill (0.0f);
    decimationLine.fill (0.0f);
}

// Clearing the two initialised flags makes the next controlTick jump to its targets and send the
// core its parameters again; tickCounter at zero makes the next sub-block begin with such a tick.
// mix is left as it stands.
void Compressor::reset() noexcept
{
    core.reset();
    clearCharacterState();
    reductionDb = 0.0;
    crossfadeInitialised = false;
    engineActive = false;
    coreRunning = true;
    resting = false;
    sidechainHpf.s1 = sidechainHpf.s2 = 0.0;
    averageReductionDb = 0.0;
    tickCounter = sampleCounter = 0;
    makeupDb = playingReductionDb = playingReductionCopy = peak = 0.0;
    copyMakeup = false;
    active = controlsInitialised = publishedLastBlock = false;
    lastReductionDb = 0.0f;
}

void Compressor::setMixNow (double m) noexcept
{
    mix = std::isfinite (m) ? std::clamp (m, 0.0, 1.0) : 0.0;
    if (mix > 0.0)
    {
        // Starts with the compressor in full effect: the next controlTick copies the measured
        // reduction into the make-up, and the huge sample count lies past the fade-in. reset
        // clears both, so it has to come before this call, not after.
        copyMakeup = true;
        sampleCounter = std::int64_t { 1 } << 40;
    }
}

void Compressor::controlTick (int attackIndex, int releaseIndex, int newCharacter) noexcept
{
    character = newCharacter;
    const auto& table = characters[(std::size_t) character];

    if (controlsInitialised)
    {
        thresholdSmoothed = moveTowards (thresholdSmoothed, thresholdTarget, thresholdStep);
        ratioSmoothed = moveTowards (ratioSmoothed, ratioTarget, ratioStep);
    }
    else
    {
        thresholdSmoothed = thresholdTarget;
        ratioSmoothed = ratioTarget;
    }

    // Both indices are used unchecked here; process clamps them to the table first.
    const double tableAttackMs = table.attackMs[(std::size_t) attackIndex];
    // Index 1 is the fast time and 2 the slow one; otherwise the release lengthens with the
    // average reduction, reaching the slow time at 6 dB. With 80 and 400 ms, an average of 3 dB
    // gives 240 ms.
    double release;
    if (releaseIndex == 1)
        release = table.releaseFastMs;
    else if (releaseIndex == 2)
        release = table.releaseSlowMs;
    else
        release = table.releaseFastMs
                + (table.releaseSlowMs - table.releaseFastMs) * std::clamp (averageReductionDb / 6.0, 0.0, 1.0);

    crossfadeTarget = table.usesCharacterEngine ? 1.0 : 0.0;
    if (! crossfadeInitialised)
    {
        // The first tick after a reset starts on the chosen engine instead of fading over from the
        // old one.
        crossfadeCurrent = crossfadeTarget;
        crossfadeInitialised = true;
    }

    // Skipped for the core's characters, so while the crossfade returns to the core, the character
    // engine finishes with the settings it had.
    if (table.usesCharacterEngine)
    {
        detectRms = character == opto;
        feedback = character == opto || character == squash;
        attackMs = tableAttackMs;
        // Opto releases in two stages: 60 ms down to the program memory, which itself drains with
        // the table's much longer release.
        releaseMs = character == opto ? 60.0 : release;
        programReleaseMs = character == opto ? release : 0.0;
        harmonic = character == fet ? 0.16 : (character == squash ? 0.08 : 0.0);
        toneHz = character == squash ? 3000.0 : 0.0;
        characterThresholdDb = thresholdSmoothed;
        characterRatio = std::max (ratioSmoothed, 1.0);
        characterKneeDb = 4.0;
        attackCoef = smoothingCoefficient (attackMs, engineRate, 1.0);
        releaseCoef = smoothingCoefficient (releaseMs, engineRate, 1.0);
        // A zero coefficient switches the program memory off, which is how the other characters
        // run.
        programCoef = smoothingCoefficient (programReleaseMs, engineRate, 0.0);
        memoryCoef = 1.0 - std::exp (-1.0 / (memoryMs * 0.001 * engineRate));
        toneCoef = toneHz > 0.0 ? 1.0 - std::exp (-2.0 * pi * toneHz / engineRate) : 0.0;
    }

    makeupAttackCoef = smoothingCoefficient (tableAttackMs, sampleRate, 1.0);
    makeupReleaseCoef = smoothingCoefficient (release, sampleRate, 1.0);
    // The fade-in waits three attack times plus 30 ms, so the detector has settled before it is
    // heard: a 15 ms attack waits 75 ms, 3600 samples at 48 kHz.
    fadeDelay = (tableAttackMs * 3.0 + 30.0) * 0.001 * sampleRate;
    if (copyMakeup)
    {
        makeupDb = playingReductionDb;
        copyMakeup = false;
    }

    CompressorCoreParams p;
    p.detectRms = table.rms ? 1 : 0;
    p.rmsMs = 10.0;
    p.curve = 0;
    p.thresholdDb = thresholdSmoothed;
    p.ratio = ratioSmoothed;
    p.kneeDb = 8.0;
    p.rangeDb = 60.0;
    p.attackMs = tableAttackMs;
    p.releaseMs = release;
    p.makeupDb = 0.0;
    p.autoMakeup = false;
    p.lookaheadMs = 0.0;

    // The automatic release drifts constantly, so it may differ by up to 1 ms before the core is
    // set again. The comparison is with the values last sent, so slow drift still adds up to an
    // update.
    const bool unchanged = controlsInitialised && std::fabs (p.thresholdDb - lastSent.thresholdDb) < 1.0e-9
                        && std::fabs (p.ratio - lastSent.ratio) < 1.0e-9
                        && std::fabs (p.attackMs - lastSent.attackMs) < 1.0e-9
                        && std::fabs (p.releaseMs - lastSent.releaseMs) < 1.0 && p.detectRms == lastSent.detectRms;
    if (! unchanged)
    {
        core.setParameters (p);
        lastSent = p;
        controlsInitialised = true;
    }
}

// Works in place on characterWet, which holds the input. reductionDb is a positive amount, but the
// reduction buffer gets it negated, the sign the core's output has.
void Compressor::runCharacterEngine (int start, int len) noexcept
{
    const float* const side = sidechain.data() + start;
    float* const wet = characterWet.data() + start;
    float* const red = characterReduction.data() + start;
    const double ratio = characterRatio;

    for (int j = 0; j < len; ++j)
    {
        const double x = side[j];
        double levelDb;
        // Both floors below, 1e-14 in power and 1e-7 in amplitude, stand for -140 dB and keep the
        // logarithm finite on silence.
        if (detectRms)
        {
            meanSquare += (x * x - meanSquare) * rmsCoef;
            levelDb = (double) fastLog2f ((float) std::max (meanSquare, 1.0e-14)) * 3.010299956639812; // 10 log10(2)
        }
        else
        {
            levelDb = (double) fastLog2f ((float) std::max (std::fabs (x), 1.0e-7)) * 6.020599913279624;
        }

        double target, o;
        if (feedback)
        {
            // Feedback measures the level after reduction, so the factor is ratio - 1. At level
            // -10, threshold -30 and ratio 4 it settles at 15 dB: d = 5, and 5 x 3 = 15. The
            // feed-forward branch gets the same from 20 x 0.75.
            const double d = levelDb - reductionDb - characterThresholdDb;
            target = std::min (kneeOvershoot (d) * (ratio - 1.0), 60.0);
            // The loop's own gain would speed up attack and release by this factor, which grows
            // with the knee's slope from 1 to ratio; dividing the coefficients by it restores the
            // set times.
            o = 1.0 + (ratio - 1.0) * std::clamp ((d + 4.0) / 8.0, 0.0, 1.0);
        }
        else
        {
            target = std::min (kneeOvershoot (levelDb - characterThresholdDb) * (1.0 - 1.0 / ratio), 60.0);
            o = 1.0;
        }

        if (target > reductionDb)
        {
            reductionDb += attackCoef / o * (target - reductionDb);
        }
        else
        {
            // With program memory on, the quick release stops at the remembered reduction.
            const double floor = programCoef > 0.0 ? std::max (memoryDb, target) : target;
            if (reductionDb > floor)
                reductionDb += releaseCoef / o * (floor - reductionDb);
        }

        if (programCoef > 0.0)
        {
            // While the target is at or above the memory, it charges slowly towards the reduction
            // reached; below that it drains towards the target.
            if (target >= memoryDb)
                memoryDb += std::max (reductionDb - memoryDb, 0.0) * memoryCoef;
            else
                memoryDb += (target - memoryDb) * programCoef / o;
        }

        double y = (double) wet[j] * dbToGain (-reductionDb);
        // Colour grows with the reduction and is full at 12 dB: at 6 dB, FET drives its harmonic
        // with 0.5 x 0.16 = 0.08.
        const double depth = std::clamp (reductionDb / 12.0, 0.0, 1.0);

        if (harmonic > 0.0)
        {
            // A third harmonic made at twice the rate, band-limited on the way back down.
            const double drive = depth * harmonic;
            std::memmove (interpolationLine.data() + 1, interpolationLine.data(), sizeof (float) * 15);
            interpolationLine[0] = (float) y;
            float u0 = 0.0f;
            for (int k = 0; k < 16; ++k)
                u0 += interpolationLine[(std::size_t) k] * halfBandEven[(std::size_t) k];
            // Two output samples per input, one from each filter phase. Each phase's taps sum to
            // 0.5, hence the factor 2; the second phase has only the centre tap.
            const float twice[2] = { 2.0f * u0, interpolationLine[7] * 2.0f * halfBand[15] };

            for (const float u : twice)
            {
                const double magnitude = std::fabs ((double) u);
                if (magnitude > harmonicEnvelope)
                    harmonicEnvelope = magnitude;
                else
                    harmonicEnvelope += (magnitude - harmonicEnvelope) * envelopeCoef;

                double w = 0.0;
                if (harmonicEnvelope > 1.0e-9 && drive > 0.0)
                {
                    // The envelope is at least |u|, so q stays within -1 to 1. For q = cos(t) the
                    // bracket is cos(3t) / 4: a third harmonic with no fundamental, in proportion
                    // to the signal's level.
                    const double e = harmonicEnvelope, q = (double) u / e;
                    w = -drive * e * (q * q * q - 0.75 * q);
                }
                std::memmove (decimationLine.data() + 1, decimationLine.data(), sizeof (float) * 30);
                decimationLine[0] = (float) w;
            }

            float added = 0.0f;
            // One sum per pair of twice-rate samples brings the rate back down.
            for (int k = 0; k < 31; ++k)
                added += decimationLine[(std::size_t) k] * halfBand[(std::size_t) k];
            y += (double) added;
        }

        // Blends in a one-pole low-pass as the reduction deepens, so the sound darkens and at 12
        // dB is fully low-passed.
        if (toneCoef > 0.0)
        {
            toneState += (y - toneState) * toneCoef;
            y += (toneState - y) * depth;
        }

        wet[j] = (float) y;
        red[j] = (float) -reductionDb;
    }
}

void Compressor::runSubBlock (float* samples, int start, int len, const FadeStep& fade, int rampLen,
                              double fadeStep, double targetMix) noexcept
{
    // Side-chain: the input high-passed at 30 Hz. Non-finite or huge samples would poison
    // the filter and both detectors for good, so they count as silence or are clamped.
    {
        auto& f = sidechainHpf;
        // coreWet still holds the unprocessed input here; the gain is applied over it further
        // down, so the side-chain has to be computed first.
        const float* const in = coreWet.data() + start;
        float* const out = sidechain.data() + start;
        for (int j = 0; j < len; ++j)
        {
            const double x = std::isfinite (in[j]) ? std::clamp ((double) in[j], -1.0e6, 1.0e6) : 0.0;
            const double y = f.b0 * x + f.s1;
            f.s1 = f.b1 * x - f.a1 * y + f.s2;
            f.s2 = f.b2 * x - f.a2 * y;
            out[j] = (float) y;
        }
    }

    const bool characterActive = crossfadeTarget > 0.0 || crossfadeCurrent > 0.0;
    // A newly needed character engine drops its old memory and filter lines and takes over the
    // core's present reduction, so the crossfade joins two similar gains.
    if (characterActive && ! engineActive)
    {
        clearCharacterState();
        reductionDb = std::max ((double) -core.getGainDb(), 0.0);
    }
    engineActive = characterActive;

    // The core is not heard once the crossfade rests on the character engine; when it is
    // needed again it starts from the reduction that engine reached (in Opto with its mean
    // square too, which measures the same side-chain over the same 10 ms).
    const bool coreNeeded = ! (crossfadeTarget >= 1.0 && crossfadeCurrent >= 1.0);
    if (coreNeeded && ! coreRunning && characterActive)
        core.resumeFrom ((float) -reductionDb, detectRms ? (float) meanSquare : 0.0f);
    coreRunning = coreNeeded;

    core.first = false;
    if (! coreNeeded)
    {
        runCharacterEngine (start, len);
        // The mixing loop below reads only coreWet and reduction, whichever engine ran.
        std::memcpy (coreWet.data() + start, characterWet.data() + start, sizeof (float) * (std::size_t) len);
        std::memcpy (reduction.data() + start, characterReduction.data() + start, sizeof (float) * (std::size_t) len);
    }
    else
    {
        const float* const side = sidechain.data() + start;
        float* const wet = coreWet.data() + start;
        float* const red = reduction.data() + start;
        for (int j = 0; j < len; ++j)
        {
            const float r = core.detect (side[j]);
            red[j] = r;
            // The clamp keeps the gain factor within what a float can hold, 400 dB being 1e20.
            wet[j] = (float) ((double) wet[j] * dbToGain (std::clamp ((double) r, -400.0, 400.0)));
        }
        core.flush();

        if (characterActive)
            runCharacterEngine (start, len);
    }

    // With the core stopped its buffers already hold the character engine's output and the
    // crossfade rests at 1, so there is nothing to mix.
    const bool crossfading = characterActive && coreNeeded;
    const bool fadedIn = (double) sampleCounter >= fadeDelay + fadeLength;
    for (int j = 0; j < len; ++j)
    {
        const int i = start + j;
        const auto index = (std::size_t) i;

        if (crossfading)
        {
            crossfadeCurrent = moveTowards (crossfadeCurrent, crossfadeTarget, crossfadeStep);
            const auto c = (float) crossfadeCurrent;
            coreWet[index] += (characterWet[index] - coreWet[index]) * c;
            reduction[index] += (characterReduction[index] - reduction[index]) * c;
        }

        const double g = std::max ((double) -reduction[index], 0.0);
        // This slow average steers the automatic release at the next control tick.
        averageReductionDb += (g - averageReductionDb) * averageCoef;
        mix = moveTowards (mix, targetMix, mixStep);
        const double dryMagnitude = std::fabs ((double) dry[index]);
        peak = std::max (peak * peakDecay, std::isfinite (dryMagnitude) ? dryMagnitude : 0.0);
        // Only input above the presence level updates the measurement, so pauses between notes
        // don't pull the make-up down.
        if (peak > presenceLevel)
            playingReductionDb += (g - playingReductionDb) * playingCoef;
        playingReductionCopy = playingReductionDb;
        // Make-up follows the average reduction while playing rather than the momentary one, so
        // the compression itself isn't undone.
        makeupDb += (playingReductionDb - makeupDb) * (makeupDb < playingReductionDb ? makeupAttackCoef : makeupReleaseCoef);

        const float w = coreWet[index];
        coreWet[index] = (float) ((double) w * dbToGain (makeupDb));

        // Full dry until fadeDelay has passed, then a 15 ms ramp to the set mix.
        const double k = fadedIn ? 1.0 : std::clamp (((double) (sampleCounter + j) - fadeDelay) / fadeLength, 0.0, 1.0);
        // i counts from the start of the block, so the stage's on/off ramp runs on across
        // sub-blocks; behind the ramp its end value holds.
        const double fadeValue = fade.fading && i < rampLen ? (double) fade.from + i * fadeStep : (double) fade.to;
        const auto a = (float) (k * mix * fadeValue);
        samples[i] = dry[index] + (coreWet[index] - dry[index]) * a;
        if (publish)
        {
            outputBeforeMakeup[index] = dry[index] + (w - dry[index]) * a;
            wetBeforeMakeup[index] = w;
        }
    }
}

void Compressor::flushStates() noexcept
{
    auto& f = sidechainHpf;
    f.s1 = finiteOrZero (f.s1, 1.0e-15);
    f.s2 = finiteOrZero (f.s2, 1.0e-15);
    reductionDb = finiteOrZero (reductionDb, 1.0e-15);
    memoryDb = finiteOrZero (memoryDb, 1.0e-15);
    // The limit is the square of the others' because this state is a squared amplitude.
    meanSquare = finiteOrZero (meanSquare, 1.0e-30);
    harmonicEnvelope = finiteOrZero (harmonicEnvelope, 1.0e-15);
    toneState = finiteOrZero (toneState, 1.0e-15);
    averageReductionDb = finiteOrZero (averageReductionDb, 1.0e-15);
    playingReductionDb = finiteOrZero (playingReductionDb, 1.0e-15);
    makeupDb = finiteOrZero (makeupDb, 1.0e-15);
    peak = finiteOrZero (peak, 1.0e-15);
}

void Compressor::process (float* samples, int n, double mixAmount, const FadeStep& fade, int attackIndex,
                          int releaseIndex, int newCharacter, double thresholdDb, double ratio) noexcept
{
    published = false;
    const double m = std::isfinite (mixAmount) ? std::clamp (mixAmount, 0.0, 1.0) : 0.0;
    // A non-finite threshold or ratio is ignored and the previous target stays.
    if (std::isfinite (thresholdDb))
        thresholdTarget = std::clamp (thresholdDb, -48.0, 0.0);
    if (std::isfinite (ratio))
        ratioTarget = std::clamp (ratio, 1.5, 10.0);

    // Idle only once the smoothed mix has also reached zero. The samples stay untouched, and
    // active makes the reset happen once rather than on every block.
    if (m == 0.0 && mix == 0.0)
    {
        if (active)
            reset();
        lastReductionDb = 0.0f;
        publishedLastBlock = false;
        return;
    }

    if (! prepared || samples == nullptr || n < 1 || n > maxBlock)
        return;

    const bool live = fade.fading || fade.to > 0.0f;
    if (! live)
    {
        // Switched off and faded out: nothing of it is heard, so nothing is measured.
        resting = true;
        lastReductionDb = 0.0f;
        publishedLastBlock = false;
        return;
    }
    resting = false;
    active = true;
    // dry is kept for the final mix; each engine applies its gain to its own copy.
    std::memcpy (dry.data(), samples, sizeof (float) * (std::size_t) n);
    std::memcpy (coreWet.data(), samples, sizeof (float) * (std::size_t) n);
    std::memcpy (characterWet.data(), samples, sizeof (float) * (std::size_t) n);

    // A ramp longer than the block is squeezed into it, and the lower bound of 1 avoids a division
    // by zero.
    const int rampLen = n < fade.length ? n : std::max (fade.length, 1);
    const double fadeStep = ((double) fade.to - (double) fade.from) / rampLen;
    const int attack = std::clamp (attackIndex, 0, 2);
    const int chosen = std::clamp (newCharacter, 0, 4);

    for (int start = 0; start < n;)
    {
        // The phase carries over between calls, so ticks stay evenly spaced: at 48 kHz a first
        // block of 100 runs as 48, 48 and 4, and the next one starts with 44.
        const auto phase = (int) (tickCounter % tickSamples);
        const int len = std::min (tickSamples - phase, n - start);
        if (phase == 0)
            controlTick (attack, releaseIndex, chosen);
        runSubBlock (samples, start, len, fade, rampLen, fadeStep, m);
        tickCounter += len;
        sampleCounter += len;
        start += len;
    }
    flushStates();

    lastReductionDb = reduction[(std::size_t) n - 1];
    if (publish)
    {
        // The view points into this object's own buffers, so its contents last only until a later
        // process call overwrites them. The last field marks the first block after a gap in
        // publishing.
        view = { dry.data(), wetBeforeMakeup.data(), outputBeforeMakeup.data(), reduction.data(), n,
                 character == 0 || character == opto, ! publishedLastBlock };
        published = true;
        publishedLastBlock = true;
    }
    else
    {
        publishedLastBlock = false;
    }
}
} // namespace vantrellamp
