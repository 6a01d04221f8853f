#include "engine/Limiter.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
bool Limiter::prepare (double newSampleRate, int channels, int newMaxBlock, const LimiterConfig& config)
{
    prepared = false;
    channels = std::max (channels, 2);

    const bool acceptable = newSampleRate > 0.0 && std::isfinite (newSampleRate) && newSampleRate <= 3000000.0
                         && config.tapsPerPhase >= 4 && config.tapsPerPhase <= 1024
                         && std::isfinite (config.lookaheadMs) && config.lookaheadMs >= 0.0
                         && channels <= 16 && config.factor <= 16;
    const int maxLookahead = acceptable ? (int) std::ceil (0.02 * newSampleRate) : 0;

    if (! acceptable || maxLookahead < 2)
    {
        dryLine.prepare (0, channels);
        return false;
    }

    sampleRate = newSampleRate;
    maxChannels = channels;
    factor = std::max (config.factor, 2);
    tapsPerPhase = config.tapsPerPhase;
    maxBlock = std::min (std::max (newMaxBlock, 1), 1048576);

    const auto wanted = (int) std::nearbyint (std::clamp (config.lookaheadMs, 0.0, 20.0) * 0.001 * sampleRate);
    lookaheadSamples = maxLookahead < wanted ? maxLookahead : std::max (wanted, 2);

    prepared = true;
    lookahead.prepare (latency(), maxChannels);
    dryLine.prepare (latency(), maxChannels);
    reset();
    return true;
}

void Limiter::reset() noexcept
{
    lookahead.clear();
    gainDb = 0.0f;
    smoothGainDb = 0.0f;
}

bool Limiter::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! prepared || numChannels < 1 || numChannels > maxChannels)
        return false;

    if (numChannels != lastChannels)
    {
        reset();
        lastChannels = numChannels;
    }

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            float& x = channels[c][i];
            x = std::isfinite (x) ? std::clamp (x, -1.0e6f, 1.0e6f) : 0.0f;
        }

    lookahead.process (channels, channels, numChannels, numSamples);
    return true;
}
} // namespace vantrellamp
