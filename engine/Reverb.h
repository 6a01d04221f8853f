#pragma once

#include <atomic>
#include <cmath>

namespace vantrellamp
{
// The reverb with its six types. Until its engine lands it keeps its settings, adds no
// wet signal and has no tail. Audio thread only, apart from prepare and tailSeconds.
class Reverb
{
public:
    // The only call that may allocate.
    bool prepare (double newSampleRate, int newMaxBlock, int newChannels) noexcept
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        maxBlock = newMaxBlock < 1 ? 1 : newMaxBlock;
        channels = newChannels < 1 ? 1 : newChannels;
        reset();
        return true;
    }

    void reset() noexcept {}

    // Adds the wet signal in place; feed says whether new input enters the reverb.
    bool process (float* const*, int, int, bool) noexcept { return true; }

    void setType (int t) noexcept { type = t; }
    void setMix (float fraction) noexcept { setFinite (mix, fraction); }
    void setDecay (float d) noexcept { setFinite (decay, d); }
    void setPredelayMs (float ms) noexcept { setFinite (predelayMs, ms); }
    void setHighPassHz (float hz) noexcept { setFinite (highPassHz, hz); }

    int getType() const noexcept { return type; }
    float getMix() const noexcept { return mix; }

    // Any thread: seconds the reverb keeps sounding after its input stops.
    float tailSeconds() const noexcept { return tail.load (std::memory_order_relaxed); }

protected:
    static void setFinite (float& field, float value) noexcept
    {
        if (std::isfinite (value))
            field = value;
    }

    std::atomic<float> tail { 0.0f };
    double sampleRate = 48000.0;
    int maxBlock = 1;
    int channels = 1;
    int type = 3;
    float mix = 0.3f;
    float decay = 1.0f;
    float predelayMs = 0.0f;
    float highPassHz = 120.0f;
};
} // namespace vantrellamp
