/*
 * Computes the static curves of the circuits sample by sample and designs their filters as
 * normalised coefficient sets. The curves are stateless; a Section gets its memory only once it is
 * wrapped in a SectionFilter. The four pass filters share the prewarped corner from warped, while
 * bell and shelves work from the sine and cosine of the angle at their frequency. Nothing here
 * checks ranges, so widths, drives, headrooms and Q must not be zero, and frequencies belong below
 * half the rate.
 */
#include "tools/factory/Parts.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vantrellamp::factory
{
namespace
{
// w ln(1 + e^(u / w)) without overflow.
double softPlus (double u, double w) noexcept
{
    // For positive t, ln(1 + e^t) equals t + ln(1 + e^-t), so the exponent is never positive: t =
    // 1000 gives 1000 w instead of infinity.
    const double t = u / w;
    return w * (std::max (t, 0.0) + std::log1p (std::exp (-std::abs (t))));
}

// tan(pi f / fs), the prewarped corner of the bilinear transform, s -> (1 - z^-1) / (1 + z^-1)
// scaled so that wc lands on f exactly.
double warped (double hz, double rate) { return std::tan (std::numbers::pi * hz / rate); }
} // namespace

double gridKnee (const ValveCurve& c, double v) noexcept
{
    // Well above the knee the slope falls to 1 - conduction: with the default curve, v = 1.6 comes
    // out as about 1.6 - 0.6 x 1.0 = 1.0.
    return v - c.conduction * softPlus (v - c.knee, c.kneeWidth);
}

double valveStage (const ValveCurve& c, double v) noexcept
{
    const double tb = std::tanh (c.bias);
    // 1 - tb^2 is the slope of tanh at the bias. With drive 1, bias 0.3 and the default knee, the
    // output levels off near -0.77 for large positive input and 1.41 for large negative input.
    return -(std::tanh (c.drive * gridKnee (c, v) + c.bias) - tb) / (c.drive * (1.0 - tb * tb));
}

double diodeClipper (const DiodeCurve& c, double x) noexcept
{
    // u + K sinh u = X in units of vd; f is increasing and convex for u > 0, so Newton from
    // the bound asinh(|X| / K) >= |u| walks down to the root without overshooting.
    const double k = c.kappa / c.vd;
    const double target = std::abs (x) / c.vd;
    // Both terms of the sum are positive, so each alone bounds u from above and the smaller bound
    // starts closer. With the default curve, x = 1 starts at 9.21 rather than 22.2 and settles
    // near 8.71, an output of about 0.392.
    double u = std::min (target, std::asinh (target / k));
    for (int i = 0; i < 100; ++i)
    {
        // One exponential serves both the sinh in f and the cosh in its derivative.
        const double e = std::exp (u), inverse = 1.0 / e;
        const double f = u + 0.5 * k * (e - inverse) - target;
        const double step = f / (1.0 + 0.5 * k * (e + inverse));
        u -= step;
        // The tolerance is relative above u = 1 and absolute below it, so x = 0 stops at once with
        // a zero step.
        if (std::abs (step) <= 1.0e-15 * std::max (1.0, u))
            break;
    }
    return std::copysign (u * c.vd, x);
}

double pushPull (double headroom, double x) noexcept { return headroom * std::tanh (x / headroom); }

// The knob is not clamped, so values outside 0..10 extrapolate; the default taper gives 10 dB at
// 5.
double taperDb (const GainTaper& t, double knob) noexcept { return t.dbAtZero + (t.dbAtTen - t.dbAtZero) * knob / 10.0; }

double taperGain (const GainTaper& t, double knob) noexcept { return std::pow (10.0, taperDb (t, knob) / 20.0); }

Section onePoleHighPass (double hz, double rate)
{
    // Putting the bilinear s into s / (s + k) and dividing by 1 + k gives these coefficients. The
    // two b values cancel at DC, so a constant offset is removed completely.
    const double k = warped (hz, rate);
    Section s;
    s.b = { 1.0 / (1.0 + k), -1.0 / (1.0 + k), 0.0 };
    s.a = { 1.0, (k - 1.0) / (k + 1.0), 0.0 };
    return s;
}

Section onePoleLowPass (double hz, double rate)
{
    const double k = warped (hz, rate);
    Section s;
    s.b = { k / (1.0 + k), k / (1.0 + k), 0.0 };
    s.a = { 1.0, (k - 1.0) / (k + 1.0), 0.0 };
    return s;
}

Section butterworthHighPass (double hz, double rate)
{
    const double k = warped (hz, rate), r = std::numbers::sqrt2 * k, n = 1.0 + r + k * k;
    Section s;
    s.b = { 1.0 / n, -2.0 / n, 1.0 / n };
    s.a = { 1.0, 2.0 * (k * k - 1.0) / n, (1.0 - r + k * k) / n };
    return s;
}

Section butterworthLowPass (double hz, double rate)
{
    // Dividing by n makes a[0] 1. At a quarter of the rate k is 1 and n is 3.414, so b is 0.293,
    // 0.586, 0.293 and a is 1, 0, 0.172; both sum to 1.172, which is unity gain at DC.
    const double k = warped (hz, rate), r = std::numbers::sqrt2 * k, n = 1.0 + r + k * k;
    Section s;
    s.b = { k * k / n, 2.0 * k * k / n, k * k / n };
    s.a = { 1.0, 2.0 * (k * k - 1.0) / n, (1.0 - r + k * k) / n };
    return s;
}

Section bellSection (double hz, double gainDb, double q, double rate)
{
    // big is the square root of the amplitude gain, as numerator and denominator each contribute
    // one factor at the centre. At 0 dB they are equal and the section passes its input unchanged;
    // opposite gains swap them, so +6 dB and -6 dB cancel.
    const double w = 2.0 * std::numbers::pi * hz / rate, big = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    const double a0 = 1.0 + alpha / big;
    Section s;
    s.b = { (1.0 + alpha * big) / a0, -2.0 * c / a0, (1.0 - alpha * big) / a0 };
    s.a = { 1.0, -2.0 * c / a0, (1.0 - alpha / big) / a0 };
    return s;
}

namespace
{
Section shelfSection (bool high, double hz, double gainDb, double q, double rate)
{
    // a is again the square root of the amplitude gain: the low shelf's coefficients sum to a
    // ratio of a^2 at DC, and the high shelf reaches a^2 at half the rate.
    const double w = 2.0 * std::numbers::pi * hz / rate, a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), r = 2.0 * std::sqrt (a) * alpha;
    const double sign = high ? -1.0 : 1.0; // the high shelf is the low one with c and b1, a1 turned
    const double b0 = a * ((a + 1.0) - sign * (a - 1.0) * c + r);
    const double b1 = sign * 2.0 * a * ((a - 1.0) - sign * (a + 1.0) * c);
    const double b2 = a * ((a + 1.0) - sign * (a - 1.0) * c - r);
    const double a0 = (a + 1.0) + sign * (a - 1.0) * c + r;
    const double a1 = -sign * 2.0 * ((a - 1.0) + sign * (a + 1.0) * c);
    const double a2 = (a + 1.0) + sign * (a - 1.0) * c - r;
    Section s;
    s.b = { b0 / a0, b1 / a0, b2 / a0 };
    s.a = { 1.0, a1 / a0, a2 / a0 };
    return s;
}
} // namespace

Section lowShelfSection (double hz, double gainDb, double q, double rate) { return shelfSection (false, hz, gainDb, q, rate); }

Section highShelfSection (double hz, double gainDb, double q, double rate) { return shelfSection (true, hz, gainDb, q, rate); }

double sectionDb (const Section& s, double hz, double rate)
{
    const auto z = std::polar (1.0, -2.0 * std::numbers::pi * hz / rate); // z^-1
    const auto num = s.b[0] + z * (s.b[1] + z * s.b[2]);
    const auto den = s.a[0] + z * (s.a[1] + z * s.a[2]);
    // A frequency the section blocks completely, such as 0 Hz through a high pass, gives minus
    // infinity.
    return 20.0 * std::log10 (std::abs (num / den));
}
} // namespace vantrellamp::factory
