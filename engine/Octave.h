#pragma once

#include <array>

namespace vantrellamp
{
// The octave pedal: one and two octaves down. Until its voices land it adds nothing.
// Audio thread only, apart from prepare.
class Octave
{
public:
    // {maximum 1, maximum 2, level 1, level 2, tone Hz, low-cut Hz, threshold dB}
    using Settings = std::array<float, 7>;

    bool prepare (double sampleRate, int maxBlock, int channels) noexcept
    {
        prepared = sampleRate > 0.0 && maxBlock >= 1 && channels >= 1;
        return prepared;
    }

    void setParameters (const Settings& s) noexcept { settings = s; }

    // Adds the octave voices to every given channel in place (no channel: time advances).
    bool process (float* const*, int, int) noexcept { return prepared; }

    const Settings& getParameters() const noexcept { return settings; }

private:
    Settings settings { 1.25f, 0.0f, 0.0f, 0.0f, 120.0f, 10.0f, -50.0f };
    bool prepared = false;
};
} // namespace vantrellamp
