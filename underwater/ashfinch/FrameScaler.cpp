#include "underwater/ashfinch/FrameScaler.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::ashfinch
{
namespace
{
// The scale one step up from here, never above the best allowed.
float scaleAbove (float scale, float best)
{
    return std::min (scale < 0.74f ? 0.75f : 1.0f, best);
}
} // namespace

int FrameScaler::step (float x, bool gpu)
{
    if (foot > 0 && footMargin < 0.0f && x >= 0.0f)
        footMargin = std::max (msAtFootStep - x, 0.0f);

    if (x > slowMs)
    {
        ++slowCount;
        calmCount = 0;
        if (slowCount < slowSeconds)
            return unchanged;
        if (scale > 0.76f)
            scale = 0.75f;
        else if (scale > 0.51f)
            scale = 0.5f;
        else if (gpu && foot < highestFoot)
        {
            ++foot;
            msAtFootStep = x;
            footMargin = -1.0f;
        }
        else
            return unchanged; // nothing left to lower: the slow seconds keep counting
        slowCount = 0;
        return lowered;
    }

    if (! (x >= 0.0f)) // nothing measured, or not a number
        return unchanged;

    slowCount = 0;
    bool calm = false;
    const float up = scaleAbove (scale, bestScale);
    if (foot > 0)
        calm = x + footMargin < calmMs;
    else if (up > scale + 0.01f)
    {
        float ratio = up / std::max (scale, 0.01f);
        if (gpu)
            ratio *= ratio; // the GPU's cost follows the pixel count
        calm = x * ratio < calmMs;
    }
    if (! calm)
    {
        calmCount = 0;
        return unchanged;
    }
    if (++calmCount < calmSeconds)
        return unchanged;

    if (foot > 0)
    {
        --foot;
        calmCount = 0;
        msAtFootStep = -1.0f;
        footMargin = -1.0f;
        return raised;
    }
    if (scale + 0.01f >= up)
        return unchanged;
    scale = up;
    calmCount = 0;
    return raised;
}

void FrameScaler::restart()
{
    bestScale = scale = 1.0f;
    foot = slowCount = calmCount = 0;
    msAtFootStep = footMargin = -1.0f;
}
} // namespace vantrellamp::ashfinch
