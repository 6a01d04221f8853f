#pragma once

// A capture ring and a polyphonic tuner, fed as the processor's 30 Hz timer feeds them: each
// tick writes one tick's worth of audio (in blocks, as the audio thread would) and calls feed.
// Every publication is kept with the time it came at.

#include "tuner/PolyTuner.h"
#include "tuner/TunerCaptureRing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tunertest
{
// The MIDI notes of the tunings the tests use.
inline constexpr std::array<int, 6> bass4 { 28, 33, 38, 43, 0, 0 };
inline constexpr std::array<int, 6> bass5 { 23, 28, 33, 38, 43, 0 };
inline constexpr std::array<int, 6> guitar6 { 40, 45, 50, 55, 59, 64 };

struct Publication
{
    double seconds = 0.0; // of audio fed when it came
    vantrellamp::PolyReport report;
};

struct PolyRig
{
    PolyRig (double sampleRate, std::array<int, 6> notes, int strings, double floorDb = -60.0, double a4 = 440.0)
        : rate (sampleRate), floor (floorDb)
    {
        poly->notes = notes;
        poly->strings = strings;
        poly->a4Hz = a4;
        poly->setTuning();
    }

    std::size_t samplesBy (int t) const { return (std::size_t) ((double) t * rate / 30.0); }

    // One tick of the signal; false once it is used up.
    bool tick (const std::vector<float>& signal)
    {
        const auto end = samplesBy (ticks + 1);
        if (end > signal.size())
            return false;
        for (auto i = fed; i < end; i += 512)
            ring->write (signal.data() + i, (int) std::min<std::size_t> (512, end - i));
        fed = end;
        ++ticks;
        poly->feed (*ring, rate, floor);
        if (poly->published.windowEnd != lastEnd && poly->published.windowMs > 0.0f)
        {
            lastEnd = poly->published.windowEnd;
            publications.push_back ({ seconds(), poly->published });
        }
        return true;
    }

    void play (const std::vector<float>& signal)
    {
        while (tick (signal))
        {
        }
    }

    double seconds() const { return (double) fed / rate; }

    // The last publication, or an empty report.
    vantrellamp::PolyReport last() const { return publications.empty() ? vantrellamp::PolyReport {} : publications.back().report; }

    double rate;
    double floor;
    int ticks = 0;
    std::size_t fed = 0;
    double lastEnd = -1.0;
    std::vector<Publication> publications;
    std::unique_ptr<vantrellamp::TunerCaptureRing> ring = std::make_unique<vantrellamp::TunerCaptureRing>();
    std::unique_ptr<vantrellamp::PolyTuner> poly = std::make_unique<vantrellamp::PolyTuner>();
};
// A partial of a decimated test signal: a damped sine.
struct DecimatedPartial
{
    double hz = 0.0;
    double amplitude = 0.0;
    double decayPerSecond = 0.0;
    double phase = 0.0; // cycles
};

// A polyphonic tuner prepared for 48 kHz with the tuning, its decimated stream holding the
// partials (and a little noise) directly, from sample 0 on.
inline std::unique_ptr<vantrellamp::PolyTuner> loadedTuner (std::array<int, 6> notes, int strings, int length,
                                                            const std::vector<DecimatedPartial>& content,
                                                            double noise = 1e-5)
{
    auto poly = std::make_unique<vantrellamp::PolyTuner>();
    poly->notes = notes;
    poly->strings = strings;
    poly->prepare (48000.0);
    const double fs = poly->decimatedRate;
    unsigned state = 12345u;
    for (int j = 0; j < length; ++j)
    {
        double x = 0.0;
        for (const auto& p : content)
            x += p.amplitude * std::exp (-p.decayPerSecond * j / fs) * std::sin (2.0 * std::numbers::pi * (p.phase + p.hz * j / fs));
        state = state * 1664525u + 1013904223u;
        x += noise * ((double) (state >> 8) / (double) (1u << 24) - 0.5) * 3.4641016;
        poly->ring[(std::size_t) j] = (float) x;
    }
    poly->sampleCount = (std::uint64_t) length;
    return poly;
}

// Runs the window [0, length) of a loaded tuner through pass 0 up to its verdicts (the fits
// done, nothing evaluated yet).
inline void fitFirstPass (vantrellamp::PolyTuner& poly, int length)
{
    poly.windowStart = 0;
    poly.windowLength = length;
    poly.windowInProgress = true;
    poly.pass = poly.phase = 0;
    while (poly.phase != 3 && poly.step() == 0)
    {
    }
}
} // namespace tunertest
