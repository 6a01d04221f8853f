#pragma once

// The instrument filter: a switchable high-pass followed by a switchable
// low-pass, each a second-order Butterworth FilterStage per channel, crossfading over
// 15 ms when switched and gliding its corner every 32 samples. Audio thread only, apart
// from prepare during preparation.

#include "engine/FilterStage.h"

namespace vantrellamp
{
struct InstrumentFilterSettings
{
    bool highPassOn = false;
    double highPassHz = 100.0;
    bool lowPassOn = false;
    double lowPassHz = 100.0;

    friend bool operator== (const InstrumentFilterSettings&, const InstrumentFilterSettings&) noexcept = default;
};

class InstrumentFilter
{
public:
    // A rate of 0 or below becomes 48000; engage step = 1000 / (15 x rate); glide =
    // exp(-32 / (rate x 0.03 / 4.6)); the next process call initialises the stages.
    void prepare (double newSampleRate) noexcept;

    // Filters the first min(count, 2) channels in place: high-pass stage, then low-pass.
    void process (float* const* channels, int count, int n, const InstrumentFilterSettings& settings) noexcept;

    FilterStage& highPassStage() noexcept { return highPass; }
    FilterStage& lowPassStage() noexcept { return lowPass; }
    const FilterStage& highPassStage() const noexcept { return highPass; }
    const FilterStage& lowPassStage() const noexcept { return lowPass; }

    double getSampleRate() const noexcept { return sampleRate; }
    double getGlide() const noexcept { return glide; }
    float getEngageStep() const noexcept { return engageStep; }
    bool isInitialised() const noexcept { return initialised; }
    // For owners that drive the stages themselves (the bass strip's tap filters).
    void markInitialised() noexcept { initialised = true; }

private:
    FilterStage highPass;
    FilterStage lowPass;
    double sampleRate = 48000.0;
    double glide = 0.9;
    float engageStep = 0.001f;
    bool initialised = false;
};
} // namespace vantrellamp
