// Small inline pieces shared by the processor's own source files (the frame, the stage runners,
// the parameter readers and the host interface). Not part of the processor's interface.
#pragma once

#include "processor/AmpProcessor.h"
#include "processor/SmallHelpers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vantrellamp::processing
{
inline bool isStandalone (juce::AudioProcessor::WrapperType type) noexcept
{
    return type == juce::AudioProcessor::wrapperType_Standalone;
}

// The stereo mode the processor picks by itself: the bass chain is mono-minded, the stand-alone
// program plays both inputs, a plug-in follows its host's input layout.
inline int automaticStereoModeFor (const Product& product, juce::AudioProcessor::WrapperType type, int inputChannels)
{
    if (product.isBassChain())
        return 0;
    if (isStandalone (type))
        return 2;
    return inputChannels > 1 ? 1 : 0;
}

using SteadyClock = std::chrono::steady_clock;

inline std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (SteadyClock::now().time_since_epoch()).count();
}

// Adds the time from construction to destruction to one load slot.
class SlotTimer
{
public:
    SlotTimer (std::array<std::int64_t, loadSlotCount>& t, int s) noexcept : times (t), slot (s), start (nowNs()) {}
    ~SlotTimer() { times[(std::size_t) slot] += nowNs() - start; }

    SlotTimer (const SlotTimer&) = delete;
    SlotTimer& operator= (const SlotTimer&) = delete;

private:
    std::array<std::int64_t, loadSlotCount>& times;
    int slot;
    std::int64_t start;
};

inline float readValue (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

inline bool switchOn (const std::atomic<float>* value) noexcept
{
    return value == nullptr || value->load (std::memory_order_relaxed) > 0.5f;
}

inline int roundedValue (const std::atomic<float>* value, int fallback) noexcept
{
    return value == nullptr ? fallback : nearestIndex (value->load (std::memory_order_relaxed), fallback);
}

inline float levelDb (float peak) noexcept
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -90.0f) : -90.0f;
}

inline float peakOf (const float* const* channels, int count, int n) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (channels[c][i]));
    return peak;
}

inline void raiseTo (std::atomic<float>& value, float candidate) noexcept
{
    float seen = value.load (std::memory_order_relaxed);
    while (candidate > seen && ! value.compare_exchange_weak (seen, candidate, std::memory_order_relaxed))
    {
    }
}

// Sample i of n is multiplied by from + i x (to - from) / n.
inline void gainRamp (float* const* channels, int count, int n, float from, float to) noexcept
{
    if (n < 1)
        return;
    if (from == to)
    {
        if (to != 1.0f)
            for (int c = 0; c < count; ++c)
                juce::FloatVectorOperations::multiply (channels[c], to, n);
        return;
    }
    const float increment = (to - from) / (float) n;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] *= from + increment * (float) i;
}

inline bool fits (const juce::AudioBuffer<float>& scratch, int channels, int n) noexcept
{
    return n <= scratch.getNumSamples() && channels <= scratch.getNumChannels();
}

inline void copyInto (juce::AudioBuffer<float>& scratch, const float* const* channels, int count, int n) noexcept
{
    for (int c = 0; c < count; ++c)
        std::memcpy (scratch.getWritePointer (c), channels[c], sizeof (float) * (std::size_t) n);
}

inline constexpr std::array<float, 2> gateCloseMs { 100.0f, 35.0f }; // "Normal", "Metal"
inline constexpr std::array<int, 5> slopeChoices { 6, 12, 18, 24, 48 };
} // namespace vantrellamp::processing
