#pragma once

// One switchable stage of the instrument filter: a second-order Butterworth
// high-pass or low-pass per channel (two channels, shared coefficients) that crossfades
// between its input and its filtered signal when switched, and glides its corner in the
// logarithmic domain at a control rate of 32 samples. Audio thread only.

#include <array>
#include <cstdint>

namespace vantrellamp
{
class FilterStage
{
public:
    static constexpr int controlPeriod = 32;
    static constexpr int maxChannels = 2;

    // One biquad section in transposed direct form II (double coefficients and states).
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };

    // Stores the kind, engage = on ? 1 : 0, the cutoff, counter 0; designs both sections
    // and clears their states.
    void init (bool isHighPass, bool on, double newCutoffHz, double sampleRate) noexcept;

    // Coefficients for the stored cutoff (clamped to 1 Hz .. 0.45 x rate); states kept.
    void design (double sampleRate) noexcept;

    // Filters the first min(count, 2) channels of n samples in place.
    void process (float* const* channels, int count, int n, bool on, double targetHz,
                  double sampleRate, float engageStep, double glide) noexcept;

    bool isHighPass() const noexcept { return highPass; }
    float getEngage() const noexcept { return engage; }
    double getCutoffHz() const noexcept { return cutoffHz; }
    int getCounter() const noexcept { return counter; }
    const Section& section (int channel) const noexcept { return sections[(std::size_t) channel]; }
    Section& section (int channel) noexcept { return sections[(std::size_t) channel]; }

private:
    void clearStates() noexcept;

    bool highPass = true;
    float engage = 0.0f;
    double cutoffHz = 100.0;
    std::array<Section, maxChannels> sections {};
    std::int32_t counter = 0;
};
} // namespace vantrellamp
