#pragma once

// Attack and release detector: the one-pole envelope follower with separate
// rise and fall times shared by every level-driven block. Peak mode follows |x|, RMS mode
// the mean square x^2. No heap, no virtual functions; embedded by value in its owner.

#include <cmath>
#include <cstdint>

namespace vantrellamp
{
// The coefficient rule: exp(-1 / (ms x 0.001 x fs)) rounded to float; 0 for a time or rate
// that is not positive and finite; below 1e-15 gives 0; never 1 (at most 0.99999994).
float attackReleaseCoefficient (double ms, const double& sampleRate) noexcept;

class AttackRelease
{
public:
    enum Mode : std::int32_t
    {
        peak = 0,
        rms = 1
    };

    // Stores the rate, recomputes both coefficients and clears the envelope (mode kept).
    void prepare (double newSampleRate) noexcept;

    // Stores both times and recomputes both coefficients; the envelope is kept.
    void setTimes (double newAttackMs, double newReleaseMs) noexcept;

    // Switching to RMS squares the envelope, to peak takes its root; no change, no effect.
    void setMode (int newMode) noexcept;

    // Per sample: the envelope (peak) or its root (RMS).
    float step (float x) noexcept
    {
        const float v = mode == rms ? x * x : std::fabs (x);
        const float coef = v > state ? attackCoef : releaseCoef;
        state = v + (state - v) * coef;
        return mode == rms ? std::sqrt (state) : state;
    }

    // End of block: non-finite state to 0; below 1e-30 (RMS) or 1e-15 in magnitude (peak) to 0.
    void flush() noexcept;

    // Clears the envelope.
    void reset() noexcept { state = 0.0f; }

    double getSampleRate() const noexcept { return sampleRate; }
    double getAttackMs() const noexcept { return attackMs; }
    double getReleaseMs() const noexcept { return releaseMs; }
    float getAttackCoef() const noexcept { return attackCoef; }
    float getReleaseCoef() const noexcept { return releaseCoef; }
    int getMode() const noexcept { return mode; }

    // The envelope: the mean square in RMS mode.
    float getState() const noexcept { return state; }
    void setState (float s) noexcept { state = s; }

private:
    void updateCoefficients() noexcept;

    double sampleRate = 48000.0;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float state = 0.0f;
    std::int32_t mode = rms;
};
} // namespace vantrellamp
