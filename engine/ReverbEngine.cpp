/*
 * Runs eight parallel comb filters followed by four all-passes in series, one bank per channel, on
 * samples in place. setParameters turns the settings into coefficients that the Smoothed values
 * approach over 10 ms; the process calls draw them sample by sample, while advance and snap move
 * them without audio. prepare sizes the lines and must succeed first, or the process calls leave
 * the samples as they are.
 */
#include "engine/ReverbEngine.h"

#include "engine/SlotFade.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr std::array<int, ReverbEngine::numCombs> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr std::array<int, ReverbEngine::numAllPasses> allPassTunings { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;

// Keeps denormals out of the feedback loops.
inline float flushed (float x) noexcept
{
    return std::abs (x) < 1.0e-15f ? 0.0f : x;
}

template <typename CombArray>
inline float runCombs (CombArray& bank, float x, float d, float f) noexcept
{
    float out = 0.0f;
    for (auto& comb : bank)
    {
        // The delayed sample is read before its slot is overwritten, so a line delays by its full
        // length. d low-passes what is fed back, so highs die sooner; f has to stay below 1 or the
        // loop grows.
        const float y = comb.buffer[comb.index];
        comb.last = flushed (d * comb.last + (1.0f - d) * y);
        comb.buffer[comb.index] = flushed (f * comb.last + x);
        if (++comb.index >= comb.buffer.size())
            comb.index = 0;
        out += y;
    }
    return out;
}

template <typename AllPassArray>
inline float runAllPasses (AllPassArray& chain, float x) noexcept
{
    for (auto& allPass : chain)
    {
        const float b = allPass.buffer[allPass.index];
        allPass.buffer[allPass.index] = flushed (x + 0.5f * b);
        if (++allPass.index >= allPass.buffer.size())
            allPass.index = 0;
        // The feedback write above still needs the incoming x, so x changes last.
        x = b - x;
    }
    return x;
}
} // namespace

void ReverbEngine::Smoothed::setTarget (float newTarget) noexcept
{
    if (approximatelyEqual (newTarget, target))
        return;

    if (rampLength <= 0)
    {
        current = target = newTarget;
        remaining = 0;
        return;
    }

    target = newTarget;
    remaining = rampLength;
    // Starts from the value reached so far, so a change during a ramp does not jump.
    step = (target - current) / (float) rampLength;
}

float ReverbEngine::Smoothed::next() noexcept
{
    if (remaining <= 0)
        return target;

    --remaining;
    // The last step takes target itself, so rounding from the added steps does not remain.
    current = remaining == 0 ? target : current + step;
    return current;
}

void ReverbEngine::Smoothed::skip (int numSamples) noexcept
{
    if (numSamples >= remaining)
    {
        current = target;
        remaining = 0;
        return;
    }
    // Lands where numSamples calls of next would, apart from rounding.
    remaining -= numSamples;
    current += step * (float) numSamples;
}

void ReverbEngine::Smoothed::snap (double rate) noexcept
{
    rampLength = (std::int32_t) std::floor (rate * 0.01);
    current = target;
    remaining = 0;
}

ReverbEngine::ReverbEngine()
{
    setParameters ({});
    snap();
}

bool ReverbEngine::prepare (double newSampleRate)
{
    prepared = false;
    // Written as a negated range so that NaN is refused too.
    if (! (newSampleRate >= 1000.0 && newSampleRate <= 768000.0))
        return false;

    sampleRate = newSampleRate;
    const auto rate = (std::int64_t) newSampleRate;
    const auto length = [rate] (int tuning, int spread) {
        // Multiplying before dividing keeps the precision: 1116 at 48 kHz becomes 1214, and 1116 +
        // 23 on the right becomes 1239. At least one sample remains, so index 0 is valid.
        return (std::size_t) std::max<std::int64_t> (1, ((std::int64_t) (tuning + spread) * rate) / 44100);
    };

    for (int c = 0; c < 2; ++c)
    {
        const int spread = stereoSpread * c;
        for (std::size_t j = 0; j < combTunings.size(); ++j)
        {
            auto& comb = combs[(std::size_t) c][j];
            comb.buffer.assign (length (combTunings[j], spread), 0.0f);
            comb.index = 0;
            comb.last = 0.0f;
        }
        for (std::size_t j = 0; j < allPassTunings.size(); ++j)
        {
            auto& allPass = allPasses[(std::size_t) c][j];
            allPass.buffer.assign (length (allPassTunings[j], spread), 0.0f);
            allPass.index = 0;
        }
    }

    snap();
    prepared = true;
    return true;
}

void ReverbEngine::clearChannel (int channel) noexcept
{
    if (channel < 0 || channel > 1)
        return;

    for (auto& comb : combs[(std::size_t) channel])
    {
        std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);
        comb.index = 0;
        comb.last = 0.0f;
    }
    for (auto& allPass : allPasses[(std::size_t) channel])
    {
        std::fill (allPass.buffer.begin(), allPass.buffer.end(), 0.0f);
        allPass.index = 0;
    }
}

void ReverbEngine::setParameters (const ReverbParameters& p) noexcept
{
    dryGain.setTarget (2.0f * p.dryLevel);
    // Width 0.8 at wet level 1/3 gives 0.9 for a channel's own bank and 0.1 for the other one;
    // width 1 removes the crossfeed.
    wetGain1.setTarget ((p.width + 1.0f) * p.wetLevel * 1.5f);
    wetGain2.setTarget ((1.0f - p.width) * p.wetLevel * 1.5f);
    inputGain = 0.015f;
    damping.setTarget (0.4f * p.damping);
    // Sizes from 0 to 1 map to 0.7 to 0.98, below the 1 at which the combs would not decay; 0.35
    // gives 0.798.
    feedback.setTarget (0.28f * p.roomSize + 0.7f);
}

void ReverbEngine::snap() noexcept
{
    for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        value->snap (sampleRate);
}

void ReverbEngine::advance (int numSamples) noexcept
{
    for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        value->skip (numSamples);
}

void ReverbEngine::processMono (float* samples, int numSamples) noexcept
{
    if (! prepared)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i] * inputGain;
        const float d = damping.next();
        const float f = feedback.next();
        const float out = runAllPasses (allPasses[0], runCombs (combs[0], x, d, f));
        const float dry = dryGain.next();
        const float w1 = wetGain1.next();
        samples[i] = dry * samples[i] + w1 * out;
    }
}

void ReverbEngine::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (! prepared)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = (left[i] + right[i]) * inputGain;
        // Drawn once per sample and shared by both banks, so the channels stay in step.
        const float d = damping.next();
        const float f = feedback.next();
        // Both outputs are finished before either sample is overwritten, since each side mixes in
        // both.
        const float outL = runAllPasses (allPasses[0], runCombs (combs[0], x, d, f));
        const float outR = runAllPasses (allPasses[1], runCombs (combs[1], x, d, f));
        const float dry = dryGain.next();
        const float w1 = wetGain1.next();
        const float w2 = wetGain2.next();
        left[i] = w2 * outR + w1 * outL + dry * left[i];
        right[i] = w2 * outL + w1 * outR + dry * right[i];
    }
}
} // namespace vantrellamp
