#pragma once

#include <array>
#include <cstdint>

namespace vantrellamp
{
// The envelope filter, sweeping with the playing; it replaces the signal by its dry/wet
// mix. Until its filter lands the mix is the dry signal. Audio thread only, apart from
// prepare.
class EnvelopeFilter
{
public:
    using Settings = std::array<float, 11>;

    // Refused unless 8000 <= rate <= 768000 and maxBlock >= 1; one channel.
    bool prepare (double sampleRate, int maxBlock) noexcept
    {
        prepared = sampleRate >= 8000.0 && sampleRate <= 768000.0 && maxBlock >= 1;
        return prepared;
    }

    void setParameters (const Settings& s) noexcept { settings = s; }

    // Filters the channels in place; with a key the detector listens to the key.
    bool process (float* const*, int, int, const float* const*, int) noexcept { return prepared; }

    const Settings& getParameters() const noexcept { return settings; }

private:
    Settings settings { 6.0f, 3.0f, 120.0f, 150.0f, 3000.0f, 0.0f, 0.0f, 4.0f, 1.0f, 150.0f, 1.0f };
    bool prepared = false;
};
} // namespace vantrellamp
