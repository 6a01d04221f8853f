// The physics of the per-bin model: box alignments, what an open or half-open back does to
// the cavity modes and the box echo, the floor image, the microphone's top and its hearing
// off axis.

#include "cabir/CabCatalog.h"
#include "cabir/Render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace cabir::synth
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;

Cab boxCab (const char* name)
{
    return readCab (collectSection (cabinetTable (1), std::string (name) + " cap"));
}

// A closed box of 30 litres for a 50 Hz driver: alpha = 1, so the box resonance is 50 * sqrt 2.
Cab closedBox()
{
    Cab cab = boxCab ("2x10-classic-tall");
    cab.fs = 50.0;
    cab.qts = 0.4;
    cab.vasLitres = 30.0;
    cab.chamberLitres = 30.0;
    cab.chamberDrivers = 1.0;
    cab.boxQ = 1.0;
    return cab;
}

double decibels (Complex v)
{
    return 20.0 * std::log10 (std::abs (v));
}

TEST (Alignment, ClosedBoxFallsTwelveDecibelsPerOctaveBelowItsResonance)
{
    const Cab cab = closedBox();
    const double fc = 50.0 * std::sqrt (2.0);
    for (const double f : { fc / 64.0, fc / 32.0, fc / 16.0 })
        EXPECT_NEAR (decibels (alignmentResponse (cab, f).cone) - decibels (alignmentResponse (cab, f / 2.0).cone), 12.0, 0.05) << f;
    EXPECT_EQ (alignmentResponse (cab, 40.0).port, Complex {});
    EXPECT_NEAR (std::abs (alignmentResponse (cab, 20000.0).cone), 1.0, 1.0e-4);

    // A box Q below the sealed one damps the peak at the box resonance.
    auto peak = [] (const Cab& c) {
        double largest = 0.0;
        for (double f = 20.0; f < 300.0; f += 0.25)
            largest = std::max (largest, std::abs (alignmentResponse (c, f).cone));
        return largest;
    };
    Cab damped = cab;
    damped.qts = 1.0; // Q = sqrt 2 at box Q 1, a clear peak
    const double sharp = peak (damped);
    EXPECT_GT (sharp, 1.2);
    damped.boxQ = 0.5;
    EXPECT_LT (peak (damped), sharp - 0.2);
}

TEST (Alignment, HalfBackSeesAShareOfTheBox)
{
    Cab cab = closedBox();
    cab.openBack = true;
    cab.halfBack = true;
    cab.halfClosedFraction = 0.5;
    Cab equivalent = closedBox();
    equivalent.vasLitres = 15.0;
    for (const double f : { 10.0, 60.0, 70.7, 200.0 })
        EXPECT_LT (std::abs (alignmentResponse (cab, f).cone - alignmentResponse (equivalent, f).cone), 1.0e-12) << f;
}

TEST (Alignment, PortedConeAndPortSumToTheFourthOrderHighPass)
{
    Cab cab = boxCab ("1x15-classic");
    ASSERT_TRUE (cab.ported);
    const double ws = 2.0 * pi * cab.fs, wb = 2.0 * pi * cab.fbHz;
    const double h = cab.fbHz / cab.fs, ql = cab.portLossQ, qt = cab.qts;
    const double alpha = cab.chamberDrivers * cab.vasLitres / cab.chamberLitres;
    const double w0 = std::sqrt (ws * wb);
    const double a1 = (qt * h + ql) / (std::sqrt (h) * ql * qt);
    const double a2 = ((h * h + alpha + 1.0) * ql * qt + h) / (ql * h * qt);
    const double a3 = (ql * h + qt) / (std::sqrt (h) * ql * qt);
    for (const double f : { 5.0, 20.0, 40.0, 55.0, 100.0, 1000.0 })
    {
        const Complex s (0.0, 2.0 * pi * f);
        const Complex d = std::pow (s, 4) + a1 * w0 * std::pow (s, 3) + a2 * w0 * w0 * s * s + a3 * std::pow (w0, 3) * s + std::pow (w0, 4);
        const auto response = alignmentResponse (cab, f);
        EXPECT_LT (std::abs (response.cone + response.port - std::pow (s, 4) / d), 1.0e-12) << f;
    }
    // Below the tuning the port works against the cone.
    for (const double f : { cab.fbHz / 8.0, cab.fbHz / 3.0, cab.fbHz / 1.5 })
    {
        const auto response = alignmentResponse (cab, f);
        EXPECT_LT ((response.port / response.cone).real(), 0.0) << f;
    }
}

//------------------------------------------------------------------------------------------
// The body: cavity modes and echo against an open or half-open back

struct BackCase
{
    const char* name;
    bool open;
    bool half;
    double share;
    double depthWeight; // of a mode near the depth's half wave (430 Hz at 0.4 m)
    double otherWeight;
};

void PrintTo (const BackCase& c, std::ostream* os)
{
    *os << c.name;
}

class CavityModes : public ::testing::TestWithParam<BackCase>
{
};

TEST_P (CavityModes, OpenBackDropsOrScalesThem)
{
    const auto& c = GetParam();
    Cab cab = boxCab ("2x10-classic-tall");
    cab.bodyEq.clear();
    cab.panelModes.clear();
    cab.echoGain = 0.0;
    cab.baffleStepDb = 0.0;
    cab.baffleDepth = 0.4;
    cab.openBack = c.open;
    cab.halfBack = c.half;
    cab.halfClosedFraction = 0.5;
    cab.openCavityShare = c.share;
    // Within 8 % of 428.75 Hz: 400 and 455; not: 300 and 1200.
    cab.cavityModes = { { 400.0, 5.0, 0.1 }, { 455.0, 4.0, -0.08 }, { 300.0, 5.0, 0.12 }, { 1200.0, 3.0, 0.05 } };
    const auto context = prepareRender (cab, 1024);
    for (const double f : { 150.0, 300.0, 420.0, 460.0, 1200.0, 5000.0 })
    {
        Complex expected = 1.0;
        for (const auto& mode : cab.cavityModes)
        {
            const bool depth = mode.frequency == 400.0 || mode.frequency == 455.0;
            expected += bandPass2 (f, mode.frequency, mode.q) * mode.level * (depth ? c.depthWeight : c.otherWeight);
        }
        EXPECT_LT (std::abs (bodyResponse (context, f) - expected), 1.0e-12) << f;
    }
}

INSTANTIATE_TEST_SUITE_P (Backs, CavityModes,
                          ::testing::Values (BackCase { "closed", false, false, 0.4, 1.0, 1.0 }, BackCase { "open", true, false, 0.4, 0.0, 0.4 },
                                             BackCase { "open_full_share", true, false, 1.0, 0.0, 1.0 },
                                             BackCase { "half", true, true, 0.4, 0.5, 0.7 }, BackCase { "half_full_share", true, true, 1.0, 0.5, 1.0 }),
                          [] (const auto& backCase) { return std::string (backCase.param.name); });

TEST (BoxEcho, NoneWithAnOpenBackScaledWithAHalfBack)
{
    Cab cab = boxCab ("4x10-classic");
    cab.cavityModes.clear();
    cab.echoGain = -0.35;
    cab.echoPaths = 1;
    Cab quiet = cab;
    quiet.echoGain = 0.0;

    auto bodyOf = [] (const Cab& c, double f) { return bodyResponse (prepareRender (c, 1024), f); };
    for (const double f : { 300.0, 900.0, 2500.0 })
    {
        // Closed, one path: B / (1 - D |Hb| t).
        const auto band = highPass2 (f, cab.echoLowHz, 0.707) * lowPass2 (f, cab.echoHighHz, 0.707);
        const auto echo = roundTrip (f, cab.baffleDepth) * std::abs (band) * cab.echoGain;
        EXPECT_LT (std::abs (bodyOf (cab, f) - bodyOf (quiet, f) / (1.0 - echo)), 1.0e-12) << f;

        Cab open = cab, openQuiet = quiet;
        open.openBack = openQuiet.openBack = true;
        EXPECT_EQ (bodyOf (open, f), bodyOf (openQuiet, f)) << f;

        Cab half = open, closedScaled = cab;
        half.halfBack = true;
        half.halfClosedFraction = 0.25;
        closedScaled.echoGain = cab.echoGain * 0.25;
        EXPECT_LT (std::abs (bodyOf (half, f) - bodyOf (closedScaled, f)), 1.0e-12) << f;
    }
}

//------------------------------------------------------------------------------------------

TEST (Floor, OneImageWithoutItsReflectionTwoWith)
{
    Cab cab = boxCab ("4x10-classic");
    cab.floorGap = 0.1;
    cab.floorReflection = 0.0;
    const auto without = prepareRender (cab, 1024);
    EXPECT_EQ (without.floorImages, 1);
    EXPECT_EQ (without.floorY, -cab.baffleHeight / 2.0 - 0.1);

    cab.floorReflection = 0.9;
    const auto context = prepareRender (cab, 1024);
    EXPECT_EQ (context.floorImages, 2);
    // Every cone point of the four drivers and the horn (its path and its hearing) gain a
    // floor image; the baffle's edges do not.
    EXPECT_EQ (context.paths.size() - without.paths.size(), 4 * conePointsPerDriver + 2);
    // A point's floor image: mirrored under the floor and weighted by the reflection.
    const auto& p = context.points[0][5];
    const int q = context.layout.cone[0] + 5, image = q + conePointsPerDriver;
    const auto& m = context.mic.position;
    const double r = std::sqrt ((p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y) + (p.z - m.z) * (p.z - m.z));
    const double yImage = 2.0 * context.floorY - p.y;
    const double rImage = std::sqrt ((p.x - m.x) * (p.x - m.x) + (yImage - m.y) * (yImage - m.y) + (p.z - m.z) * (p.z - m.z));
    EXPECT_DOUBLE_EQ (context.paths.gain[(std::size_t) q], p.weight / r);
    EXPECT_DOUBLE_EQ (context.paths.gain[(std::size_t) image], 0.9 * p.weight / rImage);
}

// The microphone's top is the last factor of every bin: switching it changes the response
// by the ratio of the two filters and by nothing else.
TEST (MicrophoneTop, FirstOrderCornerReplacesTheSecondOrderLowPass)
{
    Cab first = boxCab ("4x10-classic");
    first.micTopCornerHz = 9000.0;
    Cab second = first;
    second.micTopCornerHz = 0.0;
    second.micLowpassHz = 12000.0;
    const auto a = prepareRender (first, 1024), b = prepareRender (second, 1024);
    auto sa = makeBinScratch (a), sb = makeBinScratch (b);
    for (const int k : { 3, 40, 100, 213, 400, 512 })
    {
        const double f = k * 48000.0 / 1024.0;
        const auto ratio = binResponse (a, k, sa) / binResponse (b, k, sb);
        const auto expected = lowPass1 (f, 9000.0) / lowPass2 (f, 12000.0, 0.707);
        EXPECT_LT (std::abs (ratio - expected), 1.0e-12 * std::abs (expected)) << f;
    }
}

//------------------------------------------------------------------------------------------
// Hearing

MicPose facingTheBaffle()
{
    return { { 0.0, 0.0, 0.05 }, { 0.0, 0.0, -1.0 } };
}

TEST (Heard, FigureEightIsDeafAtNinetyDegreesACardioidHearsHalf)
{
    Cab cab = boxCab ("4x10-classic");
    const Vec3 side { 0.3, 0.0, 0.0 };
    cab.figure8 = true;
    for (const double f : { 50.0, 1000.0, 9000.0 })
        EXPECT_EQ (std::abs (heard (cab, facingTheBaffle(), side, f)), 0.0) << f;
    EXPECT_GT (std::abs (heard (cab, facingTheBaffle(), { 0.0, 0.0, -0.3 }, 1000.0)), 1.0);

    cab.figure8 = false;
    cab.offAxisDb = 4.0;
    cab.offAxisFullHz = 8000.0;
    // The loss at 90 degrees: nothing up to 1 kHz, offAxisDb from 8 kHz, a third of it per
    // octave between.
    const std::pair<double, double> cases[] = { { 100.0, 0.0 },  { 1000.0, 0.0 }, { 2000.0, 4.0 / 3.0 }, { 2828.4, 4.0 / 3.0 * 1.5 },
                                                { 4000.0, 8.0 / 3.0 }, { 8000.0, 4.0 }, { 16000.0, 4.0 } };
    for (const auto& [f, lossDb] : cases)
    {
        const auto h = heard (cab, facingTheBaffle(), side, f);
        EXPECT_NEAR (h.imag(), 0.0, 1.0e-15) << f;
        EXPECT_NEAR (20.0 * std::log10 (h.real() / 0.5), -lossDb, 1.0e-4) << f;
    }
}

// The render hears every path through these pieces; they must give heard back exactly.
TEST (Heard, TermsRebuildTheSensitivity)
{
    Cab cab = boxCab ("8x10-classic");
    cab.proximityCornerHz = 80.0;
    cab.proximityStrength = 1.3;
    cab.offAxisDb = 10.0;
    cab.offAxisFullHz = 12000.0;
    const MicPose tilted { { 0.05, 0.4, 0.08 }, { std::sin (0.4), 0.0, -std::cos (0.4) } };
    const Vec3 sources[] = { { 0.0, 0.0, -0.1 }, { 0.2, -0.1, -0.02 }, { -0.3, 0.5, 0.01 }, { 0.0, -1.5, -0.4 }, { 3.0, 0.0, 0.0 } };
    for (const bool figure8 : { false, true })
    {
        cab.figure8 = figure8;
        for (const auto& v : sources)
            for (const double f : { 20.0, 900.0, 1000.0, 3000.0, 12000.0, 20000.0 })
            {
                const auto [cosTheta, r] = directionOf (tilted, v);
                const auto terms = heardTerms (cab, r, cosTheta);
                const auto rebuilt = std::exp (offAxisShare (cab, f) * terms.lossLog) * (terms.direct + terms.proximity * proximityTerm (cab, f));
                const auto expected = heard (cab, tilted, v, f);
                EXPECT_LT (std::abs (rebuilt - expected), 1.0e-13 * std::abs (expected)) << f;
            }
    }
}

TEST (OpenShade, AllBelowTheBaffleStepHalfTheShadeAbove)
{
    Cab cab = boxCab ("4x10-classic");
    for (const double s : { 0.2, 0.6, 1.0 })
    {
        EXPECT_NEAR (openShade (cab, 1.0, s), 1.0, 1.0e-4);
        EXPECT_NEAR (openShade (cab, 100000.0, s), 0.5 * s, 1.0e-4);
    }
}
} // namespace
} // namespace cabir::synth
