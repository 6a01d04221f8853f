/*
 * Small stateless helpers that turn decibels into gain, raw parameter values into indices, and
 * tell whether the caller is on the message thread; they share nothing.
 */
#include "processor/SmallHelpers.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace vantrellamp
{
float dbToGainFloor (float dB, float floor) noexcept
{
    // The comparison is false for NaN, which therefore gives silence.
    if (dB > floor)
        return std::pow (10.0f, dB * 0.05f);

    return 0.0f;
}

int nearestIndex (double value, int fallback) noexcept
{
    // Also keeps the cast below within the range of int.
    if (! std::isfinite (value) || std::abs (value) > 1.0e9)
        return fallback;
    return (int) std::nearbyint (value);
}

bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace vantrellamp
