#pragma once

#include <atomic>
#include <vector>

namespace vantrellamp
{
// A delay of up to two channels that keeps a stage's dry path in time with the stage's
// latency, and whose length can grow while audio runs.
//
// Hand-over: the message thread fills only the spare arrays and then publishes their
// length in pendingCapacity; the audio thread, at the start of its next process call,
// moves its history into the spares and swaps them in, then clears pendingCapacity. The
// message thread prepares another growth only once pendingCapacity is 0 again, so the two
// threads never touch the same array at the same time.
class BypassWire
{
public:
    static constexpr int maxCapacity = 262144;
    static constexpr int maxChannels = 2;

    // preparation thread, audio stopped: n zero samples of history, no growth pending.
    void resize (int n);

    // message thread: makes a growth to d samples ready when d exceeds the capacity and no
    // growth is pending. Returns whether it did.
    bool requestGrowth (int d);

    // audio thread: out (may be in, or null to only keep the history current) is in delayed
    // by min(delay, capacity) samples, continuing seamlessly from earlier calls. Channels
    // beyond the second are ignored. Never allocates.
    void process (const float* const* in, float* const* out, int channels, int n, int delay) noexcept;

    // any thread
    int capacity() const noexcept { return capacitySamples.load (std::memory_order_acquire); }
    int pendingCapacity() const noexcept { return pending.load (std::memory_order_acquire); }
    // Set when a call asked for more delay than the wire held; stays set until resize.
    bool shortfall() const noexcept { return shortfallSeen.load (std::memory_order_relaxed); }

private:
    struct Arrays
    {
        std::vector<float> history[maxChannels]; // newest sample last
        std::vector<float> scratch;
        std::vector<float> next;
    };

    void takePendingGrowth() noexcept;

    Arrays live, spare;
    std::atomic<int> capacitySamples { 0 };
    std::atomic<int> pending { 0 };
    std::atomic<bool> shortfallSeen { false };
};
} // namespace vantrellamp
