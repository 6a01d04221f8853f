#pragma once

#include <cstdint>

namespace vantrellamp
{
// One advance of a fade: the gain at the first sample of the chunk, the gain reached after
// length samples, and whether the gain moves in this chunk (the stage must run and mix).
struct FadeStep
{
    float from = 1.0f;
    float to = 1.0f;
    bool fading = false;
    std::int32_t length = 0;
};

// The on/off fade of one stage: a wet gain between 0 and 1 that moves linearly towards its
// target, a full swing taking 15 ms. Audio thread only (preparation seeds it while audio is
// stopped).
struct SlotFade
{
    float current = 1.0f;
    float step = 1.0f; // gain change per sample

    // 1 / (0.015 x rate); 1 (instant) when the rate is 0 or below.
    static float stepFor (double sampleRate) noexcept;

    // Sets the step for the rate and the gain at rest at its target, so nothing fades in.
    void seed (double sampleRate, bool on) noexcept;

    FadeStep advance (int n, bool on) noexcept;

    // wet[j] = dry[j] + g x (wet[j] - dry[j]) along the step's ramp; wet is changed in place.
    static void mix (float* const* wet, const float* const* dry, int channels, int n, const FadeStep& s) noexcept;

    // The ramp's gain at sample j of the chunk.
    static float gainAt (const FadeStep& s, int n, int j) noexcept;
};

// Both finite and within the smallest normal float or one float epsilon relative to the
// larger; otherwise only exact equality counts.
bool approximatelyEqual (float a, float b) noexcept;
} // namespace vantrellamp
