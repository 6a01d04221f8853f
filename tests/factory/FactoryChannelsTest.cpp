// The built factory devices as a bass player meets them: each device's three tone knobs
// shaped as a bass amplifier's (a low shelf, a mid band of about an octave, a high shelf, flat
// at their centres), measured through the product's own EQ bands; and the three channels of a
// processor over the built factory folder, at their default settings, playing the held-out
// bass line as loud as the dry DI and as one another.

#include "captures/RigMember.h"
#include "channels/ChannelEngine.h"
#include "player/NamEngine.h"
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
#include <functional>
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
// its default settings ("Pack Level Comp" as given), its captures live and settled; null (with
// a failure) without a channel engine.
constexpr int block = 256;

void setLevelComp (AmpProcessor& processor, bool on)
{
    processor.parameters.getParameter ("pack_level_comp")->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

std::unique_ptr<AmpProcessor> landedChannel (int channel, bool levelComp = true)
{
    auto processor = qdtest::ProcessorHarness::create();
    qdtest::ProcessorHarness::prepare (*processor, rate, block, 1);
    auto* engine = dynamic_cast<channels::Engine*> (processor->productEngine());
    if (engine == nullptr)
    {
        ADD_FAILURE() << "no channel engine";
        return nullptr;
    }
    engine->selectChannel (channel);
    setLevelComp (*processor, levelComp);

    const std::vector<float> silence (block, 0.0f);
    // Landed: the capture the plan gives the heard slot is live there and has the share, and
    // the clean path's fits are in.
    const auto landed = [&] {
        const auto& slot = processor->capturedBlock;
        const auto& rig = slot.rig();
        const float share = rig.wantShare.load();
        const auto heard = (std::size_t) (share >= 0.5f ? 1 : 0);
        const int file = rig.slotFile[heard];
        const auto& files = rig.item.models.files;
        return rig.hasRig && file >= 0 && file < (int) files.size() && slot.slotModel[heard] == files[(std::size_t) file].file
            && rig.lastShare == share && ! slot.fitBusy && slot.fitQueue.empty();
    };
    // Loads and fits run on the pools, so under load they may take a while: up to two minutes.
    for (int i = 0; i < 60000 && ! landed(); ++i)
    {
        qdtest::ProcessorHarness::render (*processor, { silence }, block);
        qdtest::ProcessorHarness::tick (*processor);
        qdtest::ProcessorHarness::pumpMessages (2);
    }
    EXPECT_TRUE (landed()) << "channel " << channel << ": the planned capture did not go live";
    qdtest::ProcessorHarness::settleCabinet (*processor);
    // A second of silence: the capture settles and takes the share, the fades finish.
    for (int i = 0; i < 200; ++i)
    {
        qdtest::ProcessorHarness::render (*processor, { silence }, block);
        if (i % 6 == 5)
            qdtest::ProcessorHarness::tick (*processor);
    }
    return processor;
}

// The RMS of the processor's output over the line in dB, a block at a time with the timer
// ticking as a host's message thread would; before each block, between is called with its
// index. The audio thread's allocations are added to allocations when it is given.
double lineLevelDb (AmpProcessor& processor, const std::vector<float>& line, const std::function<void (int)>& between = {},
                    std::int64_t* allocations = nullptr)
{
    double sum = 0.0;
    for (std::size_t at = 0; at < line.size(); at += block)
    {
        if (between)
            between ((int) (at / block));
        const auto n = std::min<std::size_t> (block, line.size() - at);
        const std::vector<float> piece (line.begin() + (std::ptrdiff_t) at, line.begin() + (std::ptrdiff_t) (at + n));
        const auto played = qdtest::ProcessorHarness::render (processor, { piece }, (int) n);
        for (float v : played.output[0])
            sum += (double) v * (double) v;
        if (allocations != nullptr)
            *allocations += played.allocations;
        if ((at / block) % 6 == 5)
            qdtest::ProcessorHarness::tick (processor);
    }
    return 10.0 * std::log10 (std::max (sum / (double) line.size(), 1.0e-30));
}

double channelLevelDb (int channel, const std::vector<float>& line)
{
    const auto processor = landedChannel (channel);
    return processor != nullptr ? lineLevelDb (*processor, line) : 0.0;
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

//==============================================================================================
// What "Pack Level Comp" adds to a channel at its defaults: the capture heard there (the
// default gain sits on a captured position, so one capture plays alone) brought from its own
// loudness to -18 dB, and its file's and the rig's output levels; in dB.
double levelCompDb (const AmpProcessor& processor)
{
    const auto& slot = processor.capturedBlock;
    const auto& rig = slot.rig();
    if (slot.pack == nullptr || ! rig.hasRig || (rig.lastShare != 0.0f && rig.lastShare != 1.0f))
    {
        ADD_FAILURE() << "no single capture heard (share " << rig.lastShare << ")";
        return 0.0;
    }
    const auto& item = slot.pack->device.rig.chain[0];
    const int file = rig.slotFile[rig.lastShare == 1.0f ? 1 : 0];
    if (file < 0 || file >= (int) item.models.files.size())
    {
        ADD_FAILURE() << "no file heard";
        return 0.0;
    }
    const auto& entry = item.models.files[(std::size_t) file];
    const auto bytes = device::readRigMember (slot.pack->device, entry.file);
    const auto engine = buildNamEngine (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), {}, rate, block, 0.0, 1, false);
    if (engine == nullptr || ! engine->hasLoudness())
    {
        ADD_FAILURE() << entry.file << ": no loudness";
        return 0.0;
    }
    std::printf ("  %s: loudness %.2f dB, file output %.2f dB, rig output %.2f dB\n", entry.file.c_str(), engine->loudness(),
                 entry.output_db, item.output_db);
    return (-18.0 - engine->loudness()) + entry.output_db + item.output_db;
}

// With "Pack Level Comp" off each channel plays its capture at the capture's own level: the
// switch takes away exactly the loudness normalisation and the output levels and nothing
// else (the clean path blended in keeps its balance), so the two renders of the held-out bass
// line differ by that sum. Everything after the capture at the defaults but the limiter is
// linear in its input, so the only other difference is the rounding of single-precision gains
// (far below 0.01 dB); 0.01 dB is a tenth of the smallest level step a listener hears, and
// far below any one of the terms.
TEST (FactoryChannels, WithLevelCompOffEachChannelPlaysItsCapturesOwnLevel)
{
    ASSERT_TRUE (builtfactory::install());
    const auto line = factory::toFloat (factory::heldOutSignal());
    for (int channel = 0; channel < 3; ++channel)
    {
        const char* name = underwaterLineup().channels[(std::size_t) channel].name;
        SCOPED_TRACE (name);
        const auto on = landedChannel (channel, true);
        const auto off = landedChannel (channel, false);
        ASSERT_NE (on, nullptr);
        ASSERT_NE (off, nullptr);
        // The output limiter acts on the level itself (a capture played hotter is held
        // back more), so the comparison is made with it out of the chain.
        for (auto* p : { on.get(), off.get() })
            p->parameters.getParameter ("limiter_on")->setValueNotifyingHost (0.0f);
        const double added = levelCompDb (*on);
        const double onDb = lineLevelDb (*on, line), offDb = lineLevelDb (*off, line);
        std::printf ("%s: on %.3f dB, off %.3f dB, the compensation %.3f dB\n", name, onDb, offDb, added);
        EXPECT_NEAR (onDb - offDb, added, 0.01);
        EXPECT_GT (std::abs (added), 1.0); // the switch is heard on every channel
    }
}

// Switching "Pack Level Comp" every 40 blocks while the bass line plays on DRIVE (the channel
// whose switch moves the level most) allocates nothing on the audio thread. (That the switch
// glides is seen at the rig player, where a jump is not hidden by the cabinet and effects.)
TEST (FactoryChannels, SwitchingLevelCompWhilePlayingAllocatesNothing)
{
    ASSERT_TRUE (builtfactory::install());
    const auto line = factory::toFloat (factory::heldOutSignal());
    const auto processor = landedChannel (2);
    ASSERT_NE (processor, nullptr);
    std::int64_t allocations = 0;
    (void) lineLevelDb (*processor, line, [&] (int b) { setLevelComp (*processor, (b / 40) % 2 == 0); }, &allocations);
    EXPECT_EQ (allocations, 0);
}
} // namespace
} // namespace vantrellamp
