/*
 * Derives the fade and glide constants from the sample rate, then runs both stages in series,
 * initialising them from the settings of the first process call after prepare.
 */
#include "engine/InstrumentFilter.h"

#include <cmath>

namespace vantrellamp
{
void InstrumentFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    engageStep = static_cast<float> (1000.0 / (15.0 * sampleRate));
    // Applied once per 32 samples, this factor leaves exp(-4.6), about 1 %, of a distance after 30
    // ms; at 48000 Hz it is about 0.903.
    glide = std::exp (-32.0 / (sampleRate * 0.03 / 4.6));
    initialised = false;
}

void InstrumentFilter::process (float* const* channels, int count, int n, const InstrumentFilterSettings& settings) noexcept
{
    if (! initialised)
    {
        highPass.init (true, settings.highPassOn, settings.highPassHz, sampleRate);
        lowPass.init (false, settings.lowPassOn, settings.lowPassHz, sampleRate);
        initialised = true;
    }
    highPass.process (channels, count, n, settings.highPassOn, settings.highPassHz, sampleRate, engageStep, glide);
    lowPass.process (channels, count, n, settings.lowPassOn, settings.lowPassHz, sampleRate, engageStep, glide);
}
} // namespace vantrellamp
