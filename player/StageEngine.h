#pragma once

#include <atomic>
#include <cstdint>

namespace vantrellamp
{
// What a NamStage plays: a fully prepared engine that the audio thread runs in place. NamEngine
// is the one the product builds from a capture; tests hand the stage engines with known
// answers through the same interface.
//
// Threads: everything but process runs on the thread that owns the stage (message thread or
// a fit's worker), and never while the audio thread processes the engine.
class StageEngine
{
public:
    StageEngine() = default;
    virtual ~StageEngine()
    {
        if (retiredCount != nullptr)
            --*retiredCount;
    }

    StageEngine (const StageEngine&) = delete;
    StageEngine& operator= (const StageEngine&) = delete;

    // (Re)prepares for the host's rate, largest block and channel count; returns isReady().
    virtual bool prepare (double, int, int) { return true; }
    // False when prepare must run before the engine can play this format.
    virtual bool isPreparedFor (double, int, int) const noexcept { return true; }
    virtual bool isReady() const noexcept { return true; }

    // Host samples by which the output lags the input; fixed until the next prepare.
    virtual std::int32_t latency() const noexcept = 0;
    virtual std::int32_t settleSamples() const noexcept { return 0; }
    virtual double modelRate() const noexcept { return 0.0; }
    virtual bool hasLoudness() const noexcept { return false; }
    virtual double loudness() const noexcept { return 0.0; } // dB
    virtual std::uint32_t identity() const noexcept { return 0; }

    // Runs outstanding tails now, off the audio thread.
    virtual void flush() {}

    // audio thread: processes 0, 1 or 2 channels of n samples in place; false when it cannot.
    virtual bool process (float* const* channels, int channelCount, int n) noexcept = 0;

    // The stage's gain flag and silent-sample counters; set when the stage adopts the engine.
    void connect (const std::atomic<bool>* stageGainFlag, std::atomic<std::int64_t>* stageTailCounter,
                  std::atomic<std::int64_t>* stageFlushCounter) noexcept
    {
        gainFlag = stageGainFlag;
        tailCounter = stageTailCounter;
        flushCounter = stageFlushCounter;
    }

    // The stage's count of retired engines, which this engine's destruction decrements.
    void countRetiredIn (std::int32_t* stageRetiredCount) noexcept { retiredCount = stageRetiredCount; }

protected:
    const std::atomic<bool>* gainFlag = nullptr;
    std::atomic<std::int64_t>* tailCounter = nullptr;
    std::atomic<std::int64_t>* flushCounter = nullptr;

private:
    std::int32_t* retiredCount = nullptr;
};
} // namespace vantrellamp
