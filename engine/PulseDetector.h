#pragma once

namespace vantrellamp
{
// The input "pulse" that lights the underwater view: the ratio of the short-term to the
// long-term power above 3 kHz, near 1 for a steady signal and well above 1 on a pick
// attack. Audio thread only (prepared while audio is stopped).
struct PulseDetector
{
    double rate = 48000.0;
    float hpCoef = 0.0f;
    float fastCoef = 0.0f;
    float slowCoef = 0.0f;
    float prevInput = 0.0f;
    float hp = 0.0f;
    float fastPower = 0.0f;
    float slowPower = 0.0f;
    float ratio = 1.0f;
    bool fresh = false;

    void prepare (double sampleRate) noexcept;
    void process (const float* samples, int n) noexcept;
};
} // namespace vantrellamp
