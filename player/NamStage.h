#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vantrellamp
{
// What the audio thread plays in a capture slot: a fully built engine with a fixed latency.
class NamEngine
{
public:
    virtual ~NamEngine() = default;

    // Samples by which the engine's output lags its input; constant for the engine's life.
    virtual std::int32_t latency() const noexcept = 0;

    // audio thread: processes n samples in place; never allocates.
    virtual void process (float* samples, int n) noexcept = 0;
};

// The slot through which the audio thread plays one neural capture.
//
// Hand-over: the message thread publishes a built engine into `incoming`; the audio thread
// exchanges it into its live slot at the start of its next process call and parks the
// engine it replaced in `retired`, which the message thread frees. A publish is refused
// while the last hand-over or the last retired engine is still outstanding, so the audio
// thread never has to free anything.
class NamStage
{
public:
    NamStage() = default;
    ~NamStage();

    NamStage (const NamStage&) = delete;
    NamStage& operator= (const NamStage&) = delete;

    // message thread: false (the engine is kept by the caller) while a hand-over is pending.
    bool publish (std::unique_ptr<NamEngine>& engine);

    // message thread: frees the engine the audio thread last replaced.
    void collectRetired();

    // audio thread: plays the live engine in place; passes audio through without one.
    void process (float* samples, int n) noexcept;

    // Message or audio thread: latency of the engine last published (0 while none is).
    std::int32_t latency() const noexcept { return liveLatency.load (std::memory_order_acquire); }

private:
    std::atomic<NamEngine*> incoming { nullptr };
    std::atomic<NamEngine*> retired { nullptr };
    NamEngine* live = nullptr; // audio thread
    std::atomic<std::int32_t> liveLatency { 0 };
};
} // namespace vantrellamp
