/*
 * Checks how DaviStrip turns its settings into parameters for its octave and envelope blocks. Each
 * test starts from DaviStripSettings::constructed(), changes a few fields, calls
 * applyOctaveSettings or applyEnvelopeSettings, and reads the result back through the block's
 * getParameters(). The strip's update counters show whether a call handed anything on at all.
 */
#include "engine/DaviStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace vantrellamp
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct AmountCase
{
    bool on;
    float amount;
    float octaveLevel, envelopeSensitivityDb, envelopeMix;
};

// The octave's first voice follows (a^2 + a) / 2 of 1.25; the envelope's amount raises
// the mix over its first half and the sensitivity over its whole travel.
constexpr AmountCase amountCases[] = {
    { true, 1.0f, 1.25f, 18.0f, 1.0f },   { true, 0.5f, 0.46875f, 6.0f, 1.0f }, { true, 0.25f, 0.1953125f, 0.0f, 0.5f },
    { true, 0.75f, 0.8203125f, 12.0f, 1.0f }, { true, 3.0f, 1.25f, 18.0f, 1.0f }, { false, 1.0f, 0.0f, -6.0f, 0.0f },
};
} // namespace

TEST (DaviStripPedals, AmountKnobsMapOntoTheBlockSettings)
{
    auto strip = std::make_unique<DaviStrip>();
    for (const auto& c : amountCases)
    {
        SCOPED_TRACE (c.amount);
        auto s = DaviStripSettings::constructed();
        s.octaveOn = s.filterOn = c.on;
        s.octaveAmount = s.filterAmount = c.amount;
        strip->applyOctaveSettings (s);
        strip->applyEnvelopeSettings (s);

        const auto& octave = strip->octave.getParameters();
        EXPECT_EQ (octave[2], c.octaveLevel);
        EXPECT_EQ (octave[3], 0.0f); // no second voice on the bass
        EXPECT_EQ (octave[5], 10.0f);
        const auto& envelope = strip->envelope.getParameters();
        EXPECT_FLOAT_EQ (envelope.sensitivityDb, c.envelopeSensitivityDb);
        EXPECT_EQ (envelope.mix, c.envelopeMix);
    }
}

TEST (DaviStripPedals, ChoicesAndThresholdReachTheBlocks)
{
    struct RangeCase
    {
        std::int32_t range;
        float low, high;
    };
    auto strip = std::make_unique<DaviStrip>();
    // Ranges outside 0 to 2 go to the nearest end. -1 comes after a 7 that left 300 and 6000 Hz,
    // so ignoring it would fail the check.
    for (const auto& r : { RangeCase { 0, 100, 1500 }, RangeCase { 1, 150, 3000 }, RangeCase { 2, 300, 6000 }, RangeCase { 7, 300, 6000 },
                           RangeCase { -1, 100, 1500 } })
    {
        SCOPED_TRACE (r.range);
        auto s = DaviStripSettings::constructed();
        s.filterRange = r.range;
        s.filterDirection = 1;
        s.filterMode = 2; // only 1 is band-pass
        s.filterKeepLows = false;
        strip->applyEnvelopeSettings (s);
        const auto& e = strip->envelope.getParameters();
        EXPECT_EQ (e.edge1Hz, r.low);
        EXPECT_EQ (e.edge2Hz, r.high);
        EXPECT_EQ (e.direction, 1);
        EXPECT_EQ (e.mode, 0);
        EXPECT_EQ (e.keepAmount, 0.0f);
        EXPECT_EQ (e.attackMs, 3.0f);
    }

    // The octave's threshold is the gate's while the gate is on, clamped; else -50 dB.
    struct GateCase
    {
        bool gateOn;
        float gateDb, expected;
    };
    // The clamp runs from -90 to -20 dB, so -10 becomes -20 and -120 becomes -90. In the last case
    // the gate is off and its -60 must have no effect.
    for (const auto& g : { GateCase { true, -60.0f, -60.0f }, GateCase { true, -10.0f, -20.0f }, GateCase { true, -120.0f, -90.0f },
                           GateCase { false, -60.0f, -50.0f } })
    {
        SCOPED_TRACE (g.gateDb);
        auto s = DaviStripSettings::constructed();
        s.gateOn = g.gateOn;
        s.gateThresholdDb = g.gateDb;
        strip->applyOctaveSettings (s);
        EXPECT_EQ (strip->octave.getParameters()[6], g.expected);
    }
}

TEST (DaviStripPedals, SettingsAreHandedOnOnlyWhenTheyChange)
{
    auto strip = std::make_unique<DaviStrip>();
    auto s = DaviStripSettings::constructed();
    s.octaveAmount = s.filterAmount = 0.6f;
    strip->prepare (48000.0, 256, 2, s);
    // prepare may hand settings on more than once, so later checks count from here.
    const int octaves = strip->octaveUpdates, envelopes = strip->envelopeUpdates;
    EXPECT_GE (octaves, 1);
    EXPECT_GE (envelopes, 1);

    strip->applyOctaveSettings (s);
    strip->applyEnvelopeSettings (s);
    EXPECT_EQ (strip->octaveUpdates, octaves);
    EXPECT_EQ (strip->envelopeUpdates, envelopes);

    // A non-finite amount keeps the levels, sensitivity and mix already handed on.
    s.octaveAmount = s.filterAmount = nan;
    // NaN differs even from itself, so a plain comparison with the last amount would report a
    // change on each call.
    strip->applyOctaveSettings (s);
    strip->applyEnvelopeSettings (s);
    EXPECT_EQ (strip->octaveUpdates, octaves);
    EXPECT_EQ (strip->envelopeUpdates, envelopes);

    // One other field per block changes while the amounts are still NaN. Each block takes one
    // update, and the envelope keeps what 0.6 gave: mix min(1, 1.2) = 1 and sensitivity 8.4 dB.
    s.filterMode = 1;
    s.octaveToneHz = 200.0f;
    strip->applyOctaveSettings (s);
    strip->applyEnvelopeSettings (s);
    EXPECT_EQ (strip->octaveUpdates, octaves + 1);
    EXPECT_EQ (strip->envelopeUpdates, envelopes + 1);
    EXPECT_EQ (strip->envelope.getParameters().mix, 1.0f);
    EXPECT_FLOAT_EQ (strip->envelope.getParameters().sensitivityDb, 24.0f * 0.6f - 6.0f);
    EXPECT_TRUE (strip->octaveReady);
    EXPECT_TRUE (strip->envelopeReady);
}
} // namespace vantrellamp
