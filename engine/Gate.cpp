/*
 * Runs a noise gate in two steps per block: computeGain reads the channels and works out one gain
 * per sample in gainBuffer, then applyGain multiplies those gains into the audio. Within
 * computeGain each sample is high-passed, reduced to one level and handed to stepGain, which
 * advances the open state, the hold, the gain and the on/off fade together. Both calls fail until
 * prepare has succeeded, and applyGain takes no more samples than the last computeGain covered.
 * Once switched off and faded out, the gate rests at unity with its detector and gain standing
 * still.
 */
#include "engine/Gate.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
float flushedTiny (float x) noexcept
{
    return std::fabs (x) < 1.0e-15f ? 0.0f : x;
}
} // namespace

bool Gate::prepare (double newSampleRate, int maxBlock, int numChannels)
{
    // Cleared first, so a refused call or a throwing allocation leaves the gate unprepared.
    prepared = false;
    if (maxBlock < 1 || numChannels < 1 || numChannels > 16)
        return false;

    sampleRate = newSampleRate > 1000.0 ? newSampleRate : 48000.0;
    gainBuffer.assign ((std::size_t) maxBlock, 1.0f);
    maxChannels = numChannels;
    setParameters (params);

    gain = blockEndGain = floorGain;
    engage = 0.0f;
    detector.reset();
    std::fill (std::begin (hpfIn), std::end (hpfIn), 0.0f);
    std::fill (std::begin (hpfOut), std::end (hpfOut), 0.0f);
    channelsSeen = 0;
    open = false;
    holdCounter = 0;
    gainCount = 0;
    outputGain = 1.0f;
    resting = false;
    prepared = true;
    return true;
}

void Gate::setParameters (const GateParams& p) noexcept
{
    params = p;
    detector.prepare (sampleRate);
    detector.setMode (AttackRelease::peak);
    detector.setTimes (params.detectAttackMs, params.detectReleaseMs);

    const double fs = sampleRate;
    holdSamples = (std::int32_t) std::nearbyint ((double) params.holdMs * 0.001 * fs);
    hpfCoef = (float) std::exp (-2.0 * 3.14159265358979323846 * std::max ((double) params.sidechainHpfHz, 0.0) / fs);
    floorGain = (float) std::pow (10.0, (double) params.floorDb / 20.0);
    // Opening adds a fixed step while closing multiplies by a fixed factor, so the fall is even in
    // dB: a floorDb of -60 over 100 ms at 48 kHz is 4800 samples of -0.0125 dB. A time of 0 gives
    // one full step.
    openStep = (float) ((1.0 - (double) floorGain) / std::max ((double) params.openMs * 0.001 * fs, 1.0));
    closeFactor = (float) std::pow ((double) floorGain, 1.0 / std::max ((double) params.closeMs * 0.001 * fs, 1.0));
    engageStep = (float) (1.0 / std::max ((double) params.engageMs * 0.001 * fs, 1.0));
}

void Gate::snapEngage (bool on) noexcept
{
    engage = on ? 1.0f : 0.0f;
    outputGain = 1.0f + (blockEndGain - 1.0f) * engage;
}

float Gate::stepGain (float d, float openLevel, float closeLevel, bool on) noexcept
{
    const float level = detector.step (d);

    // Once open, the hold runs down only while the level is under closeLevel; a sample at or above
    // it refills the hold, so only an unbroken quiet stretch closes the gate.
    if (! open)
    {
        if (level > openLevel)
        {
            open = true;
            holdCounter = holdSamples;
        }
    }
    else if (level < closeLevel)
    {
        if (--holdCounter <= 0)
            open = false;
    }
    else
    {
        holdCounter = holdSamples;
    }

    const float target = open ? 1.0f : floorGain;
    if (target > gain)
        gain = std::min (target, gain + openStep);
    else if (gain > target)
        gain = std::max (target, gain * closeFactor);

    // min and max land exactly on the target, which computeGain relies on when it compares engage
    // with 0 to start resting.
    const float engageTarget = on ? 1.0f : 0.0f;
    if (engage < engageTarget)
        engage = std::min (engageTarget, engage + engageStep);
    else if (engage > engageTarget)
        engage = std::max (engageTarget, engage - engageStep);

    return 1.0f + (gain - 1.0f) * engage;
}

// Without channels the gate still lives through numSamples of silence, so the hold and the fades
// move on. The loop ends early once a step changes none of the compared values.
void Gate::settle (int numSamples, bool on, float openLevel, float closeLevel) noexcept
{
    for (int k = 0; k < numSamples; ++k)
    {
        const float envelope = detector.getState();
        const float lastGain = gain, lastEngage = engage;
        const auto lastHold = holdCounter;
        const bool lastOpen = open;

        stepGain (0.0f, openLevel, closeLevel, on);

        if (! std::isfinite (detector.getState()))
            break;
        if (detector.getState() == envelope && gain == lastGain && engage == lastEngage && holdCounter == lastHold
            && open == lastOpen)
            break;
    }

    detector.flush();
    blockEndGain = gain;
    outputGain = 1.0f + (gain - 1.0f) * engage;
}

bool Gate::computeGain (float* const* channels, int numChannels, int numSamples, bool on, float thresholdDb) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > maxChannels
        || numSamples > (int) gainBuffer.size())
        return false;
    if (numSamples == 0)
        return true;

    if (! on && engage == 0.0f)
    {
        // The whole buffer is filled once, not just numSamples, so later resting blocks of any
        // accepted length find unity there.
        if (! resting)
            std::fill (gainBuffer.begin(), gainBuffer.end(), 1.0f);
        resting = true;
        blockEndGain = gain;
        outputGain = 1.0f;
        gainCount = numSamples;
        return true;
    }
    if (resting)
    {
        // Back on after resting: it resumes from the state it rested in and fades in over
        // engageMs as ever; only the side-chain high-pass starts afresh, as its memory of the
        // last sample heard before resting would read as a step.
        resting = false;
        std::fill (std::begin (hpfIn), std::end (hpfIn), 0.0f);
        std::fill (std::begin (hpfOut), std::end (hpfOut), 0.0f);
    }

    const int analysed = std::min (numChannels, 2);
    // A channel that drops out loses its filter memory, so it does not come back to a stale last
    // sample.
    for (int c = analysed; c < channelsSeen; ++c)
        hpfIn[c] = hpfOut[c] = 0.0f;
    channelsSeen = analysed;
    // Stays 0 after a block without channels, so applyGain then refuses audio rather than reuse
    // old gains.
    gainCount = 0;

    if (! std::isfinite (thresholdDb))
        thresholdDb = -50.0f;
    const auto openLevel = (float) std::pow (10.0, 0.05 * (double) thresholdDb);
    const auto closeLevel = (float) std::pow (10.0, 0.05 * (double) (thresholdDb - params.hysteresisDb));

    if (analysed == 0)
    {
        settle (numSamples, on, openLevel, closeLevel);
        return true;
    }

    const float clip = params.inputClip;
    float* const out = gainBuffer.data();
    for (int k = 0; k < numSamples; ++k)
    {
        float y[2] {};
        for (int c = 0; c < analysed; ++c)
        {
            float x = channels[c][k];
            // hpfOut feeds back into the next sample, so a non-finite input would linger there; it
            // counts as silence instead.
            x = std::isfinite (x) ? std::clamp (x, -clip, clip) : 0.0f;
            float v = x - hpfIn[c] + hpfOut[c] * hpfCoef;
            if (! std::isfinite (v))
                v = 0.0f;
            hpfIn[c] = flushedTiny (x);
            hpfOut[c] = flushedTiny (v);
            y[c] = v;
        }

        // One level drives both channels, so they get the same gain. For 0.6 and 0.8 the maximum
        // gives 0.8, the RMS 0.7071.
        float d;
        if (analysed == 1)
            d = std::fabs (y[0]);
        else if (params.rmsAcrossChannels == 0)
            d = std::max (std::fabs (y[0]), std::fabs (y[1]));
        else
            d = std::sqrt ((y[0] * y[0] + y[1] * y[1]) * 0.5f);

        out[k] = stepGain (d, openLevel, closeLevel, on);
    }

    detector.flush();
    blockEndGain = gain;
    outputGain = out[numSamples - 1];
    gainCount = numSamples;
    return true;
}

bool Gate::applyGain (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > maxChannels)
        return false;
    if (numChannels == 0)
        return true;
    if (numSamples > gainCount)
        return false;
    if (resting)
        return true; // unity

    const float* const g = gainBuffer.data();
    for (int c = 0; c < numChannels; ++c)
    {
        // Channels past the two that computeGain analyses get the same gains.
        float* const x = channels[c];
        for (int i = 0; i < numSamples; ++i)
            x[i] *= g[i];
    }
    return true;
}
} // namespace vantrellamp
