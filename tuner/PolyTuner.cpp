#include "tuner/PolyTuner.h"

#include <cmath>
#include <numeric>

namespace vantrellamp
{
PolyTuner::PolyTuner() noexcept
{
    setTuning();
}

void PolyTuner::setTuning() noexcept
{
    windowInProgress = false;

    for (int i = 0; i < stringCount; ++i)
        stringHz[(std::size_t) i] = std::exp2 ((notes[(std::size_t) i] - 69) / 12.0) * a4Hz;

    const int used = std::clamp (strings, 1, stringCount);
    std::iota (byFrequency.begin(), byFrequency.end(), 0);
    std::stable_sort (byFrequency.begin(), byFrequency.begin() + used,
                      [this] (int a, int b) { return stringHz[(std::size_t) a] < stringHz[(std::size_t) b]; });

    const double highest = stringHz[(std::size_t) byFrequency[(std::size_t) used - 1]];
    upperHz = 2.0 * highest * std::exp2 (11.0 / 60.0);
    analysisLimitHz = std::min (0.36 * decimatedRate, 1.15 * upperHz + 20.0);

    clearPublished();
}

void PolyTuner::clearPublished() noexcept
{
    published.count = strings;
    for (int i = 0; i < stringCount; ++i)
    {
        auto& record = published.strings[(std::size_t) i];
        record = PolyStringResult {};
        record.target = (float) stringHz[(std::size_t) i];
        record.levelDb = -200.0f;
    }
}

void PolyTuner::feed (const TunerCaptureRing&, double, double) noexcept
{
    showPoly = true;
    needsReset = true;
}

void PolyTuner::reset() noexcept
{
    windowInProgress = false;
    clearPublished();
    published.windowMs = 0.0f;
    published.windowEnd = 0.0;
    published.onsetId = 0;
    published.single = false;
}
} // namespace vantrellamp
