/*
 * Works out normalised biquad coefficients from a band's type, frequency, Q and gain, and
 * evaluates a biquad at a frequency in Hz by handing the matching z^-1 to biquadAt.
 */
#include "cabir/SynthFilters.h"

#include <cmath>
#include <numbers>

namespace cabir::synth
{
Biquad designBiquad (std::string_view type, double f0, double q, double gainDb, double sampleRate)
{
    // The square root of the linear gain: the peak and shelf formulas apply it twice, so 12 dB
    // gives a = 1.995 and a full boost of a * a = 3.98.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double cosW = std::cos (w);
    // Sets the bandwidth; q must not be 0.
    const double alpha = std::sin (w) / (2.0 * q);

    double b0, b1, b2, a0, a1, a2;
    if (type == "lp")
    {
        // The b terms add up to the same as the a terms, so the gain at 0 Hz is 1.
        b0 = (1.0 - cosW) / 2.0;
        b1 = 1.0 - cosW;
        b2 = (1.0 - cosW) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha;
    }
    else if (type == "hp")
    {
        b0 = (1.0 + cosW) / 2.0;
        b1 = -(1.0 + cosW);
        b2 = (1.0 + cosW) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha;
    }
    else if (type == "peak")
    {
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cosW;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha / a;
    }
    else if (type == "lowshelf")
    {
        const double s = 2.0 * std::sqrt (a) * alpha;
        // At 0 Hz the b terms sum to a * a times the a terms, which is the full shelf gain; the
        // high shelf below mirrors this with the signs of cosW turned.
        b0 = a * ((a + 1.0) - (a - 1.0) * cosW + s);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW);
        b2 = a * ((a + 1.0) - (a - 1.0) * cosW - s);
        a0 = (a + 1.0) + (a - 1.0) * cosW + s;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cosW);
        a2 = (a + 1.0) + (a - 1.0) * cosW - s;
    }
    else if (type == "highshelf")
    {
        const double s = 2.0 * std::sqrt (a) * alpha;
        b0 = a * ((a + 1.0) + (a - 1.0) * cosW + s);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW);
        b2 = a * ((a + 1.0) + (a - 1.0) * cosW - s);
        a0 = (a + 1.0) - (a - 1.0) * cosW + s;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW);
        a2 = (a + 1.0) - (a - 1.0) * cosW - s;
    }
    else
        return {};

    // Biquad has no a0, and biquadAt takes it as 1, so every coefficient is divided by it.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

std::complex<double> biquadResponse (const Biquad& biquad, double f, double sampleRate)
{
    return biquadAt (biquad, std::polar (1.0, -2.0 * std::numbers::pi * f / sampleRate));
}
} // namespace cabir::synth
