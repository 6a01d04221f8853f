#pragma once

#include <atomic>
#include <cstdint>

namespace vantrellamp
{
// The slot through which the audio thread plays one neural capture. Until captures can be
// loaded it holds no engine and reports no latency.
class NamStage
{
public:
    // Message or audio thread: latency in samples of the live engine (0 while none is live).
    std::int32_t latency() const noexcept { return liveLatency.load (std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> liveLatency { 0 };
};
} // namespace vantrellamp
