#pragma once

#include "player/StageEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrellamp
{
// The slot through which the audio thread plays one neural capture.
//
// Hand-over: the owning thread builds and prepares an engine, makes it pending and publishes
// it by exchanging it into `live`. The engine it replaces is parked in a fixed list of 64,
// stamped with the audio block counter read after the exchange. The audio thread increments
// that counter (a sequentially consistent read-modify-write) before it loads `live`, so once
// the counter has passed a stamp no process call can still be inside the parked engine, and
// the owning thread frees it without a lock. While the list is full a publish is refused and
// the engine stays pending until a later publish finds room; nothing is ever written past
// the list and the audio thread never frees, allocates or waits.
//
// Threads: process, latency and tailSamples may run on the audio thread; everything else on
// the owning thread (the message thread, or the worker of a private stage). setHostFormat,
// setFormat and flush touch the live engine, so they run only while no audio thread
// processes the stage.
class NamStage
{
public:
    static constexpr int retireCapacity = 64;

    NamStage();
    ~NamStage();

    NamStage (const NamStage&) = delete;
    NamStage& operator= (const NamStage&) = delete;

    // owning thread. Channels other than 1 count as 2; a block below 1 as 1.
    bool setHostFormat (double rate, int block, int channels);
    bool setFormat (double rate, int block);

    // owning thread: adopts an engine (preparing it for the stage's format when needed) and
    // publishes it. False, with the engine destroyed, when it is not ready; true otherwise,
    // even when the publish must wait for room in the retire list.
    bool install (std::unique_ptr<StageEngine> engine);
    bool load (const std::uint8_t* bytes, std::size_t size, double gainDb);

    // owning thread: frees retired engines the audio thread has left, and retries a refused
    // publish. True when a waiting change went live.
    bool publish();

    // owning thread: from the next process call on the stage plays nothing.
    bool clear();

    void flush();

    // Figures of the engine last made live; 0 without one.
    std::int32_t latency() const noexcept; // any thread
    std::int32_t settleSamples() const noexcept;
    double modelRate() const noexcept;
    bool hasLoudness() const noexcept;
    double loudness() const noexcept;
    std::uint32_t identity() const noexcept;
    std::int64_t tailSamples() const noexcept;  // any thread: samples live engines ran on silence
    std::int64_t flushSamples() const noexcept; // samples flushes ran on silence

    // owning thread: for the owner's bookkeeping and for tests.
    int retiredEngines() const noexcept;
    bool hasPending() const noexcept;
    const StageEngine* lastPublished() const noexcept;
    std::uint64_t blockCount() const noexcept;

    // audio thread: runs the live engine in place on 0, 1 or 2 channels. With nothing live the
    // buffers are left as they are and the result is true.
    bool process (float* const* channels, int channelCount, int n, bool gainFlag) noexcept;

private:
    struct State;

    bool publishPending();
    void trimRetired();
    void retire (StageEngine* previous);

    std::unique_ptr<State> state;
};
} // namespace vantrellamp
