#pragma once

#include <atomic>

namespace vantrellamp
{
// Echo with dark feedback and tempo sync. The processing body arrives with the delay itself;
// until then it adds no wet signal and has no tail.
class Delay
{
public:
    // Any thread: seconds the delay keeps sounding after its input stops.
    float tailSeconds() const noexcept { return tail.load (std::memory_order_relaxed); }

protected:
    std::atomic<float> tail { 0.0f };
};
} // namespace vantrellamp
