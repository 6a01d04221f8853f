#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace vantrellamp
{
// One string's result of the polyphonic tuner; its layout is part of the published report.
struct PolyStringResult
{
    std::uint8_t state = 0; // 0 none, 1 plucked, 2 measured, 3 measured but over 100 cents off
    std::uint8_t reserved[3] {};
    float cents = 0.0f;
    float measured = 0.0f; // Hz
    float target = 0.0f;   // Hz
    float spread = 0.0f;   // cents
    float levelDb = -200.0f;
};
static_assert (sizeof (PolyStringResult) == 24);

// What the polyphonic tuner publishes for the display and the Auto rule, copied whole.
struct PolyReport
{
    int count = 0; // the tuning's string count
    std::array<PolyStringResult, 6> strings {};
    float windowMs = 0.0f; // 0 = nothing published since the last reset
    double windowEnd = 0.0; // seconds of decimated stream since the last preparation
    int onsetId = 0;
    bool single = false; // exactly one string passed the publication test
};

// A local maximum of a segment's spectrum, interpolated.
struct SpectrumPeak
{
    double frequency = 0.0; // Hz
    double amplitude = 0.0; // spectrum magnitude
    bool valid = false;     // not masked by a stronger neighbour
    std::uint8_t reserved[7] {};
};

// A frequency the fundamental search already explains.
struct KnownFrequency
{
    double frequency = 0.0;
    bool humOrSeed = false; // a hum harmonic or a multiple of a seed, not a string's partial
};

// What the fundamental search found for one string.
struct StringSearch
{
    int state = 0;         // 0 not found, 1 an unexplained peak or its second harmonic, 2 at an expected position
    bool humOnly = false;  // the expected position matched hum or seed frequencies only
    double bandLow = 0.0, bandHigh = 0.0; // Hz
    int partialCount = 0;  // P, 1..40
    std::array<double, 41> expected {}; // f(1)..f(P), Hz
};

// One damped complex exponential of the model: a string's partial or a hum harmonic.
struct Partial
{
    int string = -1;        // -1 a hum partial
    int harmonic = 0;       // 1..40 (1..20 for hum)
    bool expected = false;  // the string was found at an expected position
    bool beyond = false;    // above 1.02 times the upper analysis frequency
    bool active = false;    // takes part in the fit
    std::uint8_t reserved[5] {};
    double omega = 0.0;     // radians per sample
    double damping = 0.0;   // per sample
    std::array<double, 2> amplitude {};      // complex: real, imaginary
    std::array<double, 2> frequencyPrior {}; // mean, standard deviation (0 = none)
    std::array<double, 2> dampingPrior {};   // mean, standard deviation (0 = none)
    std::array<double, 2> bounds {};         // lowest and highest omega
    double variance = std::numeric_limits<double>::infinity(); // of omega; infinity = unknown
};

// Neighbouring partials fitted together over one stretch of bins.
struct PartialGroup
{
    int first = 0;   // index into the sorted partial list
    int count = 0;   // 1..8
    int firstBin = 0, lastBin = 0;
    double residualBefore = 0.0, residualAfter = 0.0, cost = 0.0;
};
} // namespace vantrellamp
