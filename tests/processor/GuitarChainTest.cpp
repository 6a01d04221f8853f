/*
 * Renders short signals through a guitar chain with compressor, octave, drive and phaser, and
 * checks latency, output level, fades and how parameters reach the effects. A local product
 * supplies the pedal parameters, and quietChain() builds a processor with the listed stages off,
 * applies a test's settings and then prepares it. The tests compare two such chains that differ in
 * one setting, or change a parameter on one chain and render a block before reading the effect's
 * state, since changes are taken over while rendering.
 */
#include "processor/ParameterLayout.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>

namespace vantrellamp
{
using qdtest::Channels;
using qdtest::ProcessorHarness;

namespace
{
// The id serves as the display name too, and the range is linear without steps.
std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, float low, float high, float value)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float> (low, high), value);
}

std::unique_ptr<juce::AudioParameterBool> boolParameter (const char* id, bool value)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, value);
}

// The guitar pedals' parameters, with ranges of this test's choosing.
void addGuitarTestParameters (const Product&, ParameterLayout& layout)
{
    addCompressorParameters (layout, 2, 0.5f, true);
    layout.add (boolParameter ("octave_on", true), boolParameter ("octave_present", true),
                floatParameter ("octave", 0.0f, 1.0f, 0.0f), floatParameter ("octave_tone_hz", 30.0f, 2000.0f, 120.0f));
    // drive_on and drive_present are separate: a pedal that is present but off still delays the
    // signal by its latency, while one that is not present adds none.
    layout.add (boolParameter ("drive_on", true), boolParameter ("drive_present", true),
                floatParameter ("drive_gain", 0.0f, 10.0f, 5.0f), floatParameter ("drive_tone", 0.0f, 10.0f, 5.0f),
                floatParameter ("drive_volume", -12.0f, 12.0f, 0.0f));
    layout.add (boolParameter ("phaser_on", true), floatParameter ("phaser_mix", 0.0f, 100.0f, 50.0f),
                floatParameter ("phaser_rate", 0.0f, 10.0f, 0.5f), floatParameter ("phaser_depth", 0.0f, 1.0f, 0.7f),
                floatParameter ("phaser_feedback", 0.0f, 1.0f, 0.3f), boolParameter ("phaser_stages", false),
                boolParameter ("phaser_place", false));
}

// A guitar-chain product with all four pedals.
const Product guitarPedalsProduct {
    "TestGuitarPedals", nullptr, addGuitarTestParameters, nullptr, nullptr, nullptr,
    true, 0, true, true, true, true, false, 60.0, false, nullptr, "1.0.0",
};

constexpr double rate = 48000.0;
constexpr int block = 256;

// Takes the value in the parameter's own units and converts it to the 0 to 1 the host interface
// expects. The ASSERT leaves only this function, so it prevents the null access, but the calling
// test goes on.
void set (AmpProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Every stage off apart from the ones a test switches on, so that the chain passes its
// input (high-passed at 50 Hz) with only the limiter's latency.
std::unique_ptr<AmpProcessor> quietChain (int channels, std::initializer_list<std::pair<const char*, float>> settings)
{
    // The settings come after the switches, so a test can turn a stage back on, and ahead of the
    // preparation, so the chain starts with them in force and not fading.
    auto processor = std::make_unique<AmpProcessor> (guitarPedalsProduct);
    for (const char* id : { "preamp_on", "cab_on", "limiter_on", "gate_on", "comp_on", "octave_on", "drive_on",
                            "phaser_on", "delay_on", "reverb_on" })
        set (*processor, id, 0.0f);
    for (const auto& [id, value] : settings)
        set (*processor, id, value);
    ProcessorHarness::prepare (*processor, rate, block, channels);
    return processor;
}

// The fixed seed gives equal signals for equal arguments. The channels draw one after the other
// from the same generator, so they differ from each other.
Channels noise (int channels, int length, float amplitude)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    Channels x ((std::size_t) channels, std::vector<float> ((std::size_t) length));
    for (auto& channel : x)
        for (auto& v : channel)
            v = d (random);
    return x;
}

// All channels carry the same sine, so a difference between the output channels must come from the
// chain.
Channels sine (int channels, int length, double hz, float amplitude)
{
    Channels x ((std::size_t) channels, std::vector<float> ((std::size_t) length));
    for (auto& channel : x)
        for (int i = 0; i < length; ++i)
            channel[(std::size_t) i] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * hz * i / rate);
    return x;
}

float peakFrom (const std::vector<float>& x, std::size_t from)
{
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

// The amplitude of the hz component of x[from..], by a single-bin DFT; the window should
// hold a whole number of cycles.
double amplitudeAt (const std::vector<float>& x, std::size_t from, double hz)
{
    // The phase counts from the start of the window, which does not affect the magnitude. For a
    // sine of amplitude 0.3 over N samples the root comes to 0.3 x N / 2, and the factor 2 / N
    // turns it back into 0.3.
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
    {
        const double phase = 2.0 * 3.14159265358979323846 * hz * (double) (i - from) / rate;
        re += (double) x[i] * std::cos (phase);
        im += (double) x[i] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) (x.size() - from);
}

// b must be at least as long as a, and from must lie before the end of a, or the division has
// nothing to average.
double rmsDifference (const std::vector<float>& a, const std::vector<float>& b, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < a.size(); ++i)
    {
        const double d = (double) a[i] - (double) b[i];
        sum += d * d;
    }
    return std::sqrt (sum / (double) (a.size() - from));
}
} // namespace

TEST (GuitarChain, DrivePresentButOffDelaysByItsLatency)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        auto withDrive = quietChain (channels, { { "stereo_mode", 1.0f } });
        auto withoutDrive = quietChain (channels, { { "stereo_mode", 1.0f }, { "drive_present", 0.0f } });

        // Both chains have the drive switched off, so the 63 samples follow from its presence
        // alone.
        EXPECT_EQ (withDrive->getLatencySamples(), withoutDrive->getLatencySamples() + 63);
        EXPECT_EQ (withDrive->getLatencySamples(), withDrive->limiterLatency.load() + 63);

        // The extra 17 samples make the last block a short one, so the delay has to carry over
        // from blocks of 256 into a block of another length.
        const auto input = noise (channels, 20 * block + 17, 0.5f);
        const auto a = ProcessorHarness::render (*withDrive, input, block);
        const auto b = ProcessorHarness::render (*withoutDrive, input, block);
        EXPECT_EQ (a.allocations, 0);

        for (int c = 0; c < channels; ++c)
        {
            const auto& delayed = a.output[(std::size_t) c];
            const auto& direct = b.output[(std::size_t) c];
            // Exactly zero: the delay starts empty, with nothing left over from the preparation.
            for (std::size_t i = 0; i < 63; ++i)
                ASSERT_EQ (delayed[i], 0.0f) << "sample " << i;
            for (std::size_t i = 63; i < delayed.size(); ++i)
                ASSERT_NEAR (delayed[i], direct[i - 63], 1.0e-6f) << "channel " << c << ", sample " << i;
        }
    }
}

TEST (GuitarChain, DriveAlwaysKeepsItsOutputBound)
{
    // Gain, tone and volume all at their maximum, with a sine of amplitude 4 going in.
    // quietChain() has switched the limiter off, so it cannot be what holds the level down.
    auto processor = quietChain (2, { { "stereo_mode", 1.0f }, { "drive_on", 1.0f }, { "drive_gain", 10.0f },
                                      { "drive_tone", 10.0f }, { "drive_volume", 12.0f } });
    const auto result = ProcessorHarness::render (*processor, sine (2, 48000, 110.0, 4.0f), block);
    EXPECT_EQ (result.allocations, 0);
    for (const auto& channel : result.output)
    {
        EXPECT_LE (peakFrom (channel, 0), 0.8912509f);
        // Silence would satisfy the upper bound as well. The first 4800 samples, 0.1 s, are left
        // out so that the start does not count.
        EXPECT_GT (peakFrom (channel, 4800), 0.5f); // the pedal did play
    }
}

TEST (GuitarChain, RendersThroughDriveAndPhaser)
{
    const auto input = sine (2, 48000, 220.0, 0.3f);
    // The drive settings match those of the second chain, so the phaser is the one thing that can
    // tell the outputs apart.
    auto driveOnly = quietChain (2, { { "stereo_mode", 1.0f }, { "drive_on", 1.0f }, { "drive_gain", 6.0f },
                                      { "drive_volume", 12.0f } });
    auto both = quietChain (2, { { "stereo_mode", 1.0f }, { "drive_on", 1.0f }, { "drive_gain", 6.0f },
                                 { "drive_volume", 12.0f },
                                 { "phaser_on", 1.0f }, { "phaser_mix", 100.0f }, { "phaser_depth", 1.0f },
                                 { "phaser_rate", 2.0f }, { "phaser_feedback", 0.4f } });

    const auto a = ProcessorHarness::render (*driveOnly, input, block);
    const auto b = ProcessorHarness::render (*both, input, block);
    EXPECT_EQ (b.allocations, 0);
    // The phaser adds no latency, so the two renders can be subtracted sample by sample.
    EXPECT_EQ (both->getLatencySamples(), driveOnly->getLatencySamples());

    for (int c = 0; c < 2; ++c)
    {
        const auto& drive = a.output[(std::size_t) c];
        const auto& phased = b.output[(std::size_t) c];
        for (float v : phased)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_GT (peakFrom (drive, 4800), 0.1f);
        EXPECT_GT (rmsDifference (drive, phased, 4800), 0.02);
    }
    // The two channels sweep a quarter cycle apart.
    EXPECT_GT (rmsDifference (b.output[0], b.output[1], 4800), 0.02);
    // The input channels are equal and the drive alone keeps them so, which means the difference
    // found above was made by the phaser.
    EXPECT_LT (rmsDifference (a.output[0], a.output[1], 4800), 1.0e-6);
}

TEST (GuitarChain, SwitchingThePedalsFadesWithoutMovingTime)
{
    auto processor = quietChain (1, {});
    auto reference = quietChain (1, {});
    // The same block goes in 60 times. Its sine does not close on itself at the block edge, but
    // both chains get the same input, so the comparison holds.
    const auto input = sine (1, block, 440.0, 0.3f);

    auto* driveOn = processor->parameters.getParameter ("drive_on");
    auto* phaserOn = processor->parameters.getParameter ("phaser_on");
    for (int i = 0; i < 60; ++i)
    {
        // The drive is on for 10 of every 20 blocks and the phaser for 7 of every 14. The two
        // periods drift against each other, so the pedals switch alone, together and during each
        // other's fades.
        driveOn->setValueNotifyingHost (i % 20 < 10 ? 1.0f : 0.0f);
        phaserOn->setValueNotifyingHost (i % 14 < 7 ? 1.0f : 0.0f);
        const auto a = ProcessorHarness::render (*processor, input, block);
        const auto b = ProcessorHarness::render (*reference, input, block);
        EXPECT_EQ (a.allocations, 0);
        ASSERT_LE (peakFrom (a.output[0], 0), 1.5f);
        // Both off for longer than their 15 ms fades: the chain is the reference chain again.
        if (i >= 40 && i % 20 >= 14 && i % 14 >= 10)
        {
            EXPECT_LT (rmsDifference (a.output[0], b.output[0], 0), 1.0e-6) << "block " << i;
        }
    }
    EXPECT_EQ (processor->getLatencySamples(), reference->getLatencySamples());
}

TEST (GuitarChain, DelayFollowsTheTempoSettings)
{
    struct Case
    {
        const char* name;
        float sync, hostTempo, bpm, division, timeMs;
        float expectedMs;
    };
    // A quarter note lasts 60000 / bpm ms. At 100 bpm that is 600, and a dotted eighth is 0.75 of
    // it, 450. At 60 a whole note is 4 x 1000. At 240 a sixteenth triplet is 250 / 6, about 41.7.
    const Case cases[] = {
        { "free time", 0.0f, 0.0f, 100.0f, 7.0f, 420.0f, 420.0f },
        { "dotted eighth at 100", 1.0f, 0.0f, 100.0f, 7.0f, 420.0f, 450.0f },
        { "no host tempo falls back", 1.0f, 1.0f, 120.0f, 5.0f, 420.0f, 500.0f },
        { "whole note at 60", 1.0f, 0.0f, 60.0f, 0.0f, 420.0f, 4000.0f },
        { "sixteenth triplet at 240", 1.0f, 0.0f, 240.0f, 12.0f, 420.0f, 1000.0f / 24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = quietChain (1, { { "delay_sync", c.sync }, { "delay_host_tempo", c.hostTempo },
                                          { "delay_bpm", c.bpm }, { "delay_div", c.division },
                                          { "delay_time_ms", c.timeMs }, { "delay_repeats", 40.0f },
                                          { "delay_mix", 25.0f } });
        // Nothing has been rendered yet, so the preparation itself must have applied the settings.
        // The tolerance is a thousandth of the expected time, which suits 42 ms as well as 4000.
        EXPECT_NEAR (processor->guitarDelay.getTimeMs(), c.expectedMs, 1.0e-3f * c.expectedMs);
        // Repeats and mix are set in percent and reach the delay as fractions.
        EXPECT_FLOAT_EQ (processor->guitarDelay.getFeedback(), 0.4f);
        EXPECT_FLOAT_EQ (processor->guitarDelay.getMix(), 0.25f);
    }

    // A change reaches the delay with the next chunk.
    auto processor = quietChain (1, { { "delay_sync", 1.0f }, { "delay_host_tempo", 0.0f }, { "delay_bpm", 100.0f },
                                      { "delay_div", 5.0f } });
    EXPECT_NEAR (processor->guitarDelay.getTimeMs(), 600.0f, 1.0e-3f);
    // From a quarter at 100 bpm, 600 ms, to division 8, which is half of it.
    set (*processor, "delay_div", 8.0f);
    ProcessorHarness::render (*processor, noise (1, block, 0.1f), block);
    EXPECT_NEAR (processor->guitarDelay.getTimeMs(), 300.0f, 1.0e-3f);
}

TEST (GuitarChain, ReverbTypeIsClampedToItsList)
{
    auto processor = quietChain (1, { { "reverb_mix", 40.0f } });
    EXPECT_FLOAT_EQ (processor->guitarReverb.getMix(), 0.4f);

    // Stored directly, past the parameter's own range, so the value outside the list reaches the
    // code that picks the type. 7 must come out as 5, the last entry, and -2 below as 0.
    processor->parameters.getRawParameterValue ("reverb_type")->store (7.0f);
    ProcessorHarness::render (*processor, noise (1, block, 0.1f), block);
    EXPECT_EQ (processor->guitarReverb.getType(), 5);

    processor->parameters.getRawParameterValue ("reverb_type")->store (-2.0f);
    ProcessorHarness::render (*processor, noise (1, block, 0.1f), block);
    EXPECT_EQ (processor->guitarReverb.getType(), 0);
}
TEST (GuitarChain, OctaveAmountSetsTheVoiceBelowTheNote)
{
    // 110 Hz for one second; from 0.2 s on the window holds whole cycles of 110 and 55 Hz.
    constexpr std::size_t from = 9600;
    // The window from sample 9600 is 0.8 s long and holds 88 cycles of 110 Hz and 44 of 55 Hz, as
    // amplitudeAt() needs.
    const auto input = sine (1, 48000, 110.0, 0.3f);

    auto stageOff = quietChain (1, {});
    auto silentAmount = quietChain (1, { { "octave_on", 1.0f }, { "octave", 0.0f } });
    auto fullAmount = quietChain (1, { { "octave_on", 1.0f }, { "octave", 1.0f } });

    const auto off = ProcessorHarness::render (*stageOff, input, block);
    const auto silent = ProcessorHarness::render (*silentAmount, input, block);
    const auto full = ProcessorHarness::render (*fullAmount, input, block);
    EXPECT_EQ (full.allocations, 0);

    // At amount 0 the stage adds nothing.
    const auto& a = off.output[0];
    // The stage is on here with amount 0 and must match the chain where it is off, sample for
    // sample and without added delay.
    const auto& b = silent.output[0];
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1.0e-7f) << "sample " << i;

    // The input has amplitude 0.3, so the high-pass may take a little of the note. The check on 55
    // Hz shows that nothing sounds there without the octave, so what the full amount adds is the
    // pedal's.
    const double referenceNote = amplitudeAt (a, from, 110.0);
    EXPECT_GT (referenceNote, 0.25);
    EXPECT_LT (amplitudeAt (a, from, 55.0), 1.0e-3);

    // At full amount a voice an octave below sounds, and the note itself still passes.
    const auto& octave = full.output[0];
    EXPECT_GT (amplitudeAt (octave, from, 55.0), 0.25 * referenceNote);
    EXPECT_NEAR (amplitudeAt (octave, from, 110.0), referenceNote, 0.5 * referenceNote);
}

TEST (GuitarChain, OctaveSettingsAreHandedOnOnlyWhenTheyChange)
{
    auto processor = quietChain (1, { { "octave_on", 1.0f }, { "octave", 1.0f }, { "octave_tone_hz", 400.0f } });
    // A reference to the octave's live settings: the later checks read it again after each render
    // and expect to see the new values.
    const auto& applied = processor->guitarOctave.getParameters();
    // Entry 2 is the level and reaches its maximum of 1.25 at amount 1; entry 4 is the tone
    // frequency, passed on as it is.
    EXPECT_FLOAT_EQ (applied[2], 1.25f);
    EXPECT_FLOAT_EQ (applied[4], 400.0f);

    const auto input = sine (1, block, 110.0, 0.3f);
    ProcessorHarness::render (*processor, input, block);
    // Read after a first block, so a hand-on still due from the preparation is already counted.
    // The next block changes nothing and must leave the count alone.
    const int updates = processor->guitarOctaveUpdates;
    ProcessorHarness::render (*processor, input, block);
    EXPECT_EQ (processor->guitarOctaveUpdates, updates);

    // Half the amount gives (0.25 + 0.5) / 2 of the maximum level with the next chunk.
    set (*processor, "octave", 0.5f);
    ProcessorHarness::render (*processor, input, block);
    // Exactly one more: a single changed setting leads to a single hand-on, and the level becomes
    // 1.25 x 0.375 = 0.46875.
    EXPECT_EQ (processor->guitarOctaveUpdates, updates + 1);
    EXPECT_FLOAT_EQ (applied[2], 1.25f * 0.375f);

    // Switched off, the stage plays at level 0.
    set (*processor, "octave_on", 0.0f);
    ProcessorHarness::render (*processor, input, block);
    // The amount is still 0.5 here, so the zero comes from the switch.
    EXPECT_EQ (applied[2], 0.0f);
}
} // namespace vantrellamp
