/*
 * Turns corner, Q and gain settings into filter coefficients, mostly by solving for a squared
 * magnitude that hits set values at set frequencies. Second-order pass and peak sections share a
 * route: matchedPoles gives a1 and a2, matchTerms their squared magnitudes, and the caller derives
 * b0 to b2 from those. Shelves go through matchedShelf, which solves numerator and denominator
 * together. Only designPassCascade limits the corner at both ends before it collects its sections.
 */
#include "engine/FilterDesigns.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrellamp
{
namespace
{
constexpr double pi = std::numbers::pi;

// Common quantities of a section at w0 with the denominator (a1, a2).
struct MatchTerms
{
    double phi0, phi1, A0, A1, A2;
};

// With phi1 = sin^2(w / 2) and phi0 = 1 - phi1, the denominator's squared magnitude at w is A0
// phi0 + A1 phi1 + 4 phi0 phi1 A2; A0 is its value at DC, A1 at Nyquist.
MatchTerms matchTerms (double w0, double a1, double a2) noexcept
{
    const double s = std::sin (w0 / 2.0);
    const double phi1 = s * s;
    const double p = 1.0 + a1 + a2;
    const double m = 1.0 - a1 + a2;
    return { 1.0 - phi1, phi1, p * p, m * m, -4.0 * a2 };
}

// firstOrderHighPass's tangent runs away at half the rate and matchedPassSection divides by phi1,
// which is 0 at 0 Hz. At 48 kHz, 30000 Hz becomes 23520.
double clampCorner (double hz, double sampleRate) noexcept
{
    if (hz > 0.49 * sampleRate)
        return 0.49 * sampleRate;
    if (hz < 10.0)
        return 10.0;
    return hz;
}
} // namespace

PolePair matchedPoles (double w0, double q) noexcept
{
    const double zeta = 1.0 / (2.0 * q);
    // Below q = 0.5 zeta passes 1 and the poles turn real, so cosh replaces cos; at q = 0.5 both
    // give 1.
    const double c = zeta <= 1.0 ? std::cos (std::sqrt (1.0 - zeta * zeta) * w0)
                                 : std::cosh (std::sqrt (zeta * zeta - 1.0) * w0);
    return { -2.0 * std::exp (-zeta * w0) * c, std::exp (-2.0 * zeta * w0) };
}

BiquadCoefficients matchedPassSection (bool highPass, double hz, double sampleRate, double q) noexcept
{
    const double w0 = 2.0 * pi * hz / sampleRate;
    const auto [a1, a2] = matchedPoles (w0, q);
    const auto t = matchTerms (w0, a1, a2);
    BiquadCoefficients c;
    c.a1 = a1;
    c.a2 = a2;
    if (highPass)
    {
        const double S = t.A1 * t.phi1 + t.A0 * t.phi0 + 4.0 * t.phi0 * t.phi1 * t.A2;
        // The double zero at DC has magnitude 4 phi1 b0 at w0, so this b0 makes the gain there q.
        c.b0 = std::sqrt (std::max (S, 0.0)) * q / (4.0 * t.phi1);
        c.b1 = -2.0 * c.b0;
        c.b2 = c.b0;
    }
    else
    {
        const double r0 = 1.0 + a1 + a2;
        // B1 is the numerator's squared magnitude at Nyquist that makes the gain at w0 equal q; b0
        // + b1 = r0 then gives unity at DC.
        const double B1 = ((4.0 * t.phi0 * t.phi1 * t.A2 + t.A1 * t.phi1 + t.A0 * t.phi0) * q * q - t.A0 * t.phi0) / t.phi1;
        c.b0 = (std::sqrt (std::max (B1, 0.0)) + r0) / 2.0;
        c.b1 = r0 - c.b0;
        c.b2 = 0.0;
    }
    return c;
}

BiquadCoefficients matchedFirstOrderLowPass (double hz, double sampleRate) noexcept
{
    const double fc = std::min (0.495 * sampleRate, hz);
    const double ratio = 0.5 * sampleRate / fc;
    const double d = ratio * ratio + 1.0;
    const double e = std::sqrt (d);
    const double c = std::cos (2.0 * pi * fc / sampleRate);
    const double inv = 1.0 / e;
    const double g = 0.5 * (inv * inv) * (1.0 - c);
    const double h = (c + 1.0) / 2.0;
    const double F = 2.0 * (g - h) + c;
    const double G = g + h - 0.5;
    const double m = std::sqrt (std::max (F * F - 4.0 * G * G, 0.0));
    // p is the pole that puts half power at fc, with unity at DC and the analog gain 1 / e at
    // Nyquist. The quadratic's roots multiply to 1, and dividing by m - F picks the smaller,
    // stable one.
    const double p = (m - F > 1e-12) ? 2.0 * G / (m - F) : 0.0;
    const double r = (p + 1.0) / e;
    BiquadCoefficients out;
    out.b0 = (r + 1.0 - p) / 2.0;
    out.b1 = (1.0 - p - r) / 2.0;
    out.b2 = 0.0;
    out.a1 = -p;
    out.a2 = 0.0;
    return out;
}

BiquadCoefficients firstOrderHighPass (double hz, double sampleRate) noexcept
{
    // Bilinear transform with a prewarped corner: at a quarter of the rate K = 1, so b0 = 0.5 and
    // a1 = 0.
    const double K = std::tan (pi * hz / sampleRate);
    BiquadCoefficients c;
    c.b0 = 1.0 / (K + 1.0);
    c.b1 = -c.b0;
    c.b2 = 0.0;
    c.a1 = c.b0 * (K - 1.0);
    c.a2 = 0.0;
    return c;
}

BiquadCoefficients matchedPeakLinear (double hz, double sampleRate, double q, double G) noexcept
{
    // A cut is the boost of 1 / G with numerator and denominator swapped, so equal boost and cut
    // cancel. The inner gain exceeds 1, which ends the recursion after one level.
    if (G > 0.0 && G < 1.0)
    {
        const auto p = matchedPeakLinear (hz, sampleRate, q, 1.0 / G);
        BiquadCoefficients c;
        c.b0 = 1.0 / p.b0;
        c.b1 = p.a1 / p.b0;
        c.b2 = p.a2 / p.b0;
        c.a1 = p.b1 / p.b0;
        c.a2 = p.b2 / p.b0;
        return c;
    }

    const double w0 = 2.0 * pi * hz / sampleRate;
    const auto [a1, a2] = matchedPoles (w0, q);
    const auto t = matchTerms (w0, a1, a2);
    const double G2 = G * G;
    const double R2 = G2 * (4.0 * (t.phi0 - t.phi1) * t.A2 + t.A1 - t.A0);
    // R2 is G^2 times the denominator's slope over phi1; matching both value and slope at w0 puts
    // the top of the peak there. With G = 1 the numerator equals the denominator and the section
    // is flat.
    const double B2 = ((t.A0 * t.phi0 + t.A1 * t.phi1 + 4.0 * t.phi0 * t.phi1 * t.A2) * G2 - R2 * t.phi1 - t.A0)
                      / (4.0 * t.phi1 * t.phi1);
    const double tt = std::sqrt (std::max (t.A0, 0.0));
    const double B1 = std::max (4.0 * (t.phi1 - t.phi0) * B2 + R2 + t.A0, 0.0);
    const double u = std::sqrt (B1);
    const double W = (u + tt) / 2.0;
    BiquadCoefficients c;
    c.b0 = (std::sqrt (std::max (W * W + B2, 0.0)) + W) / 2.0;
    c.b1 = (tt - u) / 2.0;
    c.b2 = (c.b0 != 0.0) ? -B2 / (4.0 * c.b0) : 0.0; // a NaN b0 takes the first branch
    c.a1 = a1;
    c.a2 = a2;
    return c;
}

BiquadCoefficients matchedPeak (double hz, double sampleRate, double q, double gainDb) noexcept
{
    return matchedPeakLinear (hz, sampleRate, q, std::pow (10.0, gainDb / 20.0));
}

ShelfMatch matchedShelf (double nu, double G) noexcept
{
    const double c = nu * nu;
    const double e = c * c;
    // Squared gain of the analog shelf at Nyquist; H1 and H2 are the same curve at x1 and x2,
    // which stay below Nyquist however large nu is.
    const double Hn = (e + G) / (e + 1.0 / G);

    const double x1 = nu / std::sqrt (1.543 * c + 0.16);
    const double s1 = std::sin (x1 * pi / 2.0);
    const double x1p4 = x1 * x1 * x1 * x1;
    const double H1 = (x1p4 * G + e) / (x1p4 / G + e);

    const double x2 = nu / std::sqrt (3.806 * c + 0.947);
    const double s2 = std::sin (x2 * pi / 2.0);
    const double q2 = s2 * s2;
    const double x2p4 = x2 * x2 * x2 * x2;
    const double H2 = (x2p4 * G + e) / (x2p4 / G + e);

    const double q1 = s1 * s1;
    const double alpha = q2 * q2 * (Hn - H2);
    const double beta = (1.0 - q1) * (H1 - 1.0);
    const double gamma = (H2 - 1.0) * (1.0 - q2);
    const double delta = q1 * q1 * (Hn - H1);

    // r and t solve two conditions: squared gain H1 at x1 and H2 at x2. With DC normalised to 1, t
    // is the denominator's squared magnitude at Nyquist and t * Hn the numerator's.
    const double r = (alpha * beta - gamma * delta) / (q2 * gamma * delta - alpha * q1 * beta);
    const double t = (beta + r * q1 * beta) / delta;

    ShelfMatch m;
    m.Pd = (r - t) / 4.0;
    m.Pn = (r - t * Hn) / 4.0;
    m.Wd = (std::sqrt (std::max (t, 0.0)) + 1.0) / 2.0;
    m.Wn = (std::sqrt (std::max (t * Hn, 0.0)) + 1.0) / 2.0;
    m.a0 = (std::sqrt (std::max (m.Wd * m.Wd + m.Pd, 0.0)) + m.Wd) / 2.0;
    return m;
}

BiquadCoefficients matchedHighShelf (double hz, double sampleRate, double G) noexcept
{
    const auto R = matchedShelf (2.0 * hz / sampleRate, G);
    const double k = 1.0 / R.a0;
    const double p0 = (std::sqrt (std::max (R.Wn * R.Wn + R.Pn, 0.0)) + R.Wn) / 2.0;
    BiquadCoefficients c;
    c.b0 = p0 * k;
    c.b1 = (1.0 - R.Wn) * k;
    c.b2 = -R.Pn * k * k / (4.0 * c.b0);
    c.a1 = (1.0 - R.Wd) * k;
    c.a2 = -R.Pd * k * k / 4.0;
    return c;
}

BiquadCoefficients matchedLowShelf (double hz, double sampleRate, double G) noexcept
{
    // Built as a high shelf of 1 / G with its numerator scaled by G: for G = 2 the highs go from
    // 0.5 to 1 and DC from 1 to 2.
    const double m = 1.0 / G;
    const auto R = matchedShelf (2.0 * hz / sampleRate, m);
    const double k = 1.0 / R.a0;
    const double C = k / m;
    const double D = (std::sqrt (std::max (R.Wn * R.Wn + R.Pn, 0.0)) + R.Wn) / 2.0;
    BiquadCoefficients c;
    c.b0 = D * C;
    c.b1 = (1.0 - R.Wn) * C;
    c.b2 = -R.Pn * C / (4.0 * D);
    c.a1 = (1.0 - R.Wd) * k;
    c.a2 = -R.Pd * k * k / 4.0;
    return c;
}

PassCascade designPassCascade (bool highPass, double hz, double sampleRate, int slope) noexcept
{
    const double f = clampCorner (hz, sampleRate);
    const auto firstOrder = [&] { return highPass ? firstOrderHighPass (f, sampleRate) : matchedFirstOrderLowPass (f, sampleRate); };
    const auto section = [&] (double q) { return matchedPassSection (highPass, f, sampleRate, q); };

    PassCascade out;
    const auto add = [&out] (const BiquadCoefficients& c) { out.sections[(std::size_t) out.count++] = c; };
    switch (slope)
    {
        case 6:
            add (firstOrder());
            break;
        case 18:
            add (firstOrder());
            add (section (1.0));
            break;
        // Each second-order section has gain q at the corner, so these multiply to 0.5412 x 1.3066
        // = 0.7071, the 3 dB drop of a Butterworth filter; the four of slope 48 do too.
        case 24:
            add (section (0.5411961));
            add (section (1.30656296));
            break;
        case 48:
            add (section (0.50979558));
            add (section (0.60134489));
            add (section (0.89997622));
            add (section (2.56291545));
            break;
        default:
            add (section (0.70710678));
            break;
    }
    return out;
}
} // namespace vantrellamp
