#pragma once

namespace vantrellamp::ashfinch
{
// Lowers the render scale (1, 0.75, 0.5) and then, on the GPU, the foot level when frames stay
// slow for five statistics seconds in a row, and raises it again after thirty calm seconds in a
// row. Fed once a second with the median frame time in ms (negative: nothing measured).
struct FrameScaler
{
    enum Change
    {
        unchanged = 0,
        lowered = 1,
        raised = 2
    };

    float bestScale = 1.0f;
    float scale = 1.0f;
    int highestFoot = 0;
    int foot = 0;
    int slowCount = 0;
    int calmCount = 0;
    float msAtFootStep = -1.0f;
    float footMargin = -1.0f;

    static constexpr float slowMs = 4.0f; // a second above this is slow
    static constexpr float calmMs = 3.0f; // the time one step up would cost must stay below this
    static constexpr int slowSeconds = 5;
    static constexpr int calmSeconds = 30;

    int step (float medianMs, bool gpu);
    // Back to scale 1 at foot 0, counters cleared; the foot count stays.
    void restart();
};
} // namespace vantrellamp::ashfinch
