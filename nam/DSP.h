#pragma once

#include <optional>

namespace nam
{
// One neural model, ready to run once Reset has sized it.
//
// Threads: construction, Reset, prewarm and the setters run on one thread at a time, never
// while process runs. process is real-time safe: it allocates nothing, takes no lock, throws
// nothing, and accepts any block of up to the maximum given to Reset.
class DSP
{
public:
    DSP (int inputChannels, int outputChannels, double expectedRate);
    virtual ~DSP() = default;

    DSP (const DSP&) = delete;
    DSP& operator= (const DSP&) = delete;

    int numInputChannels() const noexcept { return inputCount; }
    int numOutputChannels() const noexcept { return outputCount; }

    // Hz the model was trained at; -1 when unknown.
    double expectedSampleRate() const noexcept { return expectedRateHz; }

    virtual bool hasLoudness() const noexcept { return loudnessDb.has_value(); }
    virtual double loudness() const noexcept { return loudnessDb.value_or (0.0); } // dB
    virtual void setLoudness (double db) { loudnessDb = db; }

    // Analog levels in dBu, kept in single precision as the format defines them.
    bool hasInputLevel() const noexcept { return inputLevel.has_value(); }
    double inputLevelDbu() const noexcept { return inputLevel.value_or (0.0f); }
    void setInputLevel (double dbu) { inputLevel = static_cast<float> (dbu); }
    bool hasOutputLevel() const noexcept { return outputLevel.has_value(); }
    double outputLevelDbu() const noexcept { return outputLevel.value_or (0.0f); }
    void setOutputLevel (double dbu) { outputLevel = static_cast<float> (dbu); }

    // Zero samples a reset model needs to settle.
    virtual int prewarmSamples() const noexcept { return 0; }

    // Sizes the model for blocks of up to maxBlockSize frames and clears its history (allocates),
    // then prewarms when the switch is on.
    void Reset (double sampleRate, int maxBlockSize);

    // Runs ceil(P / B) blocks of B = max(maxBlockSize, 1) zeros, discarding the output.
    void prewarm();

    // Per-channel pointers; input and output may not overlap. Blocks longer than the size given
    // to Reset are cut into pieces; before the first Reset the output is silence.
    void process (const float* const* input, float* const* output, int frames) noexcept;

    virtual void setPrewarmOnReset (bool on) { prewarmOnResetFlag = on; }
    bool prewarmOnReset() const noexcept { return prewarmOnResetFlag; }

    int maxBlockSize() const noexcept { return maxBlock; }
    double hostSampleRate() const noexcept { return hostRateHz; }

protected:
    // Allocates for blocks of up to maxFrames and clears the history.
    virtual void resetState (double sampleRate, int maxFrames) = 0;
    // 1 <= frames <= maxBlockSize().
    virtual void processBlock (const float* const* input, float* const* output, int frames) noexcept = 0;

private:
    int inputCount;
    int outputCount;
    double expectedRateHz;
    std::optional<double> loudnessDb;
    std::optional<float> inputLevel;
    std::optional<float> outputLevel;
    double hostRateHz = -1.0;
    int maxBlock = 0;
    bool prewarmOnResetFlag = true;
};
} // namespace nam
