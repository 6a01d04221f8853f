#pragma once

#include <cmath>

namespace vantrellamp
{
// The clean blend's longest delay in samples: the clean copy can be held back by up to this
// much to line it up with a capture, and the alignment clamps every delay to it.
inline int cleanBlendMaxDelay (double sampleRate)
{
    return (int) std::ceil (sampleRate * 0.042666666666666665);
}
} // namespace vantrellamp
