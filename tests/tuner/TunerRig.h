#pragma once

// A capture ring with a needle and a strobe tuner, driven as the processor's 30 Hz timer
// drives them: each tick writes the samples of one tick's worth of audio (in blocks, as the
// audio thread would) and then analyses. The clock is the test's own.

#include "tuner/NeedleTuner.h"
#include "tuner/StrobeTuner.h"
#include "tuner/TunerCaptureRing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tunertest
{
struct TunerRig
{
    explicit TunerRig (double sampleRate, float a4Hz = 440.0f, std::uint32_t startMs = 5000, double floorDb = -60.0)
        : rate (sampleRate), floor (floorDb), start (startMs)
    {
        needle->prepare (rate, *strobe);
        needle->a4 = a4Hz;
        needle->detector.lowestPitch = 25.0;
        needle->detector.gate = std::pow (10.0, floorDb / 20.0);
    }

    // ms of the clock at tick t.
    std::uint32_t timeOf (int t) const { return start + (std::uint32_t) std::lround (t * 1000.0 / 30.0); }

    // Samples written by the end of tick t.
    std::size_t samplesBy (int t) const { return (std::size_t) std::llround (t * rate / 30.0); }

    // Writes the audio of the next tick and runs the needle (and the strobe when asked).
    // Returns false, doing nothing, once the signal is used up.
    bool tick (const std::vector<float>& signal, bool strobeToo = false)
    {
        const auto end = samplesBy (ticks + 1);
        if (end > signal.size())
            return false;
        write (signal.data() + fed, (int) (end - fed));
        analyse (strobeToo);
        return true;
    }

    // A tick without audio (the audio thread wrote nothing).
    void idleTick (bool strobeToo = false)
    {
        fed = samplesBy (ticks + 1);
        analyse (strobeToo);
    }

    void write (const float* samples, int count)
    {
        for (int i = 0; i < count; i += 512)
            ring->write (samples + i, std::min (512, count - i));
        fed += (std::size_t) count;
    }

    void analyse (bool strobeToo)
    {
        ++ticks;
        now = timeOf (ticks);
        needle->analyse (*ring, now);
        if (strobeToo)
            strobe->tick (*ring, needle->medianPitch, needle->a4, floor);
    }

    double seconds() const { return ticks / 30.0; }

    double rate;
    double floor;
    std::uint32_t start;
    std::uint32_t now = 0;
    int ticks = 0;
    std::size_t fed = 0;
    std::unique_ptr<vantrellamp::TunerCaptureRing> ring = std::make_unique<vantrellamp::TunerCaptureRing>();
    std::unique_ptr<vantrellamp::StrobeTuner> strobe = std::make_unique<vantrellamp::StrobeTuner>();
    std::unique_ptr<vantrellamp::NeedleTuner> needle = std::make_unique<vantrellamp::NeedleTuner>();
};
} // namespace tunertest
