#pragma once

#include <array>
#include <cstdint>

namespace vantrellamp
{
struct PhaserParams
{
    float mix = 0.0f;      // 0..1
    float rate = 0.5f;     // Hz
    float depth = 0.5f;    // 0..1
    float feedback = 0.0f; // 0..0.5 in use
    std::int32_t stages = 4; // 4 or 6

    friend bool operator== (const PhaserParams&, const PhaserParams&) noexcept = default;
};

// The guitar chain's phaser: a chain of six first-order all-pass stages swept between 200
// and 2500 Hz, with zero-delay feedback around four or six of them. The second channel's
// sweep leads the first by a quarter cycle. Parameters glide (20 ms, the rate 50 ms).
// Audio thread only, apart from prepare.
class Phaser
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int stageCount = 6;

    // A rate of 0 or below becomes 48000; sets the glide factors.
    void prepare (double newSampleRate) noexcept;

    // Clears the states and the oscillator and snaps the glides to p.
    void setParameters (const PhaserParams& p) noexcept;

    // In place on numChannels (0..2) channels; with no channel only time advances. False,
    // changing nothing, for a bad channel count, a negative n or a missing channel.
    bool process (float* const* channels, int numChannels, int n, const PhaserParams& p) noexcept;

    // The glided values and the oscillator, for meters and tests.
    double getSampleRate() const noexcept { return sampleRate; }
    double getMix() const noexcept { return mix; }
    double getDepth() const noexcept { return depth; }
    double getFeedback() const noexcept { return feedback; }
    double getSixStages() const noexcept { return sixStages; }
    double getRate() const noexcept { return rate; }
    double getPhase() const noexcept { return phase; }

    // The feedback the loop uses: capped at 1 / (2 mix + 1) above half mix, so that the
    // wet level stays bounded.
    static double feedbackInUse (double mix, double feedback) noexcept;

private:
    struct Targets
    {
        double mix, depth, feedback, sixStages, rate;
    };
    static Targets targetsOf (const PhaserParams& p) noexcept;

    double sampleRate = 48000.0;
    double smooth20 = 0.0;
    double smooth50 = 0.0;
    std::array<std::array<double, stageCount>, maxChannels> state {};
    std::int32_t channelsInUse = 0;
    double phase = 0.0; // cycles, 0..1
    double mix = 0.0, depth = 0.0, feedback = 0.0, sixStages = 0.0, rate = 0.0;
};
} // namespace vantrellamp
