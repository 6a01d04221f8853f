#pragma once

#include <atomic>

namespace vantrellamp
{
// The cabinet stage. Its impulse response length feeds the processor's tail length; with
// no impulse response loaded it passes audio unchanged. prepare and rebuildIr run under
// the processor's cabinet lock; process and idleTail on the audio thread.
class CabIrBlock
{
public:
    void prepare (double newSampleRate, int newMaxBlock, int newChannels) noexcept
    {
        sampleRate.store (newSampleRate > 0.0 ? newSampleRate : 48000.0, std::memory_order_relaxed);
        maxBlock = newMaxBlock;
        channels = newChannels;
    }

    // In place; does nothing unless active (the stage is on or fading).
    void process (float* const*, int, int, bool) noexcept {}

    // Called instead of process while the stage is off, to keep a pending swap moving.
    void idleTail (int) noexcept {}

    // The caller holds the cabinet lock; nothing to rebuild while no IR is stored.
    void rebuildIr() noexcept {}
    bool holdsIr() const noexcept { return irLength.load (std::memory_order_relaxed) > 0; }

    // Whether the IR is shaped for the bass chain.
    bool daviWeighting = false;

    // Any thread: the current impulse response length in seconds (0 without one).
    double irSeconds() const noexcept
    {
        const double rate = sampleRate.load (std::memory_order_relaxed);
        return rate > 0.0 ? static_cast<double> (irLength.load (std::memory_order_relaxed)) / rate : 0.0;
    }

protected:
    std::atomic<int> irLength { 0 };
    std::atomic<double> sampleRate { 48000.0 };
    int maxBlock = 0;
    int channels = 0;
};
} // namespace vantrellamp
