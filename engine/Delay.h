#pragma once

#include <atomic>
#include <cmath>

namespace vantrellamp
{
// Echo with dark feedback and tempo sync. Until its body lands it keeps its settings,
// adds no wet signal and has no tail. Audio thread only, apart from prepare and
// tailSeconds.
class Delay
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

    // Adds the wet signal in place; feed says whether new input enters the delay.
    bool process (float* const*, int, int, bool) noexcept { return true; }

    // Setters ignore values that are not finite.
    void setTime (float ms) noexcept { setFinite (timeMs, ms); }
    void setFeedback (float fraction) noexcept { setFinite (feedback, fraction); }
    void setDark (float hz) noexcept { setFinite (darkHz, hz); }
    void setOffsetMs (float ms) noexcept { setFinite (offsetMs, ms); }
    void setMix (float fraction) noexcept { setFinite (mix, fraction); }

    float getTimeMs() const noexcept { return timeMs; }
    float getFeedback() const noexcept { return feedback; }
    float getDarkHz() const noexcept { return darkHz; }
    float getOffsetMs() const noexcept { return offsetMs; }
    float getMix() const noexcept { return mix; }

    // Any thread: seconds the delay keeps sounding after its input stops.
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
    float timeMs = 350.0f;
    float feedback = 0.35f;
    float darkHz = 16000.0f;
    float offsetMs = 0.0f;
    float mix = 0.0f;
};
} // namespace vantrellamp
