// The built factory devices as a bass player meets them: each device's three tone knobs
// shaped as a bass amplifier's (a low shelf, a mid band of about an octave, a high shelf, flat
// at their centres), measured through the product's own EQ bands; and the three channels of a
// processor over the built factory folder, at their default settings, playing the held-out
// bass line as loud as the dry DI and as one another.

#include "channels/ChannelEngine.h"
#include "player/ToneDesign.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/factory/BuiltFactory.h"
#include "tests/harness/ProcessorHarness.h"
#include "tools/factory/Capture.h"
#include "tools/factory/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <ostream>

namespace vantrellamp
{
namespace
{
using builtfactory::devices;

constexpr double rate = 48000.0;

// The tone stage alone: the band set the player builds for its "post" placement with one knob
// at a position and the others at their references, as |H| in dB at hz.
double toneDb (const std::vector<Tone>& tones, const std::string& knob, const std::string& value, double hz)
{
    ValueTexts values;
    for (const auto& t : tones)
        values[t.name] = t.name == knob ? value : t.reference;
    const auto set = buildBandSet (tones, values, 1, rate);
    std::complex<double> h (1.0, 0.0);
    const auto z = std::polar (1.0, -2.0 * std::numbers::pi * hz / rate); // z^-1
    for (int i = 0; i < set.count; ++i)
    {
        const auto& b = set.bands[(std::size_t) i];
        h *= (b.b0 + z * (b.b1 + z * b.b2)) / (1.0 + z * (b.a1 + z * b.a2));
    }
    return std::abs (h) > 0.0 ? 20.0 * std::log10 (std::abs (h)) : -300.0;
}

// The frequencies, on a grid of 48ths of an octave from 20 Hz to 20 kHz.
std::vector<double> sweepGrid()
{
    std::vector<double> grid;
    for (double f = 20.0; f <= 20000.0; f *= std::pow (2.0, 1.0 / 48.0))
        grid.push_back (f);
    return grid;
}

// Where a curve falling from its value at one end first comes to half of it (in dB): the
// corner of a shelf, as far as a knob's travel sees it.
double halfGainHz (const std::vector<Tone>& tones, const std::string& knob, const std::string& value, bool fromLow)
{
    auto grid = sweepGrid();
    if (! fromLow)
        std::reverse (grid.begin(), grid.end());
    const double end = toneDb (tones, knob, value, grid.front());
    for (double f : grid)
        if (std::abs (toneDb (tones, knob, value, f)) < 0.5 * std::abs (end))
            return f;
    return 0.0;
}

struct KnobCase
{
    int device = 0;
    const char* knob = "";
};

void PrintTo (const KnobCase& c, std::ostream* out) { *out << "device " << c.device << " " << c.knob; }

class FactoryToneKnob : public ::testing::TestWithParam<KnobCase>
{
};

// The knob is at centre flat within 0.5 dB everywhere; at its ends it moves its band by the
// travel a bass amplifier's knob has, and leaves the other bands alone.
TEST_P (FactoryToneKnob, ShapesItsBandAsABassAmplifiersKnob)
{
    const auto list = devices();
    ASSERT_EQ (list.size(), 3);
    const auto& d = list.getReference (GetParam().device);
    SCOPED_TRACE (d.label());
    const auto& tones = d.rig.chain[0].tones;
    ASSERT_EQ (tones.size(), 3u); // the cabin has three tone places
    const std::string knob = GetParam().knob;
    ASSERT_TRUE (std::any_of (tones.begin(), tones.end(), [&] (const Tone& t) { return t.name == knob; }));

    double centre = 0.0;
    for (double f : sweepGrid())
        centre = std::max (centre, std::abs (toneDb (tones, knob, "5", f)));
    EXPECT_LE (centre, 0.5);

    for (const auto& [end, sign] : { std::pair { "0", -1.0 }, std::pair { "10", 1.0 } })
    {
        SCOPED_TRACE (end);
        if (knob == "Davi")
        {
            EXPECT_GE (sign * toneDb (tones, knob, end, 30.0), 12.0);
            EXPECT_LE (std::abs (toneDb (tones, knob, end, 1000.0)), 1.0);
            const double corner = halfGainHz (tones, knob, end, true);
            EXPECT_TRUE (corner >= 60.0 && corner <= 100.0) << corner;
        }
        else if (knob == "Treble")
        {
            EXPECT_GE (sign * toneDb (tones, knob, end, 12000.0), 12.0);
            EXPECT_LE (std::abs (toneDb (tones, knob, end, 500.0)), 1.0);
            const double corner = halfGainHz (tones, knob, end, false);
            EXPECT_TRUE (corner >= 2500.0 && corner <= 4000.0) << corner;
        }
        else
        {
            // The peak (or dip) and the band where it is at least half as large.
            double peak = 0.0, at = 0.0;
            for (double f : sweepGrid())
                if (const double v = sign * toneDb (tones, knob, end, f); v > peak)
                {
                    peak = v;
                    at = f;
                }
            EXPECT_GE (peak, 10.0);
            EXPECT_TRUE (at >= 400.0 && at <= 800.0) << at;
            double lo = at, hi = at;
            while (sign * toneDb (tones, knob, end, lo) > 0.5 * peak && lo > 20.0)
                lo /= std::pow (2.0, 1.0 / 48.0);
            while (sign * toneDb (tones, knob, end, hi) > 0.5 * peak && hi < 20000.0)
                hi *= std::pow (2.0, 1.0 / 48.0);
            const double octaves = std::log2 (hi / lo);
            EXPECT_TRUE (octaves >= 0.7 && octaves <= 1.5) << octaves;
            EXPECT_LE (std::abs (toneDb (tones, knob, end, 50.0)), 1.0);
            EXPECT_LE (std::abs (toneDb (tones, knob, end, 10000.0)), 1.0);
        }
    }
}

std::vector<KnobCase> knobCases()
{
    std::vector<KnobCase> cases;
    for (int d = 0; d < 3; ++d)
        for (const char* knob : { "Davi", "Middle", "Treble" })
            cases.push_back ({ d, knob });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (FactoryPacks, FactoryToneKnob, ::testing::ValuesIn (knobCases()),
                          [] (const ::testing::TestParamInfo<KnobCase>& shown) {
                              return std::string ("device_") + std::to_string (shown.param.device) + "_" + shown.param.knob;
                          });

// Each device has a middle of its own.
TEST (FactoryPacks, EachDeviceHasAMiddleOfItsOwn)
{
    const auto list = devices();
    ASSERT_EQ (list.size(), 3);
    std::vector<double> centres;
    for (const auto& d : list)
        for (const auto& t : d.rig.chain[0].tones)
            if (t.name == "Middle" && ! t.sections.empty())
                centres.push_back (t.sections[0].hz);
    ASSERT_EQ (centres.size(), 3u);
    EXPECT_NE (centres[0], centres[1]);
    EXPECT_NE (centres[1], centres[2]);
    EXPECT_NE (centres[0], centres[2]);
}

//==============================================================================================
// A processor over the built factory folder (copied into this test's home), on one channel at
// its default settings, playing the held-out bass line: the RMS of its output over the line.
double channelLevelDb (int channel, const std::vector<float>& line)
{
    constexpr int block = 256;
    auto processor = qdtest::ProcessorHarness::create();
    qdtest::ProcessorHarness::prepare (*processor, rate, block, 1);
    auto* engine = dynamic_cast<channels::Engine*> (processor->productEngine());
    if (engine == nullptr)
    {
        ADD_FAILURE() << "no channel engine";
        return 0.0;
    }
    engine->selectChannel (channel);

    const std::vector<float> silence (block, 0.0f);
    const auto landed = [&] {
        return ! processor->capturedBlock.slotModel[0].empty() || ! processor->capturedBlock.slotModel[1].empty();
    };
    for (int i = 0; i < 2000 && ! landed(); ++i)
    {
        qdtest::ProcessorHarness::render (*processor, { silence }, block);
        qdtest::ProcessorHarness::tick (*processor);
        qdtest::ProcessorHarness::pumpMessages (2);
    }
    EXPECT_TRUE (landed()) << "channel " << channel << ": no capture went live";
    qdtest::ProcessorHarness::settleCabinet (*processor);
    // A second of silence: the capture settles and takes the share, the fades finish.
    for (int i = 0; i < 200; ++i)
    {
        qdtest::ProcessorHarness::render (*processor, { silence }, block);
        if (i % 6 == 5)
            qdtest::ProcessorHarness::tick (*processor);
    }

    double sum = 0.0;
    for (std::size_t at = 0; at < line.size(); at += block)
    {
        const auto n = std::min<std::size_t> (block, line.size() - at);
        const std::vector<float> piece (line.begin() + (std::ptrdiff_t) at, line.begin() + (std::ptrdiff_t) (at + n));
        const auto out = qdtest::ProcessorHarness::render (*processor, { piece }, (int) n).output[0];
        for (float v : out)
            sum += (double) v * (double) v;
        if ((at / block) % 6 == 5)
            qdtest::ProcessorHarness::tick (*processor);
    }
    return 10.0 * std::log10 (std::max (sum / (double) line.size(), 1.0e-30));
}

// CLEAN, DIRT and DRIVE at their defaults, "Pack Level Comp" on (the default), play the
// held-out bass line within 1.5 dB of the dry DI and of one another (RMS over the line).
TEST (FactoryChannels, TheThreeChannelsPlayTheBassLineAsLoudAsTheDi)
{
    ASSERT_TRUE (builtfactory::install());

    const auto line = factory::toFloat (factory::heldOutSignal());
    double di = 0.0;
    for (float v : line)
        di += (double) v * (double) v;
    const double diDb = 10.0 * std::log10 (di / (double) line.size());

    std::vector<double> levels;
    for (int channel = 0; channel < 3; ++channel)
    {
        levels.push_back (channelLevelDb (channel, line));
        std::printf ("%s: %.2f dB RMS, the DI %.2f dB\n", underwaterLineup().channels[(std::size_t) channel].name,
                     levels.back(), diDb);
    }
    for (std::size_t a = 0; a < levels.size(); ++a)
    {
        EXPECT_NEAR (levels[a], diDb, 1.5) << underwaterLineup().channels[a].name;
        for (std::size_t b = a + 1; b < levels.size(); ++b)
            EXPECT_NEAR (levels[a], levels[b], 1.5) << underwaterLineup().channels[a].name << " against "
                                                    << underwaterLineup().channels[b].name;
    }
}
} // namespace
} // namespace vantrellamp
