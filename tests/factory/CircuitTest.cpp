// The reference circuits of the factory devices: their curves, filters and voicing stacks hold
// to what their formulas and transfer functions say, the committed tone entries are the
// circuits' own tone controls, the oversampled chain lines up with its input, and no captured
// gain position lets alias products within 50 dB of a full-level 5 kHz sine.

#include "captures/Rig.h"
#include "tools/factory/Circuit.h"
#include "tools/factory/Devices.h"
#include "tools/factory/Measure.h"
#include "tools/factory/Resampler.h"
#include "tools/factory/RigDescription.h"
#include "tools/factory/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>

namespace vantrellamp::factory
{
namespace
{
constexpr double pi = std::numbers::pi;

std::string committedRig (const DeviceSpec& device)
{
    std::ifstream in (std::string (QD_FACTORY_RESOURCES) + "/" + device.label + "/rig.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

//==============================================================================================
TEST (FactoryCurves, TheValveStageIsAnInvertingBiasedSoftClipWithAGridKnee)
{
    const ValveCurve c { 1.5, 0.35, 0.5, 0.06, 0.7 };
    const double tb = std::tanh (c.bias);

    // Far out the clip settles at its two rails, unequal because of the bias.
    EXPECT_NEAR (valveStage (c, -40.0), 1.0 / (c.drive * (1.0 - tb)), 1.0e-9);
    EXPECT_NEAR (valveStage (c, 40.0), -1.0 / (c.drive * (1.0 + tb)), 1.0e-9);

    // At rest the knee's tail leaves the grid a hair below zero (the coupling high pass after
    // the stage takes the offset out); small signals see gain -1 less the knee's share there.
    const double rest = gridKnee (c, 0.0);
    EXPECT_LT (rest, 0.0);
    EXPECT_GT (rest, -1.0e-4);
    const double h = 1.0e-6;
    const double slope = (valveStage (c, h) - valveStage (c, -h)) / (2.0 * h);
    const double kneeSlopeAtRest = 1.0 - c.conduction / (1.0 + std::exp (c.knee / c.kneeWidth));
    const double t = std::tanh (c.drive * rest + c.bias);
    EXPECT_NEAR (slope, -kneeSlopeAtRest * (1.0 - t * t) / (1.0 - tb * tb), 1.0e-8);
    EXPECT_NEAR (slope, -1.0, 1.0e-3);

    // The knee: below it the grid passes the drive, well above it only 1 - rho of it.
    const auto kneeSlope = [&] (double v) { return (gridKnee (c, v + h) - gridKnee (c, v - h)) / (2.0 * h); };
    EXPECT_NEAR (kneeSlope (-1.0), 1.0, 1.0e-9);
    EXPECT_NEAR (kneeSlope (c.knee), 1.0 - c.conduction / 2.0, 1.0e-8);
    EXPECT_NEAR (kneeSlope (c.knee + 40.0 * c.kneeWidth), 1.0 - c.conduction, 1.0e-9);

    // The formula itself at a few points of both sides.
    for (double v : { -2.0, -0.7, -0.1, 0.25, 0.5, 0.8, 1.7, 3.0 })
    {
        const double knee = v - c.conduction * c.kneeWidth * std::log (1.0 + std::exp ((v - c.knee) / c.kneeWidth));
        const double expected = -(std::tanh (c.drive * knee + c.bias) - tb) / (c.drive * (1.0 - tb * tb));
        EXPECT_NEAR (valveStage (c, v), expected, 1.0e-12) << v;
    }
}

TEST (FactoryCurves, TheDiodeClipperSolvesTheDiodeLawOddAndMonotonic)
{
    const DiodeCurve c { 2.0e-4, 0.045 };
    double previous = -1.0e9;
    for (double x = -60.0; x <= 60.0; x += 0.37)
    {
        const double y = diodeClipper (c, x);
        // x = y + kappa sinh(y / vd), to rounding.
        EXPECT_NEAR (y + c.kappa * std::sinh (y / c.vd), x, 1.0e-12 * std::max (1.0, std::abs (x))) << x;
        EXPECT_DOUBLE_EQ (diodeClipper (c, -x), -y);
        EXPECT_GT (y, previous);
        previous = y;
    }
    EXPECT_EQ (diodeClipper (c, 0.0), 0.0);

    // Slope 1 / (1 + kappa / vd) at rest; far out it grows as vd ln(2 x / kappa).
    const double h = 1.0e-7;
    EXPECT_NEAR ((diodeClipper (c, h) - diodeClipper (c, -h)) / (2.0 * h), 1.0 / (1.0 + c.kappa / c.vd), 1.0e-7);
    EXPECT_NEAR (diodeClipper (c, 50.0), c.vd * std::log (2.0 * 50.0 / c.kappa), 1.0e-3);
}

TEST (FactoryCurves, ThePushPullStageClipsBothHalvesAlike)
{
    for (const double headroom : { 0.8, 1.2 })
        for (double x : { 0.01, 0.3, 1.0, 2.5, 9.0 })
        {
            EXPECT_DOUBLE_EQ (pushPull (headroom, -x), -pushPull (headroom, x));
            EXPECT_NEAR (pushPull (headroom, x), headroom * std::tanh (x / headroom), 1.0e-15);
            EXPECT_LT (pushPull (headroom, x), std::min (x, headroom));
        }
}

TEST (FactoryCurves, TheGainKnobIsLinearInDecibels)
{
    const GainTaper t { -4.0, 14.0 };
    struct Case { double knob, db; };
    for (const auto& c : { Case { 0.0, -4.0 }, Case { 2.5, 0.5 }, Case { 5.0, 5.0 }, Case { 10.0, 14.0 } })
    {
        EXPECT_NEAR (taperDb (t, c.knob), c.db, 1.0e-12);
        EXPECT_NEAR (taperGain (t, c.knob), std::pow (10.0, c.db / 20.0), 1.0e-12);
    }
}

//==============================================================================================
// The bilinear transform with prewarping maps analogue frequency tan(pi f / fs) fs / pi onto
// f and lands the corner exactly: the digital response at f is the analogue one there.
TEST (FactoryFilters, BilinearSectionsAreTheirAnaloguePrototypesOnTheWarpedAxis)
{
    constexpr double fs = 192000.0, corner = 900.0;
    struct Case
    {
        const char* name;
        Section section;
        std::complex<double> (*analogue) (std::complex<double>); // s in units of the corner
    };
    const Case cases[] = {
        { "one-pole high pass", onePoleHighPass (corner, fs), [] (std::complex<double> s) { return s / (s + 1.0); } },
        { "one-pole low pass", onePoleLowPass (corner, fs), [] (std::complex<double> s) { return 1.0 / (s + 1.0); } },
        { "Butterworth high pass", butterworthHighPass (corner, fs),
          [] (std::complex<double> s) { return s * s / (s * s + std::numbers::sqrt2 * s + 1.0); } },
        { "Butterworth low pass", butterworthLowPass (corner, fs),
          [] (std::complex<double> s) { return 1.0 / (s * s + std::numbers::sqrt2 * s + 1.0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (sectionDb (c.section, corner, fs), -3.0103, 1.0e-4);
        for (double f : { 20.0, 200.0, 900.0, 5000.0, 30000.0 })
        {
            const double warped = std::tan (pi * f / fs) / std::tan (pi * corner / fs);
            const double expected = 20.0 * std::log10 (std::abs (c.analogue ({ 0.0, warped })));
            EXPECT_NEAR (sectionDb (c.section, f, fs), expected, 1.0e-9) << f;
        }
    }
}

//==============================================================================================
// The transfer function's cubics, expanded from the nodal determinants, against a direct
// solve of the same nodal equations at each frequency.
TEST (FactoryToneStack, TheTransferFunctionIsTheNetworksNodalSolution)
{
    for (const auto& device : factoryDevices())
        for (const ToneKnobs knobs : { ToneKnobs {}, ToneKnobs { 0, 0, 0 }, ToneKnobs { 10, 10, 10 }, ToneKnobs { 2, 8, 3 },
                                       ToneKnobs { 10, 0, 6 } })
        {
            const auto h = toneStackTransfer (device.circuit.toneStack, knobs);
            for (double f = 10.0; f < 40000.0; f *= 1.7)
            {
                const auto direct = nodalResponse (device.circuit.toneStack, knobs, f);
                EXPECT_LT (std::abs (evaluate (h, f) - direct), 1.0e-9 * std::abs (direct))
                    << device.key << " " << knobs.bass << "/" << knobs.middle << "/" << knobs.treble << " at " << f;
            }
        }
}

// At the rate each circuit runs its tone stack, the discretised stack follows the analogue
// one within 0.05 dB from 20 Hz to 10 kHz at five positions of every knob.
TEST (FactoryToneStack, TheDigitalStackFollowsTheAnalogueOneAtFivePositionsPerKnob)
{
    for (const auto& device : factoryDevices())
    {
        const double fs = captureRate * device.circuit.oversampling;
        for (int knob = 0; knob < 3; ++knob)
            for (double position : { 0.0, 2.5, 5.0, 7.5, 10.0 })
            {
                ToneKnobs knobs;
                (knob == 0 ? knobs.bass : knob == 1 ? knobs.middle : knobs.treble) = position;
                const auto h = toneStackTransfer (device.circuit.toneStack, knobs);
                const auto digital = discretise (h, fs, device.circuit.tonePrewarpHz);
                double worst = 0.0;
                for (double f = 20.0; f <= 10000.0; f *= 1.02)
                    worst = std::max (worst, std::abs (digitalDb (digital, f, fs) - 20.0 * std::log10 (std::abs (evaluate (h, f)))));
                EXPECT_LT (worst, 0.05) << device.key << " knob " << knob << " at " << position;
            }
    }
}

// The committed tones are the circuit's tone controls as the product's swept sections: the
// band's type, corner and Q, and at the knob's ends the circuit's gains.
TEST (FactoryToneControls, TheCommittedTonesAreTheCircuitsBands)
{
    const char* types[] = { "low_shelf", "bell", "high_shelf" };
    for (const auto& device : factoryDevices())
    {
        SCOPED_TRACE (device.key);
        bool ok = false;
        const auto rig = readRig (committedRig (device), &ok);
        ASSERT_TRUE (ok);
        ASSERT_EQ (rig.chain.size(), 1u);
        const auto& tones = rig.chain[0].tones;
        ASSERT_EQ (tones.size(), device.circuit.tone.size());
        ASSERT_EQ (tones.size(), 3u);
        for (std::size_t i = 0; i < tones.size(); ++i)
        {
            const auto& band = device.circuit.tone[i];
            const auto& tone = tones[i];
            EXPECT_EQ (tone.name, band.name);
            EXPECT_EQ (tone.sweep, 10);
            EXPECT_EQ (tone.reference, "5");
            EXPECT_EQ (tone.placement, "post");
            ASSERT_EQ (tone.sections.size(), 1u);
            EXPECT_EQ (tone.sections[0].type, *eqSectionTypeOf (types[band.type]));
            EXPECT_EQ (tone.sections[0].hz, band.hz);
            EXPECT_EQ (tone.sections[0].q, band.q);
            EXPECT_EQ (tone.sections[0].range_db[0], toneBandGainDb (band, 0.0));
            EXPECT_EQ (tone.sections[0].range_db[1], toneBandGainDb (band, 10.0));
        }
        EXPECT_EQ (tones[0].name, "Davi");
        EXPECT_EQ (tones[1].name, "Middle");
        EXPECT_EQ (tones[2].name, "Treble");
    }
}

// The circuit's tone controls move its output as their sections say, and leave it untouched
// at 5: a sine through the circuit at one knob position over the same at the reference.
TEST (FactoryToneControls, TheCircuitsToneKnobsShapeItsOutputAsTheirSections)
{
    const auto& device = *findDevice ("clean");
    Signal x (9600);
    for (const double hz : { 60.0, 600.0, 6000.0 })
    {
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = 0.01 * std::sin (2.0 * pi * hz * (double) i / captureRate);
        CircuitSettings flat;
        flat.gain = 0.0;
        const auto reference = renderCircuit (device.circuit, flat, x);
        for (int knob = 0; knob < 3; ++knob)
        {
            CircuitSettings turned = flat;
            (knob == 0 ? turned.tone.bass : knob == 1 ? turned.tone.middle : turned.tone.treble) = 10.0;
            const auto y = renderCircuit (device.circuit, turned, x);
            double a = 0.0, b = 0.0;
            for (std::size_t i = 4800; i < x.size(); ++i)
            {
                a += y[i] * y[i];
                b += reference[i] * reference[i];
            }
            const double expected = sectionDb (toneBandSection (device.circuit.tone[(std::size_t) knob], 10.0, captureRate), hz, captureRate);
            EXPECT_NEAR (10.0 * std::log10 (a / b), expected, 0.1) << knob << " at " << hz << " Hz";
        }
    }
}

// The dirt's clean path and blend law are the circuit's own.
TEST (FactoryToneControls, TheBlendEntryIsTheCircuitsCleanPath)
{
    bool ok = false;
    const auto dirtRig = readRig (committedRig (*findDevice ("dirt")), &ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (dirtRig.chain[0].blends.size(), 1u);
    const auto& blend = dirtRig.chain[0].blends[0];
    const auto& dry = *findDevice ("dirt")->circuit.dry;
    ASSERT_EQ (blend.grid.points, 61);
    ASSERT_EQ (blend.dry.size(), 61u);
    for (int i = 0; i < 61; ++i)
    {
        const double f = blend.grid.f_lo * std::pow (blend.grid.f_hi / blend.grid.f_lo, i / 60.0);
        EXPECT_NEAR (blend.dry[(std::size_t) i], dryPathDb (dry, f), 0.01) << f;
    }
    EXPECT_EQ (blend.reference, "2");
    for (const auto& p : blend.positions)
    {
        const double share = std::stoi (p.value) / 10.0;
        EXPECT_NEAR (std::pow (10.0, p.dry_db / 20.0), share, 1.0e-5) << p.value;
        EXPECT_NEAR (std::pow (10.0, p.wet_db / 20.0), 1.0 - share, 1.0e-5) << p.value;
    }
}

//==============================================================================================
TEST (FactoryResampler, UpThenDownGivesTheInputBackWithoutDelay)
{
    // Sines below 15 kHz, within the pair's pass band: any remaining shift of one sample would
    // leave an error near 0 dB.
    SignalRandom random (7);
    Signal x (9600, 0.0);
    for (int k = 0; k < 12; ++k)
    {
        const double f = random.between (40.0, 15000.0), phase = random.between (0.0, 2.0 * pi);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += 0.05 * std::sin (2.0 * pi * f * (double) i / captureRate + phase);
    }
    for (int factor : { 4, 8, 16 })
    {
        const Resampler r (factor, captureRate);
        auto padded = x;
        padded.resize (x.size() + (std::size_t) r.pairDelay(), 0.0);
        const auto y = r.downsample (r.upsample (padded));
        double error = 0.0, power = 0.0;
        for (std::size_t i = 1000; i + 1000 < x.size(); ++i)
        {
            const double e = y[i + (std::size_t) r.pairDelay()] - x[i];
            error += e * e;
            power += x[i] * x[i];
        }
        EXPECT_LT (10.0 * std::log10 (error / power), -80.0) << factor;
    }
}

// Two renders of a circuit at different oversampling agree: the chain's delay is removed at
// every factor, so nothing is shifted against the input.
TEST (FactoryCircuits, TheOutputLinesUpWithTheInputAtAnyOversampling)
{
    auto spec = findDevice ("dirt")->circuit;
    const auto x = noiseBursts (1, 0.25, 30.0, 8000.0, -30.0, -30.0, 3);
    CircuitSettings settings;
    settings.gain = 2.0;
    spec.oversampling = 4;
    const auto a = renderCircuit (spec, settings, x);
    spec.oversampling = 8;
    const auto b = renderCircuit (spec, settings, x);
    double error = 0.0, power = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        error += (a[i] - b[i]) * (a[i] - b[i]);
        power += b[i] * b[i];
    }
    EXPECT_LT (10.0 * std::log10 (error / power), -50.0);
}

// The clean device's single valve stage turns the signal upside down; the other two do not,
// and the committed files say so.
TEST (FactoryCircuits, PolarityFollowsTheInvertingStages)
{
    Signal x (4800);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.05 * std::sin (2.0 * pi * 200.0 * (double) i / captureRate);
    for (const auto& device : factoryDevices())
    {
        CircuitSettings settings;
        settings.gain = 0.0;
        const auto y = renderCircuit (device.circuit, settings, x);
        double correlation = 0.0;
        for (std::size_t i = 2400; i < x.size(); ++i)
            correlation += x[i] * y[i];
        EXPECT_EQ (correlation < 0.0, circuitInverts (device.circuit)) << device.key;
        EXPECT_EQ (device.key == "clean", circuitInverts (device.circuit));

        bool ok = false;
        const auto rig = readRig (committedRig (device), &ok);
        ASSERT_TRUE (ok);
        for (const auto& file : rig.chain[0].models.files)
        {
            EXPECT_EQ (file.polarity.has_value(), circuitInverts (device.circuit)) << file.file;
            EXPECT_EQ (file.polarity.value_or (-1), -1) << file.file;
        }
    }
}

TEST (FactoryCircuits, AliasProductsStay50dBBelowA5kHzSineAtEveryCapturedGain)
{
    for (const auto& device : factoryDevices())
        for (int step : device.gainPositions)
        {
            const double gain = knobOf (device, step);
            const auto figure = aliasProducts (device, gain);
            EXPECT_GE (figure.fundamentalDb - figure.worstDb, 50.0)
                << device.key << " gain " << gain << ": " << figure.worstDb << " dB at " << figure.worstHz << " Hz";
        }
}
} // namespace
} // namespace vantrellamp::factory
