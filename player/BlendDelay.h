#pragma once

#include <cmath>
#include <limits>

namespace vantrellamp
{
// The longest delay, in samples, that the clean blend carries on its aligned dry path at
// this rate: 2048 at 48 kHz. The clean path's alignment is limited to it. A rate that is
// not a positive number gives 0.
inline int cleanBlendMaxDelay (double sampleRate) noexcept
{
    const double samples = std::ceil (sampleRate * 0.042666666666666665);
    if (! (samples > 0.0))
        return 0;
    return samples < (double) std::numeric_limits<int>::max() ? (int) samples : std::numeric_limits<int>::max();
}
} // namespace vantrellamp
