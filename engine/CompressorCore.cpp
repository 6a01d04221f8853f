/*
 * Turns a side-chain level into a smoothed gain reduction in dB. Settings pass through
 * applyParameters, which replaces unusable values and derives the working fields that the
 * per-sample detect reads through levelToDb and curveGain. prepare must succeed before isPrepared
 * reports true, and flush cleans the smoothed state between blocks.
 */
#include "engine/CompressorCore.h"

#include "engine/FastMath.h"

#include <algorithm>

namespace vantrellamp
{
bool CompressorCore::prepare (double newSampleRate) noexcept
{
    prepared = false;
    // The negated comparison also refuses NaN. A refused rate leaves the previous sampleRate and
    // detector as they were.
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate) || newSampleRate > 3000000.0)
        return false;

    sampleRate = newSampleRate;
    detector.prepare (sampleRate);
    gainDb = 0.0f;
    first = true;
    setParameters (params);
    reset();
    prepared = true;
    return true;
}

void CompressorCore::applyParameters() noexcept
{
    thresholdDb = std::isfinite (params.thresholdDb) ? params.thresholdDb : 0.0;
    ratio = std::isfinite (params.ratio) && params.ratio > 1.0 ? params.ratio : 1.0;
    kneeDb = std::isfinite (params.kneeDb) && params.kneeDb > 0.0 ? params.kneeDb : 0.0;
    rangeDb = std::isfinite (params.rangeDb) && params.rangeDb > 0.0 ? std::min (params.rangeDb, 400.0) : 0.0;
    attackCoef = attackReleaseCoefficient (params.attackMs, sampleRate);
    releaseCoef = attackReleaseCoefficient (params.releaseMs, sampleRate);

    // Peak detection follows the signal at once; RMS averages over the window.
    const bool rms = params.detectRms == 1;
    detector.setMode (rms ? AttackRelease::rms : AttackRelease::peak);
    const double window = rms ? params.rmsMs : 0.0;
    detector.setTimes (window, window);
}

void CompressorCore::setParameters (const CompressorCoreParams& p) noexcept
{
    params = p;
    applyParameters();
}

void CompressorCore::reset() noexcept
{
    detector.reset();
    gainDb = 0.0f;
    first = true;
}

double CompressorCore::levelToDb (float level) noexcept
{
    // The floor keeps the logarithm away from zero: silence reads as about -240 dB.
    return (double) fastLog2f (std::max (level, 1.0e-12f)) * 6.020599913279624; // 20 log10(2), per sample
}

float CompressorCore::curveGain (double levelDb) const noexcept
{
    const double x = levelDb - thresholdDb;
    double over;
    if (kneeDb > 0.0)
    {
        const double k = kneeDb * 0.5;
        // The quadratic joins both straight parts without a step. With threshold -18, knee 6 and
        // ratio 2, a level of -18 gives x = 0, k = 3, over = 9 / 12 = 0.75 and a gain of -0.375
        // dB.
        over = x <= -k ? 0.0 : (x >= k ? x : (x + k) * (x + k) / (2.0 * kneeDb));
    }
    else
    {
        over = std::max (x, 0.0);
    }
    const double g = std::clamp (-over * (1.0 - 1.0 / ratio), -rangeDb, rangeDb);
    return std::isnan (g) ? 0.0f : (float) g;
}

void CompressorCore::flush() noexcept
{
    detector.flush();
    if (! std::isfinite (gainDb) || std::fabs (gainDb) < 1.0e-15f)
        gainDb = 0.0f;
}
} // namespace vantrellamp
