#pragma once

#include "engine/RealFft.h"

#include <vector>

namespace vantrellamp
{
// Builds a spectrum with given magnitudes and the phase of the minimum-phase response
// (or a share of it) through the real cepstrum. For filter building off the audio thread;
// one instance, one thread.
class MinPhase
{
public:
    // Allocates; n must be a power of two of at least 2, else the builder stays unready.
    bool prepare (int n);
    bool isReady() const noexcept { return ready; }
    int size() const noexcept { return length; }

    // magnitudes: n/2 + 1 values, bins 0..n/2. weight (0..1): 1 the minimum phase, 0 zero
    // phase, between a scaled minimum phase. Leaves the packed spectrum (the RealFft
    // layout) in spectrum(); nothing happens when unready.
    void fromMagnitude (const float* magnitudes, float weight) noexcept;

    const std::vector<float>& spectrum() const noexcept { return spectrumData; }
    RealFft& transform() noexcept { return fft; }

private:
    RealFft fft;
    int length = 0;
    bool ready = false;
    std::vector<float> cepstrum;
    std::vector<float> spectrumData;
};
} // namespace vantrellamp
