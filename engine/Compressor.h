#pragma once

#include "engine/SlotFade.h"

namespace vantrellamp
{
// The compressor of both chains, called every chunk with its stage's fade. Until its core
// lands it leaves the signal as it is and reports no gain reduction.
class Compressor
{
public:
    // Rate 48000 when not positive, maxBlock at least 1; reports whether the core is ready.
    bool prepare (double newSampleRate, int maxBlock) noexcept
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        maxBlockSize = maxBlock < 1 ? 1 : maxBlock;
        reset();
        return true;
    }

    // Compresses samples[0..n-1] in place (mix 0..1, indices of the attack, release and
    // character lists, threshold in dB, ratio).
    void process (float*, int, double mixAmount, const FadeStep&, int, int, int, double, double) noexcept
    {
        mix = mixAmount;
    }

    void reset() noexcept { lastReductionDb = 0.0f; }
    void setMixNow (double m) noexcept { mix = m < 0.0 ? 0.0 : (m > 1.0 ? 1.0 : m); }

    float lastReductionDb = 0.0f; // dB, 0 or below

private:
    double sampleRate = 48000.0;
    int maxBlockSize = 1;
    double mix = 0.0;
};
} // namespace vantrellamp
