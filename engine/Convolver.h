#pragma once

// Convolves one or two channels in place with an impulse response of up to 2^24 samples,
// without latency. A response given to loadIr (message thread) is resampled to the stream's
// rate, kept as the pending response and staged into the engine's free slot as soon as no
// swap is running; the audio thread then crossfades to it over 50 ms. The first response
// after prepare fades in from silence. The audio thread takes no lock and allocates nothing.

#include "engine/ConvolutionEngine.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vantrellamp
{
class Convolver
{
public:
    Convolver() = default;

    // Host thread, audio stopped. Builds the engine for responses of up to maxIrSeconds and
    // drops any pending response; the owner loads its response again afterwards. False for a
    // channel count other than 1 or 2, a rate outside (0, 3 MHz], a negative or NaN length.
    bool prepare (double sampleRate, std::uint32_t maxBlock, std::uint32_t channels, double maxIrSeconds);

    // Message thread. Only the first channel is used; it feeds every engine channel. Null
    // data, lengths below 1 and a failed resampling are ignored.
    void loadIr (const float* const* channelPointers, int numChannels, int length, double irRate);

    // Message thread, every timer tick: true when nothing is left to apply.
    bool applyPendingIr();

    // Audio thread. False, leaving the audio untouched, when unprepared or when numChannels
    // is not the prepared channel count.
    bool process (float* const* channelPointers, int numChannels, int numSamples) noexcept;

    // Audio thread (allowed): clears the signal history.
    void reset() noexcept { engine.reset(); }

    bool isPrepared() const noexcept { return prepared.load (std::memory_order_acquire); }
    double getSampleRate() const noexcept { return sampleRate; }
    std::uint32_t getChannels() const noexcept { return channels; }
    std::uint32_t getMaxBlock() const noexcept { return maxBlock; }
    bool hasPendingIr() const noexcept { return needsApply; }
    std::uint32_t getPendingLength() const noexcept { return pendingLength; }
    const std::vector<float>& getPendingIr() const noexcept { return pending; }
    const ConvolutionEngine& getEngine() const noexcept { return engine; }

private:
    bool stagePending();

    double sampleRate = 48000.0;
    std::uint32_t channels = 2;
    std::uint32_t maxBlock = 512;
    std::atomic<bool> prepared { false };
    ConvolutionEngine engine;

    // Message thread: the last response given to loadIr, after resampling and scaling.
    std::vector<float> pending;
    int pendingChannels = 0;
    std::uint32_t pendingLength = 0;
    bool needsApply = false;
};
} // namespace vantrellamp
