/*
 * Filters audio with a cutoff that follows the level of the signal or of a separate key. For each
 * sample, process glides the parameters towards the targets from setParameters, steps the fades
 * between two filter paths, turns the detected level into a cutoff and mixes the result with the
 * dry signal. Path A is a low-pass on the direct signal; path B is a band-pass behind a crossover
 * whose phase shift needs an all-pass to bridge the change between them. prepare must succeed
 * first, and the first process call after it runs apply, which takes over the targets without a
 * glide. At a mix of 0 the paths fade out and the block idles.
 */
#include "engine/EnvelopeFilter.h"

#include "engine/FastMath.h"
#include "engine/SlotFade.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double butterworthQ = 0.7071067811865476;
constexpr double dbPerOctave = 6.020599913279624; // 20 log10(2)
// Turns an exponential into a power of two: exp (x) = 2^(x log2OfE).
constexpr double log2OfE = 1.4426950408889634;
constexpr int cleanupPeriod = 64;

// One step of a one-pole glide; lands on the target once within a relative 1e-9 of it, or
// when the step no longer moves the value. Returns whether the value changed.
bool glideStep (double& value, double target, double coefficient) noexcept
{
    double next = value + (target - value) * coefficient;
    // Without the landing a value would creep towards its target for a long time and keep
    // reporting a change, which costs redesigns and holds off the early exit in process. The floor
    // of 1.0 makes the tolerance absolute for small targets, such as a mix of 0.
    if (std::fabs (target - next) <= std::max (std::fabs (target), 1.0) * 1e-9 || next == value)
        next = target;
    const bool changed = next != value;
    value = next;
    return changed;
}

void cleanPair (float& s1, float& s2) noexcept
{
    // The two states feed each other on the next tick, so one non-finite value makes both useless.
    if (! std::isfinite (s1) || ! std::isfinite (s2))
    {
        s1 = s2 = 0.0f;
        return;
    }
    if (std::fabs (s1) < 1e-15f)
        s1 = 0.0f;
    if (std::fabs (s2) < 1e-15f)
        s2 = 0.0f;
}

// The trapezoidal state-variable core shared by both paths (double arithmetic, float
// states). Returns the band and low outputs.
struct SvfOutputs
{
    double bp, lp;
};

SvfOutputs tickMain (double a1, double a2, double a3, float& s1, float& s2, double v) noexcept
{
    const double v1 = s1;
    const double v2 = s2;
    // v - v2 is the input less the low-pass memory. Each state is then updated to twice the output
    // minus its old value, which is the trapezoidal rule; a1 to a3 must come from the same
    // designMain call.
    const double bp = a1 * v1 + a2 * (v - v2);
    const double lp = v2 + a2 * v1 + a3 * (v - v2);
    s1 = static_cast<float> (2.0 * bp - v1);
    s2 = static_cast<float> (2.0 * lp - v2);
    return { bp, lp };
}
} // namespace

EnvelopeFilter::EnvelopeFilter() noexcept
{
    levelDetector.setMode (AttackRelease::peak);
    levelDetector.setTimes (attackMs, releaseMs);

    // Frequencies are held as base-2 logarithms, so they glide in octaves rather than in hertz.
    targets = { 1.0, 6.0, 1.0, 4.0, 0.0, fastLog2 (lowEdgeHz), fastLog2 (highEdgeHz), fastLog2 (keepFrequencyHz) };
    glided = targets;
    glidedLog2Cutoff = glided[lowEdgeValue];
    updateThreshold();
}

void EnvelopeFilter::setParameters (const EnvelopeFilterSettings& s) noexcept
{
    settings = s;

    // A setting that is not finite is skipped, so the last good target stays in force. The same
    // holds for the other continuous settings below.
    if (std::isfinite (s.sensitivityDb))
        targets[sensitivityValue] = std::clamp (s.sensitivityDb, -24.0f, 36.0f);

    const float attack = std::isfinite (s.attackMs) ? std::clamp (s.attackMs, 0.1f, 100.0f) : attackMs;
    const float release = std::isfinite (s.releaseMs) ? std::clamp (s.releaseMs, 5.0f, 2000.0f) : releaseMs;
    // Attack and release go straight to the detector without a glide; the comparison avoids a new
    // setup when nothing has changed.
    if (! approximatelyEqual (attack, attackMs) || ! approximatelyEqual (release, releaseMs))
    {
        attackMs = attack;
        releaseMs = release;
        levelDetector.setTimes (attackMs, releaseMs);
    }

    const float edge1 = std::isfinite (s.edge1Hz) ? std::clamp (s.edge1Hz, 20.0f, 12000.0f) : lowEdgeHz;
    const float edge2 = std::isfinite (s.edge2Hz) ? std::clamp (s.edge2Hz, 20.0f, 12000.0f) : highEdgeHz;
    // The edges may arrive in either order: 2000 and 300 Hz give low 300 and high 2000. The
    // sweep's direction is set separately.
    const float low = std::min (edge1, edge2);
    const float high = std::max (edge1, edge2);
    if (! approximatelyEqual (low, lowEdgeHz) || ! approximatelyEqual (high, highEdgeHz))
    {
        lowEdgeHz = low;
        highEdgeHz = high;
        targets[lowEdgeValue] = fastLog2 (low);
        targets[highEdgeValue] = fastLog2 (high);
    }

    targets[directionValue] = s.direction == 1 ? 1.0 : 0.0;
    lowPassMode = s.mode != 1;

    if (std::isfinite (s.resonance))
        targets[resonanceValue] = std::clamp (s.resonance, 0.5f, 12.0f);
    if (std::isfinite (s.keepAmount))
        targets[keepAmountValue] = std::clamp (s.keepAmount, 0.0f, 1.0f);

    if (std::isfinite (s.keepHz))
    {
        const float keep = std::clamp (s.keepHz, 80.0f, 300.0f);
        if (! approximatelyEqual (keep, keepFrequencyHz))
        {
            keepFrequencyHz = keep;
            targets[keepFrequencyValue] = fastLog2 (keep);
        }
    }

    if (std::isfinite (s.mix))
        targets[mixValue] = std::clamp (s.mix, 0.0f, 1.0f);
}

void EnvelopeFilter::updateThreshold() noexcept
{
    // The level at which the sweep starts: for a sensitivity of 6 dB, -36 dB or about 0.016. It
    // must follow each change of the glided sensitivity, because cutoffFor uses both.
    threshold = static_cast<float> (fastExp10 (-(glided[sensitivityValue] + 30.0) / 20.0));
}

void EnvelopeFilter::updateResonance() noexcept
{
    const double q = glided[resonanceValue];
    inverseResonance = 1.0 / q;
    // The filter's gain at its cutoff equals q. Dividing by sqrt (q) tames it partly: q = 4 peaks
    // at 2 instead of 4. At or below 1 nothing is scaled.
    outputGain = q > 1.0 ? 1.0 / std::sqrt (q) : 1.0;
}

double EnvelopeFilter::cutoffFor (double level) const noexcept
{
    double s = 0.0;
    // The sweep covers 30 dB above the threshold. With a sensitivity of 6 dB, a level of -21 dB
    // gives (-21 + 6) / 30 + 1 = 0.5, and -6 dB or more gives 1. Quieter levels, zero included,
    // skip the logarithm.
    if (level > (double) threshold)
        s = std::clamp ((fastLog2 (level) * dbPerOctave + glided[sensitivityValue]) / 30.0 + 1.0, 0.0, 1.0);

    const double low = glided[lowEdgeValue];
    const double high = glided[highEdgeValue];
    // d is measured in octaves: from 200 to 3200 Hz, s = 0.5 lands on 800 Hz. Direction 0 rises
    // from the low edge and 1 falls from the high edge; the blend between them lets a change of
    // direction glide.
    const double d = (high - low) * s;
    return (low + d) + ((high - d) - (low + d)) * glided[directionValue];
}

void EnvelopeFilter::designMain() noexcept
{
    // The cap at 0.45 of the rate keeps the tangent below finite; at 8 kHz it holds a 12 kHz edge
    // down to 3.6 kHz. inverseResonance has to be current before this runs.
    cutoff = std::min (topFrequency, fastExp2 (glidedLog2Cutoff));
    const auto sc = fastSinCos (pi * cutoff / sampleRate);
    const double g = sc.sin / sc.cos;
    const double k = inverseResonance;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = a1 * g;
    a3 = a1 * g * g;
}

void EnvelopeFilter::designLinkwitzRiley (LinkwitzRileyPair& pair, double frequencyHz) noexcept
{
    // Two Butterworth filters in series on each side make a fourth-order split. Its low and high
    // outputs add up to a flat response with the phase of a second-order all-pass, which
    // updateAllPass reproduces. The frequency is kept because prepare designs from it again.
    pair.frequency = static_cast<float> (frequencyHz);
    pair.lowPass1.setup (Svf::lowPass, frequencyHz, butterworthQ, 0.0);
    pair.lowPass2.setup (Svf::lowPass, frequencyHz, butterworthQ, 0.0);
    pair.highPass1.setup (Svf::highPass, frequencyHz, butterworthQ, 0.0);
    pair.highPass2.setup (Svf::highPass, frequencyHz, butterworthQ, 0.0);
}

void EnvelopeFilter::updateKeepFilters() noexcept
{
    const double f = fastExp2 (glided[keepFrequencyValue]);
    keepHighPass.setup (Svf::highPass, f, 0.5, 0.0);
    designLinkwitzRiley (crossover, f);
}

void EnvelopeFilter::updateAllPass() noexcept
{
    // The all-pass sits at the top while it fades in, then slides down to the crossover,
    // where the band-pass path's split has the same phase.
    const double u = (double) std::min (sweepLength, std::max (0, positionB - fadeLength)) / (double) sweepLength;
    const double c = fastExp2 (-4.0 * u * log2OfE);
    const double factor = 1.0 - (1.0 - c) / (1.0 - fastExp2 (-4.0 * log2OfE));
    const double k = glided[keepFrequencyValue];
    allPass.setup (Svf::allPass, fastExp2 (k + std::max (0.0, log2Top - k) * factor), butterworthQ, 0.0);
}

void EnvelopeFilter::updateWeights() noexcept
{
    // positionB covers three stages: the all-pass fades in, it sweeps down, then path B fades in.
    // At 48 kHz they take 1200, 9600 and 1200 samples, so B needs 12000 in total, against 480 for
    // path A.
    weightA = (double) positionA / (double) lengthA;
    allPassWeight = (double) std::min (fadeLength, positionB) / (double) fadeLength;
    weightB = (double) std::max (0, positionB - sweepLength - fadeLength) / (double) fadeLength;
}

void EnvelopeFilter::updateTargets (int& targetA, int& targetB) const noexcept
{
    if (targets[mixValue] <= 0.0)
    {
        targetA = targetB = 0;
    }
    else if (lowPassMode)
    {
        targetA = lengthA;
        targetB = 0;
    }
    else
    {
        // Path A is held at full until path B has fully arrived, and only then released.
        targetB = sweepLength + 2 * fadeLength;
        // Holding A avoids a gap in the effect while B is on its way. An A that was not yet full
        // fades out at once instead.
        targetA = positionA == lengthA && positionB < targetB ? lengthA : 0;
    }
}

bool EnvelopeFilter::stepSequencer() noexcept
{
    int targetA = 0, targetB = 0;
    updateTargets (targetA, targetB);

    const int bMax = sweepLength + 2 * fadeLength;
    const int bMid = sweepLength + fadeLength;
    // An equal position would be pushed off its target, so the branches below check for a
    // difference first.
    const auto toward = [] (std::int32_t& p, int t) { p += p < t ? 1 : -1; };
    const int oldA = positionA, oldB = positionB;

    // positionA moves only while weightB is 0 or 1, not during the final cross-fade. On the way
    // back to low-pass, A therefore rises to full while B still covers it, and only then does B
    // step down.
    if (positionB >= targetB && positionA != targetA && positionB <= bMid)
    {
        toward (positionA, targetA);
    }
    else if (positionB >= targetB && positionA != targetA && positionB >= bMax)
    {
        if (positionB == bMax)
            toward (positionA, targetA);
    }
    else if (positionB == targetB)
    {
        if (positionA != targetA && (positionB <= bMid || positionB == bMax))
            toward (positionA, targetA);
    }
    else
    {
        toward (positionB, targetB);
        if (positionA != targetA && (positionB <= bMid || positionB == bMax))
            toward (positionA, targetA);
    }

    if (positionA == oldA && positionB == oldB)
        return false;

    updateWeights();
    if (positionB != oldB)
        updateAllPass();
    return true;
}

void EnvelopeFilter::apply() noexcept
{
    // Takes over the targets in one go. The resonance and the threshold come first, because
    // cutoffFor and designMain below work from them. The positions start fully faded in for the
    // chosen mode, or at 0 when idle.
    glided = targets;
    updateResonance();
    updateThreshold();
    idle = ! (targets[mixValue] > 0.0);

    positionA = idle || ! lowPassMode ? 0 : lengthA;
    positionB = idle || lowPassMode ? 0 : sweepLength + 2 * fadeLength;
    updateWeights();

    updateKeepFilters();
    updateAllPass();
    levelDetector.reset();
    glidedLog2Cutoff = cutoffFor (0.0);
    designMain();
    cleanupCounter = 0;
    started = true;
}

bool EnvelopeFilter::prepare (double newSampleRate, int newMaxBlock) noexcept
{
    prepared = false;
    // Written as a negated range so that a rate that is not a number is refused too. prepared is
    // already false, so process then refuses as well.
    if (! (newSampleRate >= 8000.0 && newSampleRate <= 768000.0) || newMaxBlock < 1)
        return false;

    const double fs = newSampleRate;
    sampleRate = fs;
    maxBlock = newMaxBlock;
    channelCount = 1;

    levelDetector.prepare (fs);
    levelDetector.setTimes (attackMs, releaseMs);

    for (auto* f : { &keepHighPass, &crossover.lowPass1, &crossover.lowPass2, &crossover.highPass1, &crossover.highPass2 })
        f->prepare (fs, 1);
    designLinkwitzRiley (crossover, crossover.frequency);

    // One-pole glides with time constants of 20 ms for the parameters and 4 ms for the cutoff,
    // stepped once per sample.
    glideCoefficient = 1.0 - std::exp (-1.0 / (0.02 * fs));
    cutoffCoefficient = 1.0 - std::exp (-1.0 / (0.004 * fs));
    lengthA = std::max (1, (int) (0.01 * fs + 0.5));
    fadeLength = std::max (1, (int) (0.025 * fs + 0.5));
    sweepLength = std::max (1, (int) (0.2 * fs + 0.5));
    log2Top = fastLog2 (0.45 * fs);
    topFrequency = 0.45 * fs;
    allPass.prepare (fs, 1);

    // The next process call runs apply, which redoes the designs and positions for the new rate.
    started = false;
    clearStates();
    cleanupCounter = 0;
    prepared = true;
    return true;
}

void EnvelopeFilter::clearStates() noexcept
{
    levelDetector.reset();
    for (auto* f : { &keepHighPass, &crossover.lowPass1, &crossover.lowPass2, &crossover.highPass1, &crossover.highPass2, &allPass })
        f->reset();
    stateA1 = stateB1 = stateA2 = stateB2 = {};
    channelInUse = {};
}

void EnvelopeFilter::releaseChannel (int c) noexcept
{
    const auto i = (std::size_t) c;
    // Clears this channel's memory in both paths and the shared filters, so that a channel that
    // comes back does not replay an old tail.
    stateA1[i] = stateB1[i] = stateA2[i] = stateB2[i] = 0.0f;
    for (auto* f : { &keepHighPass, &crossover.lowPass1, &crossover.lowPass2, &crossover.highPass1, &crossover.highPass2, &allPass })
        f->setStates (c, 0.0f, 0.0f);
    channelInUse[i] = false;
}

void EnvelopeFilter::cleanMainStates() noexcept
{
    for (std::size_t c = 0; c < 2; ++c)
    {
        cleanPair (stateA1[c], stateA2[c]);
        cleanPair (stateB1[c], stateB2[c]);
    }
}

void EnvelopeFilter::clearNonFiniteMainStates() noexcept
{
    for (std::size_t c = 0; c < 2; ++c)
    {
        if (! std::isfinite (stateA1[c]) || ! std::isfinite (stateA2[c]))
            stateA1[c] = stateA2[c] = 0.0f;
        if (! std::isfinite (stateB1[c]) || ! std::isfinite (stateB2[c]))
            stateB1[c] = stateB2[c] = 0.0f;
    }
}

void EnvelopeFilter::flushFilters() noexcept
{
    for (auto* f : { &keepHighPass, &crossover.lowPass1, &crossover.lowPass2, &crossover.highPass1, &crossover.highPass2, &allPass })
        f->flush();
}

bool EnvelopeFilter::process (float* const* channels, int numChannels, int numSamples, const float* const* key, int numKeyChannels) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channelCount)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels >= 1 && channels == nullptr)
        return false;
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return false;
    const bool useKey = key != nullptr && numKeyChannels >= 1;

    // A channel left out of this call loses its states now, since they would no longer match the
    // audio when it returns.
    for (int c = numChannels; c < std::min (channelCount, 2); ++c)
        if (channelInUse[(std::size_t) c])
            releaseChannel (c);

    if (! started)
        apply();

    if (idle)
    {
        if (! (targets[mixValue] > 0.0))
            return true;
        // Waking up: apply jumps to the fully faded-in positions, so they and the mix are put back
        // to 0 afterwards. The first sample is then dry and the effect fades in from there.
        clearStates();
        apply();
        positionA = positionB = 0;
        weightA = allPassWeight = weightB = 0.0;
        updateAllPass();
        glided[mixValue] = 0.0;
        idle = false;
    }

    for (int c = 0; c < numChannels; ++c)
        channelInUse[(std::size_t) c] = true;

    for (int i = 0; i < numSamples; ++i)
    {
        // The level is read before the channels are overwritten in place. The largest magnitude
        // among the channels counts, and non-finite samples are passed over.
        float level = 0.0f;
        if (useKey)
        {
            for (int k = 0; k < numKeyChannels; ++k)
                if (key[k] != nullptr && std::isfinite (key[k][i]))
                    level = std::max (level, std::fabs (key[k][i]));
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                if (std::isfinite (channels[c][i]))
                    level = std::max (level, std::fabs (channels[c][i]));
        }

        bool changed = false;
        bool resonanceChanged = false;
        for (int v = 0; v < glidedCount; ++v)
        {
            if (! glideStep (glided[(std::size_t) v], targets[(std::size_t) v], glideCoefficient))
                continue;
            changed = true;
            if (v == resonanceValue)
            {
                updateResonance();
                resonanceChanged = true;
            }
            else if (v == sensitivityValue)
            {
                updateThreshold();
            }
            else if (v == keepFrequencyValue)
            {
                updateKeepFilters();
                // The all-pass comes to rest on the crossover frequency, so both must move
                // together or the phases of the two paths would drift apart.
                updateAllPass();
            }
        }

        // The call stands first so that an earlier change cannot short-circuit it and stall the
        // fades.
        changed = stepSequencer() || changed;

        const float e = levelDetector.step (level);

        const bool cutoffChanged = glideStep (glidedLog2Cutoff, cutoffFor (e), cutoffCoefficient);
        if (cutoffChanged || resonanceChanged)
            designMain();
        changed = changed || cutoffChanged;

        // With both positions at 0 the weights are 0 and the output equals the input, so stopping
        // here makes no jump. The remaining samples stay dry, and the states are cleared for the
        // next wake-up.
        if (positionA == 0 && positionB == 0 && ! (targets[mixValue] > 0.0))
        {
            clearStates();
            glidedLog2Cutoff = cutoffFor (0.0);
            designMain();
            idle = true;
            cutoffReport = static_cast<float> (cutoff);
            return true;
        }

        // Nothing to filter and nothing moving: skip the rest of the call.
        if (! useKey && numChannels == 0 && ! changed && levelDetector.getState() == 0.0f)
        {
            // Advances the counter as if the skipped samples had run: 60 with 10 samples left
            // becomes 6.
            cleanupCounter = (cleanupCounter + (numSamples - i)) % cleanupPeriod;
            cutoffReport = static_cast<float> (cutoff);
            return true;
        }

        const double keep = glided[keepAmountValue];
        const double m = glided[mixValue];
        for (int c = 0; c < numChannels; ++c)
        {
            const auto ci = (std::size_t) c;
            float& sample = channels[c][i];
            const bool finite = std::isfinite (sample);
            // The filters receive 0 in place of a non-finite sample, which keeps their states
            // usable.
            const float x = finite ? sample : 0.0f;
            const double xd = x;

            const double h = keepHighPass.tick (c, x);
            // The low part to be kept bypasses the filter: it is taken out of path A's input and
            // added back after it. Path B does the same with the crossover's low band.
            const double low = (xd - h) * keep;

            const auto pathA = tickMain (a1, a2, a3, stateA1[ci], stateA2[ci], xd - low);
            const double outA = pathA.lp * outputGain + low;

            // Path B and the all-pass below run even at a weight of 0, so their states are settled
            // by the time they fade in.
            const double lo = crossover.lowPass2.tick (c, crossover.lowPass1.tick (c, x));
            const double hi = crossover.highPass2.tick (c, crossover.highPass1.tick (c, x));

            const auto pathB = tickMain (a1, a2, a3, stateB1[ci], stateB2[ci], (1.0 - keep) * lo + hi);
            const double outB = pathB.bp * outputGain + lo * keep;

            const double y1 = xd + (outA - xd) * m * weightA;
            // Once the all-pass is fully in and has reached the crossover frequency, y2 has the
            // phase of lo + hi, so the fade to yB below does not cancel parts of the spectrum.
            const double y2 = y1 + ((double) allPass.tick (c, static_cast<float> (y1)) - y1) * allPassWeight;
            const double dryB = lo + hi;
            const double yB = dryB + (outB - dryB) * m;

            if (finite)
                sample = static_cast<float> (y2 + (yB - y2) * weightB);
        }

        // The counter carries over between calls, so the clean-up comes every 64 samples whatever
        // the block size.
        if (++cleanupCounter >= cleanupPeriod)
        {
            cleanupCounter = 0;
            levelDetector.flush();
            cleanMainStates();
            flushFilters();
        }
    }

    // Non-finite states are removed at the end of the call, without waiting for the periodic
    // clean-up, so that they do not reach the next block.
    clearNonFiniteMainStates();
    for (auto* f : { &keepHighPass, &crossover.lowPass1, &crossover.lowPass2, &crossover.highPass1, &crossover.highPass2, &allPass })
        f->clearNonFinite();
    cutoffReport = static_cast<float> (cutoff);
    return true;
}
} // namespace vantrellamp
