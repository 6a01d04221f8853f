#pragma once

#include <atomic>

namespace vantrellamp
{
// The reverb. Until its body lands it adds no wet signal and has no tail.
class Reverb
{
public:
    // Any thread: seconds the reverb keeps sounding after its input stops.
    float tailSeconds() const noexcept { return tail.load (std::memory_order_relaxed); }

protected:
    std::atomic<float> tail { 0.0f };
};
} // namespace vantrellamp
