#include "engine/Gate.h"

namespace vantrellamp
{
bool Gate::prepare (double newSampleRate, int maxBlock, int numChannels)
{
    prepared = false;
    if (maxBlock < 1 || numChannels < 1 || numChannels > 16)
        return false;

    sampleRate = newSampleRate > 1000.0 ? newSampleRate : 48000.0;
    gainBuffer.assign ((std::size_t) maxBlock, 1.0f);
    maxChannels = numChannels;
    gainCount = 0;
    engage = 0.0f;
    outputGain = 1.0f;
    prepared = true;
    return true;
}

void Gate::snapEngage (bool on) noexcept
{
    engage = on ? 1.0f : 0.0f;
    outputGain = 1.0f + (blockEndGain - 1.0f) * engage;
}

bool Gate::computeGain (float* const*, int numChannels, int numSamples, bool on, float) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > maxChannels
        || numSamples > (int) gainBuffer.size())
        return false;

    // An open gate: the gain buffer keeps its ones.
    gainCount = numSamples;
    engage = on ? 1.0f : 0.0f;
    outputGain = 1.0f;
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

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] *= gainBuffer[(std::size_t) i];
    return true;
}
} // namespace vantrellamp
