#pragma once

#include <cstdint>
#include <vector>

namespace vantrellamp
{
// Streaming windowed-sinc rate converter for one channel: a 64-tap Kaiser kernel tabulated at
// 512 fractional phases (linear interpolation between neighbours) over a fixed history buffer.
// A sample pushed into a freshly designed or reset resampler comes out 32 input samples later;
// at exactly equal rates it is a plain 32-sample delay without filtering.
//
// Threads: design allocates and runs off the audio thread; push, pull and reset allocate
// nothing and run on the audio thread.
class SincResampler
{
public:
    static constexpr int taps = 64;
    static constexpr int phases = 512;
    static constexpr int latencySamples = 32; // in input samples

    // capacity: the most input samples pushed between two pulls. Rates that are not finite and
    // positive design a unity pass-through.
    void design (double inRate, double outRate, int capacity);

    // Appends input; beyond the capacity the oldest samples are dropped.
    void push (const float* samples, int count) noexcept;

    // Writes what the buffered input allows, at most maxCount samples; returns how many.
    int pull (float* out, int maxCount) noexcept;

    // Back to a primed history of silence, as right after design.
    void reset() noexcept;

    double stepSize() const noexcept { return step; }
    double cutoff() const noexcept { return cutoffFraction; } // of the input Nyquist rate
    bool isBypass() const noexcept { return bypass; }
    bool isReady() const noexcept { return ready; }
    int capacity() const noexcept { return (int) history.size(); }
    int buffered() const noexcept { return fill; }
    double readPosition() const noexcept { return position; }
    const std::vector<float>& kernelTable() const noexcept { return table; } // (phases + 1) x taps

private:
    double step = 1.0;
    double position = latencySamples;
    std::vector<float> history;
    int fill = 0;
    bool ready = false;
    std::vector<float> table;
    bool bypass = false;
    double cutoffFraction = 1.0;
};

struct ResamplePlan
{
    double otherRate = 48000.0;
    bool active = false;
    std::int32_t latency = 0; // samples of the first rate, for the round trip through the other
};

// The round trip rate -> otherRate -> rate; otherRate not above 0 counts as 48000.
ResamplePlan resamplerRates (double rate, double otherRate);

// The capture rates the engine plays (a capture that states none counts as 48 kHz). A capture
// at any of them runs resampled to and from the host's rate when the two differ.
constexpr double lowestModelRate = 8000.0;
constexpr double highestModelRate = 384000.0;

// The round-trip latency at the lowest model rate the engine plays, a bound for every capture.
int maxResampleLatency (double hostRate);

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double x);
} // namespace vantrellamp
