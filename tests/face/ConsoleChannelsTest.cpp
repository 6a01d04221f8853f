/*
 * Checks how the console turns a lineup of channels into knobs, keys and labels, and how it draws
 * tone curves and readouts. FixtureChannels answers the console's questions from plain data, and
 * ChannelRig hands it over with two channels filled in. Tests then change the lineup, a parameter
 * or the processor and look at the widgets and at the layout passed to the picture. Plain fields
 * of the fixture tell the console nothing, so after changing one a test calls the matching refresh
 * or sync itself. Curves are compared with a separate evaluation of the filter formulas,
 * normalised the same way.
 */
#include "tests/face/ConsoleFixtures.h"
#include "tests/face/MouseEvents.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using namespace vantrellamp::face;
using qdtest::ConsoleRig;
using qdtest::testPlaces;

// Channels of fixture devices: per channel its tone names and ids and its selectors.
struct FixtureChannels : ConsoleChannels
{
    // tones and ids run in parallel: entry n of both belongs to tone knob n.
    struct Channel
    {
        juce::StringArray tones;
        juce::StringArray ids;
        std::vector<ChannelSelector> selectors;
    };
    std::vector<Channel> lineup;
    int current = 0;
    bool draws = true;
    bool cabOn = true;
    // Counted from 0, so 1 is the middle one of the three cabinets.
    int slot = 1;

    int channelCount() const override { return (int) lineup.size(); }
    int currentChannel() const override { return current; }
    void selectChannel (int channel) override { current = channel; }
    juce::String toneParameterId (int channel, int knob) const override
    {
        const auto& ids = lineup[(size_t) channel].ids;
        // A knob past the channel's last id gets an empty string, which is how the console learns
        // that it has no parameter.
        return knob < ids.size() ? ids[knob] : juce::String();
    }
    juce::StringArray toneNames (int channel) const override { return lineup[(size_t) channel].tones; }
    std::vector<ToneControl> toneControls (int) const override { return {}; }
    std::vector<ChannelSelector> defaultSelections (int channel) const override { return lineup[(size_t) channel].selectors; }
    bool drawsCabinets() const override { return draws; }
    int cabinetCount() const override { return 3; }
    int cabinetSlot() const override { return slot; }
    juce::String factoryCabName (int s) const override { return "Cabinet " + juce::String (s); }
    bool isCabOn() const override { return cabOn; }
    juce::String irDisplayText (int index) const override { return index == 0 ? "my ir" : juce::String(); }
};

// The index picks the selector parameter: in these tests 0 drives preamp_sel1 and 1 drives
// preamp_sel2. A pinned selector is given no key.
ChannelSelector selector (int index, const char* name, juce::StringArray values, bool pinned = false)
{
    return { index, name, values, 0, pinned };
}

struct ChannelRig : ConsoleRig
{
    FixtureChannels lineup;

    explicit ChannelRig (const Places& places = qdtest::channelRowPlaces()) : ConsoleRig (places)
    {
        // Channel 0 has three tones and two selectors. Channel 1 has two tones and no selectors,
        // so moving to it must both rebind and remove.
        lineup.lineup.push_back ({ { "Bass", "Middle", "Treble" },
                                   { "preamp_meas1", "preamp_meas2", "preamp_meas3" },
                                   { selector (0, "Bright", { "Off", "On" }), selector (1, "Voice", { "1", "2", "3" }) } });
        lineup.lineup.push_back ({ { "Drive", "Tone" }, { "preamp_meas4", "preamp_meas5" }, {} });
        // Handed over only when filled, because the tests expect the console to be laid out for
        // channel 0 as soon as the rig is built.
        console->setChannels (&lineup);
    }
};

TEST (ConsoleChannels, AThreeToneChannelShowsThreeKnobsAndHidesTheRestWithTheirHoverSpots)
{
    ChannelRig rig;
    auto& c = *rig.console;
    for (size_t i = 0; i < 6; ++i)
    {
        // Three tones light up knobs 0 to 2. Knobs 3 to 5 go away together with their hover spots,
        // which would otherwise still name a tone.
        EXPECT_EQ (c.toneKnobs[i]->isVisible(), i < 3) << i;
        EXPECT_EQ (c.hoverSpots[i]->isVisible(), i < 3) << i;
    }
    ASSERT_EQ (c.keyLayout.tones.size(), 3u);
    EXPECT_EQ (c.keyLayout.tones[0].name, "BASS");
    EXPECT_EQ (c.keyLayout.tones[2].name, "TREBLE");
    EXPECT_EQ (c.toneKnobs[1]->getBounds(), roundedBox (c.keyLayout.tones[1].box));
    EXPECT_EQ (c.hoverSpots[1]->getBounds(), roundedBox (c.keyLayout.tones[1].labelBox));
    // The picture paints from its own copy of the layout, so it has to match what the widgets were
    // placed by.
    EXPECT_EQ (c.picture->keyLayout, c.keyLayout);
}

TEST (ConsoleChannels, PickingAChannelRebindsTheKnobsToItsIds)
{
    ChannelRig rig;
    auto& c = *rig.console;
    EXPECT_EQ (c.toneIds[0], "preamp_meas1");
    c.pickChannel (1);
    EXPECT_EQ (rig.lineup.current, 1);
    EXPECT_EQ (c.toneIds[0], "preamp_meas4");
    EXPECT_EQ (c.toneIds[1], "preamp_meas5");
    EXPECT_TRUE (c.toneIds[2].isEmpty());
    // The third knob must lose its hook along with its id. If it kept it, it would go on moving
    // preamp_meas3 from the channel just left.
    EXPECT_FALSE ((bool) c.toneKnobs[2]->onChange);
    EXPECT_FALSE (c.toneKnobs[2]->isVisible());

    auto& meas4 = rig.parameter ("preamp_meas4");
    // Only the new parameter may follow the knob, and below, the knob must follow the new
    // parameter.
    c.toneKnobs[0]->onDragStart();
    c.toneKnobs[0]->onChange (0.25f);
    c.toneKnobs[0]->onDragEnd();
    EXPECT_NEAR (meas4.getValue(), 0.25f, 1.0e-3f);
    rig.parameter ("preamp_meas5").setValueNotifyingHost (0.75f);
    EXPECT_NEAR (c.toneKnobs[1]->value, 0.75f, 1.0e-3f);

    c.pickChannel (7); // out of range: ignored
    EXPECT_EQ (rig.lineup.current, 1);
}

TEST (ConsoleChannels, TwoIdenticalLayoutsKeepThePicturesCache)
{
    ChannelRig rig;
    auto& c = *rig.console;
    // The small image only marks the cache. Placing an equal layout must leave it in place, while
    // the different layout of channel 1 must drop it.
    c.picture->cache = juce::Image (juce::Image::ARGB, 4, 4, true);
    c.placeKeys();
    EXPECT_TRUE (c.picture->cache.isValid());
    c.pickChannel (1);
    EXPECT_FALSE (c.picture->cache.isValid());
}

// Swaps in other selectors for channel 0 and returns the keys they would get. Where keyLayout is
// read as well, refreshChannelKeys is called first.
std::vector<ChannelKeySpot> spotsOf (ChannelRig& rig, std::vector<ChannelSelector> selectors)
{
    rig.lineup.lineup[0].selectors = std::move (selectors);
    return rig.console->channelKeySpots (0);
}

TEST (ConsoleChannels, KeySpotsOfTheDevicesSwitches)
{
    ChannelRig rig;
    {
        // a word pair is one switch, whichever way round the off word comes
        auto spots = spotsOf (rig, { selector (0, "Bright", { "Off", "On" }), selector (1, "Deep", { "in", "no" }) });
        ASSERT_EQ (spots.size(), 2u);
        // Channel keys start at key 2, so the second switch lands on key 3.
        EXPECT_EQ (spots[0].key, 2);
        EXPECT_EQ (spots[0].onValue, 1);
        EXPECT_EQ (spots[0].offValue, 0);
        EXPECT_EQ (spots[0].valueText, "BRIGHT");
        EXPECT_EQ (spots[1].key, 3);
        EXPECT_EQ (spots[1].control, 1);
        // Here the off word comes second, so the on value is index 0 and the off value is index 1.
        EXPECT_EQ (spots[1].onValue, 0);
        EXPECT_EQ (spots[1].offValue, 1);
    }
    {
        // three numbers: three keys under one group label
        auto spots = spotsOf (rig, { selector (1, "Voice ", { "1", " 2", "3" }) });
        ASSERT_EQ (spots.size(), 3u);
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ (spots[(size_t) j].onValue, j);
            // A key in a group has no off value, marked by -1: it can be left only by choosing
            // another key of the group.
            EXPECT_EQ (spots[(size_t) j].offValue, -1);
            EXPECT_EQ (spots[(size_t) j].prefix, "VOICE");
        }
        EXPECT_EQ (spots[1].valueText, "2");
        rig.console->refreshChannelKeys();
        ASSERT_EQ (rig.console->keyLayout.groups.size(), 1u);
        EXPECT_EQ (rig.console->keyLayout.groups[0].text, "VOICE");
        // Key 3 is the second of the group, since the group starts at key 2, and its hover name
        // joins the group label and the value.
        EXPECT_EQ (rig.console->keyNames[3], "VOICE 2");
    }
    {
        // plain words take a key each; "0"/"1" is a switch named after the control
        auto spots = spotsOf (rig, { selector (0, "Mode", { "Fat", "Thin" }), selector (1, "Pad", { "0", "1" }) });
        // Fat and Thin take two keys and Pad takes one, three in all. Plain words name themselves
        // and carry no group label.
        ASSERT_EQ (spots.size(), 3u);
        EXPECT_EQ (spots[0].valueText, "FAT");
        EXPECT_EQ (spots[1].valueText, "THIN");
        EXPECT_EQ (spots[1].onValue, 1);
        EXPECT_TRUE (spots[0].prefix.isEmpty());
        EXPECT_EQ (spots[2].valueText, "PAD");
        EXPECT_EQ (spots[2].onValue, 1);
        EXPECT_EQ (spots[2].offValue, 0);
    }
    {
        // six keys: four values after three do not fit; a pinned control takes none
        auto spots = spotsOf (rig, { selector (0, "Pinned", { "a", "b" }, true), selector (0, "Voice", { "1", "2", "3" }),
                                     selector (1, "Four", { "a", "b", "c", "d" }) });
        // Voice takes three of the six keys and leaves three. Four needs four, so it is left out
        // whole and not cut down to the keys that remain.
        ASSERT_EQ (spots.size(), 3u);
        EXPECT_EQ (spots[2].name, "Voice");
    }
}

TEST (ConsoleChannels, ListedKeysAndAControlTheChannelLacks)
{
    auto places = qdtest::channelRowPlaces();
    // Listing controls by name replaces the automatic choice. "bright" finds "Bright" whatever the
    // capitals, and a name the channel lacks still takes up a key, shown but disabled.
    places.keyControls = { { "bright", "Missing" } };
    ChannelRig rig (places);
    auto& c = *rig.console;
    ASSERT_EQ (c.keySpots.size(), 2u);
    EXPECT_FALSE (c.keySpots[0].absent);
    EXPECT_EQ (c.keySpots[0].valueText, "BRIGHT");
    EXPECT_EQ (c.keySpots[0].offValue, 0);
    EXPECT_TRUE (c.keySpots[1].absent);
    EXPECT_EQ (c.keySpots[1].valueText, "MISSING");
    EXPECT_TRUE (c.keys[3]->isVisible());
    EXPECT_FALSE (c.keys[3]->isEnabled());
    EXPECT_TRUE (c.keys[2]->isEnabled());

    // hover texts: a disabled key says its note, a lit enabled one ON
    c.keyHover (3, true);
    EXPECT_EQ (c.nameTag.text, "MISSING  not on this amp");
    // The value 1 is the index of "On". It is normalised first, as a host would send it.
    rig.parameter ("preamp_sel1").setValueNotifyingHost (rig.parameter ("preamp_sel1").convertTo0to1 (1.0f));
    EXPECT_TRUE (c.keys[2]->on);
    c.keyHover (2, true);
    EXPECT_EQ (c.nameTag.text, "BRIGHT  ON");
    const auto key = c.keys[2]->getBounds().toFloat();
    // The tag's centre sits 40 px above the key's centre.
    EXPECT_NEAR (c.nameTag.getBounds().toFloat().getCentreY(), key.getCentreY() - 40.0f, 1.0f);
    c.keyHover (2, false);
    EXPECT_FALSE (c.nameTag.isVisible());
}

TEST (ConsoleChannels, ChannelKeysSwitchTheSelectorAndAGroupKeyStaysLit)
{
    ChannelRig rig;
    auto& c = *rig.console;
    auto& voice = rig.parameter ("preamp_sel2");
    // keys: 2 = Bright, 3..5 = Voice 1..3
    c.keys[4]->onToggle (true);
    EXPECT_EQ (juce::roundToInt (voice.convertFrom0to1 (voice.getValue())), 1);
    EXPECT_TRUE (c.keys[4]->on);
    EXPECT_FALSE (c.keys[3]->on);

    // a click that would put the lit key out lights it again
    qdtest::Mouse mouse (*c.keys[4]);
    mouse.click (c.keys[4]->getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (c.keys[4]->on);
    // The parameter must hold as well as the light, because a group key has no off value to write.
    EXPECT_EQ (juce::roundToInt (voice.convertFrom0to1 (voice.getValue())), 1);

    auto& bright = rig.parameter ("preamp_sel1");
    // A two-way switch, in contrast, writes its on value when lit and its off value when put out.
    c.keys[2]->onToggle (true);
    EXPECT_EQ (juce::roundToInt (bright.convertFrom0to1 (bright.getValue())), 1);
    c.keys[2]->onToggle (false);
    EXPECT_EQ (juce::roundToInt (bright.convertFrom0to1 (bright.getValue())), 0);
}

TEST (ConsoleChannels, TheToneHoverSaysTheToneAboveItsLabel)
{
    ChannelRig rig;
    auto& c = *rig.console;
    c.hoverSpots[1]->onHover (true);
    EXPECT_EQ (c.nameTag.text, "MIDDLE");
    EXPECT_NEAR (c.nameTag.getBounds().toFloat().getCentreY(), c.keyLayout.tones[1].labelBox.getCentreY() - 26.0f, 1.0f);
    // The hover spot and the knob share one tag: shown from the label, it is hidden from the knob.
    c.toneKnobs[1]->onHover (false);
    EXPECT_FALSE (c.nameTag.isVisible());
}

//==============================================================================
// The analog prototypes the curve draws, evaluated on the imaginary axis.
double prototypeDb (int type, double f0, double q, double gainDb, double frequency)
{
    // Divided by 40, not 20, so a is the square root of the linear gain and the full gain is a *
    // a. For 9 dB, a is 1.679 and a * a is 2.818, which is 9 dB again.
    const double a = std::pow (10.0, gainDb / 40.0);
    // Frequency is taken relative to f0, so the section's own frequency is always 1 in the
    // formulas below.
    const std::complex<double> s (0.0, frequency / f0);
    std::complex<double> h;
    // Type 0 is a low shelf, type 1 a peak and the remaining case a high shelf.
    if (type == 0)
        h = a * (s * s + std::sqrt (a) / q * s + a) / (a * s * s + std::sqrt (a) / q * s + 1.0);
    else if (type == 1)
        h = (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
    else
        h = a * (a * s * s + std::sqrt (a) / q * s + 1.0) / (s * s + std::sqrt (a) / q * s + a);
    return 20.0 * std::log10 (std::abs (h));
}

// Maps the lowest value to 0 and the highest to 1. The input must not be empty or flat, since a
// span of 0 would divide by zero.
std::vector<double> normalised (std::vector<double> d)
{
    const auto [lo, hi] = std::minmax_element (d.begin(), d.end());
    // Both numbers are copied out first, because the loop overwrites the elements that lo and hi
    // point at.
    const double low = *lo, span = *hi - *lo;
    for (auto& v : d)
        v = (v - low) / span;
    return d;
}

// The 40 points of a curve, evenly spaced in log frequency: point 0 is 30 Hz, point 39 is 16 kHz
// and point 13, a third of the way, is about 243 Hz. Dividing by 39.0 keeps the exponent a
// fraction.
double frequencyAt (int i)
{
    return 30.0 * std::pow (16000.0 / 30.0, i / 39.0);
}

TEST (ToneCurve, EachSectionTypeMatchesItsPrototype)
{
    struct Case
    {
        int type;
        double f0, q, gain;
    };
    for (const auto& k : { Case { 0, 120.0, 0.7, 9.0 }, Case { 1, 800.0, 1.4, -6.0 }, Case { 2, 3000.0, 0.8, 5.0 } })
    {
        ToneControl control;
        // The two zeros at the end mean no second gain and no tilt.
        control.sections.push_back ({ k.type, k.f0, k.q, k.gain, 0.0, 0.0 });
        const auto curve = toneCurve (control);
        // An ASSERT, because the points read below go up to index 39.
        ASSERT_EQ (curve.size(), 40u);
        std::vector<double> expected;
        for (int i = 0; i < 40; ++i)
            expected.push_back (prototypeDb (k.type, k.f0, k.q, k.gain, frequencyAt (i)));
        expected = normalised (expected);
        for (int i : { 0, 7, 15, 22, 30, 39 })
            EXPECT_NEAR (curve[(size_t) i], expected[(size_t) i], 1.0e-4) << "type " << k.type << " at " << i;
    }
}

TEST (ToneCurve, ATiltedShelfIsTheHighShelfLessItsTiltAndASecondGainWins)
{
    ToneControl tilted, high;
    tilted.sections.push_back ({ 3, 2000.0, 0.7, 1.0, 8.0, 0.5 }); // the second gain, 8 dB, is used
    tilted.sections.push_back ({ 1, 200.0, 1.0, -4.0, 0.0, 0.0 });
    high.sections.push_back ({ 2, 2000.0, 0.7, 8.0, 0.0, 0.0 });
    high.sections.push_back ({ 1, 200.0, 1.0, -4.0, 0.0, 0.0 });
    // a constant offset vanishes in the normalising
    const auto a = toneCurve (tilted), b = toneCurve (high);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR (a[i], b[i], 1.0e-5f) << i;
}

TEST (ToneCurve, DegenerateSectionsGridsAndFlatCurves)
{
    const auto flat = [] (const std::vector<float>& curve) {
        // A curve without a usable range is drawn as a line at exactly 0.5 on all 40 points.
        return curve.size() == 40 && std::all_of (curve.begin(), curve.end(), [] (float v) { return v == 0.5f; });
    };
    ToneControl none;
    EXPECT_TRUE (flat (toneCurve (none)));

    ToneControl badSections;
    // A frequency of 0, a q of 0 and an unknown type 7: every one is skipped, so nothing is left
    // to draw. A section let through would bend the curve.
    badSections.sections = { { 0, 0.0, 0.7, 9.0, 0.0, 0.0 }, { 1, 500.0, 0.0, 9.0, 0.0, 0.0 }, { 7, 500.0, 1.0, 9.0, 0.0, 0.0 } };
    EXPECT_TRUE (flat (toneCurve (badSections)));

    ToneControl small;
    small.sections = { { 1, 500.0, 1.0, 0.05, 0.0, 0.0 } }; // under 0.1 dB of range
    EXPECT_TRUE (flat (toneCurve (small)));

    // a grid of two points rising by 10 dB over 20 Hz to 20 kHz: linear in log frequency
    ToneControl grid;
    grid.grid = { 0.0f, 10.0f };
    const auto curve = toneCurve (grid);
    // The grid spans three decades but the curve shows only 30 Hz to 16 kHz of it, which is about
    // 0.059 to 0.968 of the way. Normalising stretches that part to 0 to 1, so the expected value
    // is measured from lo and divided by hi - lo.
    const double lo = std::log (30.0 / 20.0) / std::log (1000.0), hi = std::log (16000.0 / 20.0) / std::log (1000.0);
    for (int i : { 0, 13, 26, 39 })
    {
        const double p = std::log (frequencyAt (i) / 20.0) / std::log (1000.0);
        EXPECT_NEAR (curve[(size_t) i], (p - lo) / (hi - lo), 1.0e-4) << i;
    }

    // three points between its own limits: a peak in the middle, clamped outside
    ToneControl peak;
    peak.grid = { 0.0f, 6.0f, 0.0f };
    peak.gridLowHz = 100.0;
    peak.gridHighHz = 1000.0;
    const auto p = toneCurve (peak);
    EXPECT_NEAR (p[0], 0.0f, 1.0e-6f);   // 30 Hz, below the grid: its first point
    EXPECT_NEAR (p[39], 0.0f, 1.0e-6f);
    EXPECT_GT (*std::max_element (p.begin(), p.end()), 0.9f);
}

//==============================================================================
TEST (ConsoleReadouts, TheDelayReadoutCentresOnItsBoxAndHidesTheTempoUnderAHostTempo)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& division = rig.parameter ("delay_div");
    // A normalised 1 picks the last division in the list.
    division.setValueNotifyingHost (1.0f);
    EXPECT_EQ (c.divisionLegend.value, "1/16T");
    EXPECT_EQ (c.delayLegend.caption, "DELAY");

    const auto box = testPlaces().sliderNames[1];
    EXPECT_TRUE (c.bpmShown);
    EXPECT_TRUE (c.bpmLegend.isVisible());
    EXPECT_TRUE (c.bpmLegend.value.endsWith (" BPM"));
    EXPECT_NEAR (c.bpmLegend.getX(), c.divisionLegend.getRight() + 22, 1);
    // The mean of the outer edges is the middle of the whole row, so the three legends are centred
    // as one group and not one by one.
    EXPECT_NEAR ((c.delayLegend.getX() + c.bpmLegend.getRight()) / 2.0f, box.getCentreX(), 2.0f);

    // Written straight into the processor, which tells the console nothing, hence the call to
    // syncDelayReadout.
    rig.processor->hostTempo = 120.0f;
    c.syncDelayReadout();
    EXPECT_FALSE (c.bpmShown);
    EXPECT_FALSE (c.bpmLegend.isVisible());
    // With the tempo gone the two legends that remain are centred again, so both have moved.
    EXPECT_NEAR ((c.delayLegend.getX() + c.divisionLegend.getRight()) / 2.0f, box.getCentreX(), 2.0f);
    EXPECT_NEAR (c.divisionLegend.getX(), c.delayLegend.getRight() + 6, 1);
}

TEST (ConsoleReadouts, TheCabinetLegendSaysOffOrTheFactoryCabinet)
{
    ChannelRig rig;
    auto& c = *rig.console;
    EXPECT_EQ (c.cabinetLegend.caption, "CAB");
    EXPECT_EQ (c.cabinetLegend.value, "Cabinet 1");
    EXPECT_NEAR (c.plateSliders[2]->value, 0.5f, 1.0e-6f); // slot 1 of three
    rig.lineup.cabOn = false;
    c.syncCabinetReadout();
    EXPECT_EQ (c.cabinetLegend.value, "OFF");

    ConsoleRig plain; // no lineup: the cabinet parameter alone
    plain.parameter ("cab_on").setValueNotifyingHost (0.0f);
    EXPECT_EQ (plain.console->cabinetLegend.value, "OFF");
}

TEST (ConsoleReadouts, DriveStepsSnapTheKnobToTheNearestCapturedGain)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& rigPlayer = rig.processor->capturedBlock.rig();
    // Gains of 2, 5 and 8 on a scale of 10 steps put the captured positions at 0.2, 0.5 and 0.8.
    rigPlayer.plan.candidates = { { 0, 2.0 }, { 1, 5.0 }, { 2, 8.0 } };
    rigPlayer.gainSteps = 10;
    c.driveSteps = false;
    EXPECT_FLOAT_EQ (c.driveKnob.valueMap (0.62f), 0.62f);
    c.driveSteps = true;
    // 0.62 is 6.2 steps, 1.2 away from 5 and 1.8 away from 8, so it snaps to 0.5. 0.7 is nearer to
    // 8.
    EXPECT_FLOAT_EQ (c.driveKnob.valueMap (0.62f), 0.5f);
    EXPECT_FLOAT_EQ (c.driveKnob.valueMap (0.7f), 0.8f);
    // A value past the end of the knob snaps to the highest captured gain.
    EXPECT_FLOAT_EQ (c.driveKnob.valueMap (1.4f), 0.8f);
    rigPlayer.gainSteps = 0;
    // Without steps there is no scale to snap on, so the value is only limited to 1.
    EXPECT_FLOAT_EQ (c.driveKnob.valueMap (1.4f), 1.0f);
}

TEST (ConsoleReadouts, TheTunerFaceFollowsItsSwitches)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    rig.parameter ("tuner_on").setValueNotifyingHost (1.0f);
    rig.parameter ("tuner_mute").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (c.tunerFace.on);
    EXPECT_TRUE (c.tunerFace.muted);
    // tuner_mute stays at 1 here. The face must still show unmuted, since it combines both
    // switches.
    rig.parameter ("tuner_on").setValueNotifyingHost (0.0f);
    EXPECT_FALSE (c.tunerFace.on);
    EXPECT_FALSE (c.tunerFace.muted); // muted only while on
}
} // namespace
