#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrellamp
{
// Learns the noise gate's threshold from three seconds of the player's silence: it samples the
// input level 30 times a second, skips the first half second, takes the loudest level of the
// next two seconds, adds a margin and, at the end, writes the threshold ("gate_threshold") and
// switches the gate on ("gate_on"), each as one complete host gesture. Touching either
// parameter during the run cancels it. Message thread only; the input level is the processor's
// atomic, read once per tick.
class GateLearner : public juce::Timer
{
public:
    struct Result
    {
        int status = 0;            // 0 learned, 1 nothing heard, 2 cancelled
        float threshold = -999.0f; // dB; -999 when not learned
    };

    static constexpr int tickHz = 30;
    static constexpr int firstMeasuredTick = 16;
    static constexpr int lastMeasuredTick = 75;
    static constexpr int lastTick = 90;
    static constexpr float quietestHeard = -75.0f; // a loudest level below this heard nothing

    GateLearner (juce::AudioProcessorValueTreeState& parameters, const std::atomic<float>& inputLevelDb);
    ~GateLearner() override;

    // Starts a run (a run in progress starts over): clears what it heard, records the gate's
    // two parameters as they are now and calls onStart.
    void start();

    // Stops a run in progress and reports it cancelled; nothing when idle.
    void cancel();

    // The threshold the run would choose now: the loudest level so far plus the margin,
    // clamped; none before anything was heard or when no run is going.
    std::optional<float> preview() const;

    // One tick of the run.
    void timerCallback() override;

    std::function<void()> onStart;
    std::function<void (Result)> onResult;
    const std::atomic<float>& inputLevel;
    juce::RangedAudioParameter* gateSwitch;
    juce::RangedAudioParameter* threshold;
    float margin = 6.0f;
    float lowestThreshold = -80.0f;
    float highestThreshold = -10.0f;
    bool running = false;
    int ticks = 0;
    float loudest = -120.0f;
    std::vector<float> levels; // one input level per tick of the run
    float gateSwitchAtStart = 0.0f;
    float thresholdAtStart = 0.0f;

private:
    void finish (Result result);

    std::unique_ptr<juce::ParameterAttachment> switchAttachment;
    std::unique_ptr<juce::ParameterAttachment> thresholdAttachment;
};
} // namespace vantrellamp
