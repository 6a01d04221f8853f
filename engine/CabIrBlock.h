#pragma once

#include <atomic>

namespace vantrellamp
{
// The cabinet stage. Its impulse response length feeds the processor's tail length;
// with no impulse response loaded it passes audio unchanged.
class CabIrBlock
{
public:
    // Any thread: the current impulse response length in seconds (0 without one).
    double irSeconds() const noexcept
    {
        const double rate = sampleRate.load (std::memory_order_relaxed);
        return rate > 0.0 ? static_cast<double> (irLength.load (std::memory_order_relaxed)) / rate : 0.0;
    }

protected:
    std::atomic<int> irLength { 0 };
    std::atomic<double> sampleRate { 48000.0 };
};
} // namespace vantrellamp
