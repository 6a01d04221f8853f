/*
 * Turns a stream of samples into a measure of sudden attacks: a sample passes a one-pole
 * high-pass, is squared, and feeds a 5 ms and a 150 ms power average whose quotient is held at its
 * peak.
 */
#include "engine/PulseDetector.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
void PulseDetector::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    hpCoef = (float) std::exp (-2.0 * 3.14159265358979323846 * 3000.0 / rate);
    fastCoef = (float) (1.0 - std::exp (-1.0 / (0.005 * rate)));
    slowCoef = (float) (1.0 - std::exp (-1.0 / (0.15 * rate)));
    prevInput = hp = fastPower = slowPower = 0.0f;
    ratio = 1.0f;
    fresh = false;
}

void PulseDetector::process (const float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        hp = (hp + x - prevInput) * hpCoef;
        prevInput = x;
        const float power = hp * hp;
        fastPower += fastCoef * (power - fastPower);
        slowPower += slowCoef * (power - slowPower);
        // process only raises ratio; the floor keeps digital silence from dividing by zero.
        ratio = std::max (ratio, fastPower / std::max (slowPower, 1.0e-12f));
    }
    fresh = fresh || n > 0;
}
} // namespace vantrellamp
