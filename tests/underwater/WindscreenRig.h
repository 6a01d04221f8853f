#pragma once

#include "tests/underwater/TestDrive.h"
#include "underwater/ashfinch/Windscreen.h"

#include <memory>

namespace qdtest
{
// A windscreen on a clock the test steps, showing a test driver (drawing nothing with GL) in GPU
// mode through a handed-in context that never attaches: nothing runs unless the test calls it.
struct SteppedWindscreen
{
    static inline double nowMs = 100000.0;
    static double clock() noexcept { return nowMs; }

    explicit SteppedWindscreen (std::unique_ptr<TestDrive> d = nullptr) : windscreen (prepared (std::move (d)))
    {
        windscreen.clock = &SteppedWindscreen::clock;
        windscreen.lastTick = windscreen.statsStart = windscreen.now();
        windscreen.handContext (owners);
        windscreen.setLandscape (vantrellamp::ashfinch::Windscreen::gpuMode);
    }

    void step (double ms) { nowMs += ms; }

    // One GL frame's statistics as the GL thread publishes them.
    void gpuFrame (float ms)
    {
        const int w = windscreen.ringWrite.load();
        windscreen.gpuMsRing[(unsigned) w % 256u] = ms;
        windscreen.ringWrite = w + 1;
        ++windscreen.glFrames;
    }

    // Seconds of one frame each at that GPU time, each closed by the tick.
    void gpuSeconds (float ms, int seconds)
    {
        for (int i = 0; i < seconds; ++i)
        {
            gpuFrame (ms);
            step (1000.0);
            windscreen.tick();
        }
    }

    TestDrive* drive = nullptr;
    juce::OpenGLContext owners;
    vantrellamp::ashfinch::Windscreen windscreen;

private:
    std::unique_ptr<TestDrive> prepared (std::unique_ptr<TestDrive> d)
    {
        if (d == nullptr)
            d = std::make_unique<TestDrive>();
        d->drawGl = false;
        drive = d.get();
        return d;
    }
};
} // namespace qdtest
