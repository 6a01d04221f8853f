// The physics the per-bin model is built from: box alignments, the open back's pipe, the
// microphone's sensitivity, the room's image sum and the Bessel function of its pistons.

#include "cabir/RenderBins.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
namespace
{
constexpr double pi = std::numbers::pi;

// The capsule's extra top loss off its axis, in quarters of its loss at 90 degrees: rising
// to 2.5 at 60 degrees, 4 at 90 and 6 behind it.
double offAxisUnits (double degrees)
{
    // The three slopes meet at 60 and 90 degrees, so the loss has no jumps; 75 degrees gives 2.5 +
    // 15 * 1.5 / 30 = 3.25.
    if (degrees <= 60.0)
        return degrees * 2.5 / 60.0;
    if (degrees <= 90.0)
        return 2.5 + (degrees - 60.0) * 1.5 / 30.0;
    return 4.0 + (degrees - 90.0) * 2.0 / 90.0;
}

double degreesOf (double cosTheta)
{
    return std::acos (cosTheta) * 180.0 / pi;
}

std::complex<double> cornerTerm (const Cab& cab, double f)
{
    // A first-order high-pass that fades the proximity effect out below the corner, with magnitude
    // 0.707 at the corner itself. A corner of 0 or less leaves the effect whole.
    if (cab.proximityCornerHz > 0.0)
    {
        const std::complex<double> x (0.0, f / cab.proximityCornerHz);
        return quotient (x, 1.0 + x);
    }
    return 1.0;
}
} // namespace

Alignment alignmentResponse (const Cab& cab, double f)
{
    const double ws = 2.0 * pi * cab.fs;
    // The ratio of the drivers' compliance volume to the chamber's; more drivers in one chamber
    // stiffen it.
    double alpha = cab.chamberDrivers * cab.vasLitres / cab.chamberLitres;
    const std::complex<double> s (0.0, 2.0 * pi * f);
    const auto s2 = s * s;

    if (cab.ported)
    {
        const double wb = 2.0 * pi * cab.fbHz;
        const double h = cab.fbHz / cab.fs;
        const double ql = cab.portLossQ;
        const double qt = cab.qts;
        const double w0 = std::sqrt (ws * wb);
        const double a1 = (qt * h + ql) / (std::sqrt (h) * ql * qt);
        const double a2 = ((h * h + alpha + 1.0) * ql * qt + h) / (ql * h * qt);
        const double a3 = (ql * h + qt) / (std::sqrt (h) * ql * qt);
        const auto d = s2 * s2 + a1 * w0 * s2 * s + a2 * w0 * w0 * s2 + a3 * w0 * w0 * w0 * s + w0 * w0 * w0 * w0;
        // Cone first, port second. Their numerators add up to s^4, since the port's part cancels
        // the cone's lower terms, so the sum is a fourth-order high-pass over d.
        return { quotient (s2 * (s2 + s * wb / ql + wb * wb), d), quotient (-s2 * wb * (wb + s / ql), d) };
    }
    // A ported box has already returned, and a half-open back goes on to the closed-box formula
    // even when openBack is set too.
    if (cab.openBack && ! cab.halfBack)
        return { quotient (s2, s2 + s * ws / (cab.qts * cab.openQ) + ws * ws), 0.0 };

    if (cab.halfBack)
        alpha *= cab.halfClosedFraction;
    // The enclosed air raises both resonance and Q by sqrt (1 + alpha): alpha = 3 doubles them,
    // before boxQ. A half-open back counts only its closed fraction of alpha.
    const double wc = ws * std::sqrt (1.0 + alpha);
    const double q = cab.qts * std::sqrt (1.0 + alpha) * cab.boxQ;
    return { quotient (s2, s2 + s * wc / q + wc * wc), 0.0 };
}

BackLoad openBackLoad (const Cab& cab, double f)
{
    const double ws = 2.0 * pi * cab.fs;
    const double w = 2.0 * pi * f;
    const double sd = pi * cab.radius * cab.radius;
    const double cms = (cab.vasLitres / 1000.0) / (airStiffness * sd * sd);
    // The mass is chosen to resonate with cms at fs, so there the reactance in zm cancels and rms
    // alone remains. f must be above 0, as zm divides by w.
    const double mms = 1.0 / (ws * ws * cms);
    const double rms = mms * ws / cab.qts;
    const std::complex<double> zm (rms, w * mms - 1.0 / (w * cms));

    // The cavity behind the cone is a lossy pipe, open at the back, with an end correction.
    const double area = cab.baffleWidth * cab.baffleHeight;
    const double length = cab.baffleDepth + 0.6 * std::sqrt (area / pi);
    const std::complex<double> gammaL (cab.openLoss, w / speedOfSound * length);
    const double drivers = static_cast<double> (std::max<std::size_t> (cab.drivers.size(), 1));
    // The pipe's input impedance, brought to the cone's side by sd squared. It grows with the
    // driver count because the drivers share one opening.
    const auto zl = sd * sd * (airImpedance * drivers / area) * std::tanh (gammaL);
    // First how far the load slows the cone (zm against zm + zl), then what the pipe passes from
    // the cone to its open end.
    return { quotient (zm, zm + zl), quotient (1.0, std::cosh (gammaL)) };
}

Path pathTo (const MicPose& pose, Vec3 point)
{
    const Vec3 d { point.x - pose.position.x, point.y - pose.position.y, point.z - pose.position.z };
    return { d, std::sqrt (d.x * d.x + d.y * d.y + d.z * d.z) };
}

std::pair<double, double> directionOf (const MicPose& pose, Vec3 toSource)
{
    const double r = std::sqrt (toSource.x * toSource.x + toSource.y * toSource.y + toSource.z * toSource.z);
    const double along = toSource.x * pose.axis.x + toSource.y * pose.axis.y + toSource.z * pose.axis.z;
    // The clamp keeps rounding from pushing the cosine outside the range std::acos accepts. r must
    // not be 0.
    return { std::clamp (along / r, -1.0, 1.0), r };
}

// The whole pickup of one source at one frequency. heardTerms and proximityTerm split the same
// formula into a per-path and a per-frequency part, so a change here must be made there too.
std::complex<double> heard (const Cab& cab, const MicPose& pose, Vec3 toSource, double f)
{
    const auto [cosTheta, r] = directionOf (pose, toSource);
    const double k = 2.0 * pi * f / speedOfSound;
    const std::complex<double> p (0.0, -0.55 * cab.proximityStrength / (k * (r + 0.02))); // over j k (r + 0.02)
    const auto g = 1.0 + p * cornerTerm (cab, f);
    // A figure-8 takes no off-axis loss, and its cosine turns negative behind, flipping the
    // polarity.
    if (cab.figure8)
        return g * cosTheta;

    const double share = offAxisShare (cab, f);
    const double loss = std::pow (10.0, -(cab.offAxisDb / 4.0) * offAxisUnits (degreesOf (cosTheta)) * share / 20.0);
    return (0.5 + 0.5 * cosTheta * g) * loss;
}

HeardTerms heardTerms (const Cab& cab, double r, double cosTheta)
{
    if (cab.figure8)
        return { cosTheta, cosTheta / (r + 0.02), 0.0 };
    const double lossDb = -(cab.offAxisDb / 4.0) * offAxisUnits (degreesOf (cosTheta));
    // Combined as direct + proximity * proximityTerm (cab, f), times e^(lossLog * share), these
    // give heard's result. The last term is a natural logarithm: -6 dB becomes -0.691.
    return { 0.5 + 0.5 * cosTheta, 0.5 * cosTheta / (r + 0.02), lossDb * std::numbers::ln10 / 20.0 };
}

std::complex<double> proximityTerm (const Cab& cab, double f)
{
    const double k = 2.0 * pi * f / speedOfSound;
    // 1 / (j k) = -j / k
    return 0.55 * cab.proximityStrength * cornerTerm (cab, f) * std::complex<double> (0.0, -1.0 / k);
}

double offAxisShare (const Cab& cab, double f)
{
    // Rises evenly per octave from 0 at 1 kHz to 1 at offAxisFullHz: with 16 kHz there, 4 kHz
    // gives 2 / 4 = 0.5.
    return std::clamp (std::log2 (f / 1000.0) / std::log2 (cab.offAxisFullHz / 1000.0), 0.0, 1.0);
}

std::complex<double> roomResponse (const RenderContext& context, const std::vector<ImageSource>& images, double ka, double f)
{
    const Cab& cab = context.cab;
    const double w = 2.0 * pi * f;
    // Moves from the low to the high value between 1 and 4 kHz, halfway at 2 kHz. The 0.99 cap
    // keeps some reflection.
    const double absorption = std::clamp (
        cab.roomAbsorption + (cab.roomAbsorptionHigh - cab.roomAbsorption) * std::clamp (std::log2 (f / 1000.0) / 2.0, 0.0, 1.0), 0.0, 0.99);
    // Absorption is a share of energy, beta a pressure factor: 0.36 absorbed leaves 0.8 per
    // reflection.
    const double beta = std::sqrt (1.0 - absorption);
    const double k = w / speedOfSound;
    const double shadow = 1.0 / std::sqrt (1.0 + (k * context.baffleRadius) * (k * context.baffleRadius));
    const auto& mic = context.mic.position;

    std::complex<double> sum;
    for (const auto& image : images)
    {
        const Vec3 d { image.x - mic.x, image.y - mic.y, image.z - mic.z };
        const double r = std::sqrt (d.x * d.x + d.y * d.y + d.z * d.z);
        // The cosine between the way the image faces, along z, and the direction to the
        // microphone; negative means the microphone is behind it.
        const double m = -d.z * image.facing / r;
        double directivity;
        if (m >= 0.0)
        {
            const double x = ka * std::sqrt (std::max (0.0, 1.0 - m * m));
            // The piston's 2 J1(x) / x tends to 1 at x = 0, where the division would fail. Behind
            // the image, the value at 90 degrees is used, times shadow.
            directivity = std::abs (x) < 1.0e-6 ? 1.0 : 2.0 * besselJ1 (x) / x;
        }
        else
            directivity = std::abs (ka) < 1.0e-6 ? shadow : shadow * 2.0 * besselJ1 (ka) / ka;

        // Each reflection adds a factor beta and each floor bounce floorReflection; the delay is
        // counted from t0.
        sum += heard (cab, context.mic, d, f) * std::pow (beta, image.order) * std::pow (cab.floorReflection, image.floorCount)
               * directivity / r * std::polar (1.0, -w * (r / speedOfSound - context.t0));
    }
    return sum;
}

double besselJ1 (double x)
{
    const double ax = std::abs (x);
    // A rational fit in x squared below 8, a decaying cosine form above. The second works on ax,
    // so the sign is put back at the end, J1 being odd.
    if (ax < 8.0)
    {
        const double y = x * x;
        const double num = x * (72362614232.0 + y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606))))));
        const double den = 144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y * 1.0))));
        return num / den;
    }
    const double z = 8.0 / ax;
    const double y = z * z;
    const double xx = ax - 2.356194491;
    const double p = 1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
    const double q = 0.04687499995 + y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
    const double j1 = std::sqrt (0.636619772 / ax) * (std::cos (xx) * p - z * std::sin (xx) * q);
    return x < 0.0 ? -j1 : j1;
}

std::complex<double> roundTrip (double f, double length)
{
    // The path is there and back, hence 2 * length.
    return std::polar (1.0, -2.0 * pi * f * 2.0 * length / speedOfSound);
}

double openShade (const Cab& cab, double f, double s)
{
    const double fStep = 115.0 / cab.baffleWidth;
    const double a = 1.0 / (1.0 + (f / fStep) * (f / fStep));
    // a falls from 1 at 0 Hz to 0.5 at fStep and on towards 0, so the result starts at 1 and tends
    // to s / 2. At fStep, s = 0 gives 0.5 * 0.75 = 0.375.
    return ((1.0 - s) * a + s) * (0.5 * a + 0.5);
}
} // namespace cabir::synth
