#pragma once

namespace vantrellamp
{
// The chorus, modulating above its crossover. Until its body lands it adds nothing.
// Audio thread only, apart from prepare.
class Chorus
{
public:
    // Refused unless 8000 <= rate <= 768000, maxBlock >= 1 and one or two channels.
    bool prepare (double sampleRate, int maxBlock, int channels) noexcept
    {
        prepared = sampleRate >= 8000.0 && sampleRate <= 768000.0 && maxBlock >= 1 && (channels == 1 || channels == 2);
        return prepared;
    }

    void updateTargets() noexcept {}

    // Adds the chorus to the channels in place.
    bool process (float* const*, int, int) noexcept { return prepared; }

    bool isPrepared() const noexcept { return prepared; }

    float depth = 0.0f;     // ms, 0..10
    float amount = 0.0f;    // 0..1
    float rate = 0.7f;      // Hz
    float crossover = 200.0f;
    float centre = 8.0f;    // ms

private:
    bool prepared = false;
};
} // namespace vantrellamp
