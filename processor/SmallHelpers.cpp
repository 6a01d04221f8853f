#include "processor/SmallHelpers.h"

#include <cmath>

namespace vantrellamp
{
float dbToGainFloor (float dB, float floor) noexcept
{
    // The comparison is false for NaN, which therefore gives silence.
    if (dB > floor)
        return std::pow (10.0f, dB * 0.05f);

    return 0.0f;
}
} // namespace vantrellamp
