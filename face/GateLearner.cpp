/*
 * Runs a timed measurement as a small state machine driven by the timer. start resets the run,
 * each tick reads one level and moves through skipping, measuring and waiting, and the last tick
 * decides the outcome. A run ends with running cleared and the timer stopped before onResult is
 * called, so that callback may start another run.
 */
#include "face/GateLearner.h"

#include <algorithm>

namespace vantrellamp
{
namespace
{
// The attachment serves only to write values as gestures, hence the empty callback. A missing
// parameter gives a null attachment, which is tested before each write.
std::unique_ptr<juce::ParameterAttachment> attachmentFor (juce::RangedAudioParameter* parameter)
{
    if (parameter == nullptr)
        return nullptr;
    return std::make_unique<juce::ParameterAttachment> (*parameter, [] (float) {});
}

// A missing parameter reads as a constant 0, so it never looks touched during a run.
float normalisedOf (const juce::RangedAudioParameter* parameter)
{
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}
} // namespace

GateLearner::GateLearner (juce::AudioProcessorValueTreeState& parameters, const std::atomic<float>& inputLevelDb)
    : inputLevel (inputLevelDb),
      gateSwitch (parameters.getParameter ("gate_on")),
      threshold (parameters.getParameter ("gate_threshold")),
      switchAttachment (attachmentFor (gateSwitch)),
      thresholdAttachment (attachmentFor (threshold))
{
}

GateLearner::~GateLearner()
{
    stopTimer();
}

void GateLearner::start()
{
    running = true;
    ticks = 0;
    loudest = -120.0f;
    levels.clear();
    levels.reserve ((std::size_t) lastTick);
    gateSwitchAtStart = normalisedOf (gateSwitch);
    thresholdAtStart = normalisedOf (threshold);
    startTimerHz (tickHz);
    if (onStart)
        onStart();
}

void GateLearner::cancel()
{
    if (running)
        finish ({ 2, -999.0f });
}

void GateLearner::finish (Result result)
{
    running = false;
    stopTimer();
    if (onResult)
        onResult (result);
}

std::optional<float> GateLearner::preview() const
{
    // loudest starts at -120, so a value still at or below -119 means no measured tick has brought
    // a real level yet.
    if (! running || ! (loudest > -119.0f))
        return std::nullopt;
    return std::clamp (loudest + margin, lowestThreshold, highestThreshold);
}

void GateLearner::timerCallback()
{
    if (! running)
    {
        stopTimer();
        return;
    }

    // Checked before the level is used, so a change made by the last tick still cancels instead of
    // being overwritten.
    if (! juce::approximatelyEqual (normalisedOf (gateSwitch), gateSwitchAtStart)
        || ! juce::approximatelyEqual (normalisedOf (threshold), thresholdAtStart))
    {
        finish ({ 2, -999.0f });
        return;
    }

    const float level = inputLevel.load (std::memory_order_relaxed);
    ++ticks;
    if (levels.size() < (std::size_t) lastTick)
        levels.push_back (level);

    if (ticks < firstMeasuredTick)
        return;

    // Ticks 16 to 75 are 60 readings, two seconds at 30 Hz; ticks 76 to 89 only wait.
    if (ticks <= lastMeasuredTick)
    {
        loudest = std::max (loudest, level);
        return;
    }

    if (ticks < lastTick)
        return;

    if (loudest >= quietestHeard)
    {
        // With the default margin and limits, a loudest level of -62 gives -56, while -12 gives -6
        // and is clamped to -10.
        const float learned = std::clamp (loudest + margin, lowestThreshold, highestThreshold);
        running = false;
        stopTimer();
        // The threshold is written before the switch, so the gate comes on with the learned value
        // already set.
        if (thresholdAttachment != nullptr)
            thresholdAttachment->setValueAsCompleteGesture (learned);
        if (switchAttachment != nullptr)
            switchAttachment->setValueAsCompleteGesture (1.0f);
        if (onResult)
            onResult ({ 0, learned });
        return;
    }

    finish ({ 1, -999.0f });
}
} // namespace vantrellamp
