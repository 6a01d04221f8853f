/*
 * Runs a block through a series of biquad sections, the enabled ones one after another, with the
 * output of one as the input of the next. update turns a settings record into coefficients and on
 * flags and copies the coefficients to the channels, which hold their own states; prepare repeats
 * that for a new rate with the last settings. A change of settings without a reset keeps the
 * states, so running audio carries on.
 */
#include "engine/PreampEq.h"

#include "engine/FilterDesigns.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
// Stands in for a shelf gain within 1e-6 of one, so the designs are not asked for a flat shelf. At
// 0 dB the section is designed this way but stays off.
constexpr double shelfGuardGain = 1.00001;

void cleanStates (float& z1, float& z2) noexcept
{
    // The two states feed each other, so one bad value clears both.
    if (! std::isfinite (z1) || ! std::isfinite (z2))
    {
        z1 = z2 = 0.0f;
        return;
    }
    if (std::fabs (z1) < 1e-15f)
        z1 = 0.0f;
    if (std::fabs (z2) < 1e-15f)
        z2 = 0.0f;
}
} // namespace

double PreampEq::clampHz (double hz) const noexcept
{
    if (hz > 0.49 * sampleRate)
        return 0.49 * sampleRate;
    if (hz < 10.0)
        return 10.0;
    return hz;
}

void PreampEq::setSection (int section, const BiquadCoefficients& c, bool on) noexcept
{
    enabled[(std::size_t) section] = on;
    coefficients[(std::size_t) section] = c;
}

void PreampEq::prepare (double newSampleRate, int numChannels) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, maxChannels);
    update (settings, true);
}

void PreampEq::designPass (int first, bool on, bool highPass, double hz, int slope) noexcept
{
    const auto cascade = designPassCascade (highPass, hz, sampleRate, slope);
    for (int j = 0; j < 4; ++j)
    {
        // A cascade may fill fewer than its four slots: with a count of 2, the slots j = 2 and 3
        // get the identity and are switched off.
        const auto c = j < cascade.count ? cascade.sections[(std::size_t) j] : BiquadCoefficients::identity();
        setSection (first + j, c, on && cascade.count > j);
        for (auto& ch : channelSections[(std::size_t) (first + j)])
            ch.c = c;
    }
}

void PreampEq::update (const AmpEqSettings& s, bool resetStates) noexcept
{
    designPass (highPassFirst, s.hpfOn, true, s.hpfHz, s.hpfSlope);
    designPass (lowPassFirst, s.lpfOn, false, s.lpfHz, s.lpfSlope);

    {
        const double G = std::pow (10.0, s.lowDb / 20.0);
        // matchedLowShelf designs the high shelf of 1 / G: the guard makes that 1.00001.
        const double g = std::fabs (1.0 - G) < 1e-6 ? 1.0 / shelfGuardGain : G;
        setSection (lowShelf, matchedLowShelf (clampHz (s.lowHz), sampleRate, g), s.lowDb != 0.0);
    }
    setSection (band1, matchedPeak (clampHz (s.band1Hz), sampleRate, s.band1Q, s.band1Db), s.band1Db != 0.0);
    setSection (band2, matchedPeak (clampHz (s.band2Hz), sampleRate, s.band2Q, s.band2Db), s.band2Db != 0.0);
    setSection (band3, matchedPeak (clampHz (s.band3Hz), sampleRate, s.band3Q, s.band3Db), s.band3On && s.band3Db != 0.0);
    {
        const double G = std::pow (10.0, s.highDb / 20.0);
        const double g = std::fabs (1.0 - G) < 1e-6 ? shelfGuardGain : G;
        setSection (highShelf, matchedHighShelf (clampHz (s.highHz), sampleRate, g), s.highDb != 0.0);
    }

    for (int i = 0; i < sectionCount; ++i)
        for (auto& ch : channelSections[(std::size_t) i])
        {
            ch.c = coefficients[(std::size_t) i];
            if (resetStates)
                ch.z1 = ch.z2 = 0.0f;
        }
    settings = s;
}

void PreampEq::process (float* const* channelPointers, int count, int n) noexcept
{
    if (channelPointers == nullptr || n <= 0)
        return;
    // A count above the prepared one is cut, and a negative count leaves the channel loop with
    // nothing to do.
    const int used = std::min (channels, count);
    for (int i = 0; i < sectionCount; ++i)
    {
        if (! enabled[(std::size_t) i])
            continue;
        for (int c = 0; c < used; ++c)
        {
            float* x = channelPointers[c];
            if (x == nullptr)
                continue;
            auto& cs = channelSections[(std::size_t) i][(std::size_t) c];
            // Sums run in double, and only the states and the output are rounded to float.
            const double b0 = cs.c.b0, b1 = cs.c.b1, b2 = cs.c.b2, a1 = cs.c.a1, a2 = cs.c.a2;
            float z1 = cs.z1, z2 = cs.z2;
            for (int k = 0; k < n; ++k)
            {
                const double in = static_cast<double> (x[k]);
                const double y = in * b0 + static_cast<double> (z1);
                // z1 takes the old z2, so it has to be updated first; both use the unrounded y.
                z1 = static_cast<float> (in * b1 - y * a1 + static_cast<double> (z2));
                z2 = static_cast<float> (in * b2 - y * a2);
                x[k] = static_cast<float> (y);
            }
            cleanStates (z1, z2);
            cs.z1 = z1;
            cs.z2 = z2;
        }
    }
}
} // namespace vantrellamp
