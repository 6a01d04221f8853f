/*
 * Turns attack and release times into one-pole coefficients and keeps the stored envelope usable
 * when the rate, times or mode change and at the end of a block.
 */
#include "engine/AttackRelease.h"

namespace vantrellamp
{
float attackReleaseCoefficient (double ms, const double& sampleRate) noexcept
{
    const double t = ms * 0.001;
    const double fs = sampleRate;
    if (! (t > 0.0) || ! std::isfinite (t) || ! (fs > 0.0) || ! std::isfinite (fs))
        return 0.0f;
    // 10 ms at 48000 Hz spans 480 samples, so c is exp(-1/480), about 0.9979.
    const float c = static_cast<float> (std::exp (-1.0 / (t * fs)));
    if (c < 1e-15f)
        return 0.0f;
    // Very long times round to 1 in float, and a coefficient of 1 would freeze the envelope.
    if (! (c < 1.0f))
        return 0.99999994f;
    return c;
}

void AttackRelease::updateCoefficients() noexcept
{
    attackCoef = attackReleaseCoefficient (attackMs, sampleRate);
    releaseCoef = attackReleaseCoefficient (releaseMs, sampleRate);
}

void AttackRelease::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    updateCoefficients();
    state = 0.0f;
}

void AttackRelease::setTimes (double newAttackMs, double newReleaseMs) noexcept
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    updateCoefficients();
}

void AttackRelease::setMode (int newMode) noexcept
{
    if (newMode == mode)
        return;
    // A peak envelope of 0.5 becomes a mean square of 0.25, so the level carries on across the
    // switch.
    if (newMode == rms)
    {
        const float sq = state * state;
        state = std::isfinite (sq) ? sq : 0.0f;
    }
    else
    {
        state = state > 0.0f ? std::sqrt (state) : 0.0f;
    }
    mode = newMode;
}

void AttackRelease::flush() noexcept
{
    // Both limits below mark the same amplitude, as 1e-15 squared is 1e-30.
    if (! std::isfinite (state))
        state = 0.0f;
    else if (mode == rms ? state < 1e-30f : std::fabs (state) < 1e-15f)
        state = 0.0f;
}
} // namespace vantrellamp
