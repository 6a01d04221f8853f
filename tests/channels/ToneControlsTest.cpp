// A channel's tone controls from its device: the layout of the tone entries, the parameter
// ids and names of the knobs (the universal EQ without a device tone), where the knobs start,
// and the device selectors a channel starts with or pins.

#include "tests/captures/RigItems.h"
#include "tests/channels/ChannelFixtures.h"

#include <gtest/gtest.h>

namespace channeltest
{
namespace
{
using vantrellamp::channels::Channels;
using vantrellamp::channels::layOutControls;

// The last argument gives the entry sections, and that makes it a switch; the Plain entries below
// pass false and are no control at all.
const Tone modeSwitch = steppedEntry ("Mode", { "low", "mid", "high" }, "mid", true);

// Replaces the processor's devices with these; the processor keeps its own product lineup.
void adopt (AmpProcessor& processor, std::vector<Device> devices)
{
    // The order of the vector becomes the device index, which the tests later read from
    // deviceIndexOf and preamp_device.
    vantrellamp::DeviceList list;
    for (auto& device : devices)
        list.add (std::move (device));
    processor.adoptDeviceLibrary (std::move (list));
}
} // namespace

// layOutControls answers with positions in the list it was given, not with entries, so gaps left
// by ignored entries stay visible in the numbers.
TEST (ToneControls, EntriesSplitIntoKnobsSwitchesAndOneSweep)
{
    struct Case
    {
        const char* name;
        std::vector<Tone> entries;
        std::vector<int> knobs, switches;
        // Position of the sweep, or -1 without one.
        int sweep;
    };
    // In the first row the switch is entry 0, the knobs are 1 and 2 and the sweep is 3. In the
    // second the first sweep wins, B is dropped, and K still keeps its position 2.
    const Case cases[] = {
        { "switch, two knobs, sweep",
          { modeSwitch, knobEntry ("Lo", 10, "7"), knobEntry ("Hi", 10, "5"), frequencySweepEntry ("Freq") }, { 1, 2 }, { 0 }, 3 },
        { "a second sweep is nothing", { frequencySweepEntry ("A"), frequencySweepEntry ("B"), knobEntry ("K", 4, "") }, { 2 }, {}, 0 },
        { "positions without sections are nothing", { steppedEntry ("Plain", { "a", "b" }, "a", false) }, {}, {}, -1 },
        { "no entries", {}, {}, {}, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layout = layOutControls (c.entries);
        EXPECT_EQ (layout.knobs, c.knobs);
        EXPECT_EQ (layout.switches, c.switches);
        EXPECT_EQ (layout.sweep, c.sweep);
    }
}

// Follows one lineup from its devices through the knob ids and names to the list of held
// parameters and the starting values.
TEST (ToneControls, KnobIdsAndNamesFollowTheDevice)
{
    // No packs are given, so the devices under test come from adopt alone.
    ProductRig rig (std::vector<PackDef> {});
    auto& processor = rig.processor();
    adopt (processor, {
        memoryDevice ("Mixed", "dev-mixed", { modeSwitch, knobEntry (" Lo ", 10, "7"), knobEntry ("Hi", 10, "12"), frequencySweepEntry ("Freq") }),
        memoryDevice ("Switch", "dev-switch", { modeSwitch }),
        memoryDevice ("Plain", "dev-plain", { steppedEntry ("Plain", { "a", "b" }, "a", false) }),
    });

    // Four kinds of channel: a device with knobs, one with a switch only, an id that no device
    // has, and a device whose single tone entry is no control.
    const auto lineup = testLineup ({ testRow ("MIXED", "dev-mixed"), testRow ("SWITCH", "dev-switch"),
                                      testRow ("ABSENT", "dev-absent"), testRow ("PLAIN", "dev-plain") });
    const Channels channels (processor, lineup);

    // The three EQ bands a channel falls back to when its device offers no tone control.
    const juce::StringArray universal { "preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db" };
    struct Case
    {
        int channel;
        int device;
        juce::StringArray ids; // positions 0 to 5, empty where no knob sits
        juce::StringArray names;
    };
    // A measure id counts entries from 1: the switch is entry 0, so the knobs at 1 and 2 use
    // preamp_meas2 and preamp_meas3. A device with only a switch gets no knobs and no EQ either,
    // because it does have a tone control. The EQ appears when the device is missing, index -1, or
    // when its entries lay out to nothing. Names lose their outer blanks.
    const Case cases[] = {
        { 0, 0, { "preamp_meas2", "preamp_meas3", "", "", "", "" }, { "Lo", "Hi" } },
        { 1, 1, { "", "", "", "", "", "" }, {} },
        { 2, -1, { universal[0], universal[1], universal[2], "", "", "" }, vantrellamp::channels::defaultToneNames },
        { 3, 2, { universal[0], universal[1], universal[2], "", "", "" }, { "Davi", "Middle", "Treble" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel);
        EXPECT_EQ (channels.deviceIndexOf (c.channel), c.device);
        juce::StringArray ids;
        for (int k = 0; k < 6; ++k)
            ids.add (channels.toneParameterId (c.channel, k));
        EXPECT_EQ (ids, c.ids);
        EXPECT_EQ (channels.toneNames (c.channel), c.names);
        // One step outside positions 0 to 5 on either side gives an empty id.
        EXPECT_TRUE (channels.toneParameterId (c.channel, -1).isEmpty());
        EXPECT_TRUE (channels.toneParameterId (c.channel, 6).isEmpty());
        // toneIndexOf is the reverse lookup: an id gives back its position, and an empty id gives
        // -1.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (channels.toneIndexOf (c.channel, c.ids[k]), c.ids[k].isEmpty() ? -1 : k);
    }

    // toneControls holds the knobs only, while deviceControls holds all four entries with the
    // switch and the sweep.
    EXPECT_EQ (channels.toneControls (0).size(), 2u);
    EXPECT_EQ (channels.toneControls (0)[1].name, "Hi");
    EXPECT_EQ (channels.deviceControls (0).size(), 4u);
    EXPECT_TRUE (channels.deviceControls (2).empty());
    // A valid EQ id is still unknown to a channel that shows no knobs.
    EXPECT_EQ (channels.toneIndexOf (1, "preamp_eq_lo_db"), -1);

    // Position by position over the channels, then the sweep (the knobs already held), then the
    // fixed ids and the lineup's own.
    const juce::StringArray held { "preamp_gain", "preamp_boost", "preamp_meas2", "preamp_eq_lo_db", "preamp_meas3",
                                   "preamp_eq_b1_db", "preamp_eq_hi_db", "preamp_meas4", "preamp_sel1", "preamp_sel2",
                                   "cab_hpf_on", "cab_lpf_on", "reverb_mix", "reverb_type", "delay_mix", "delay_div", "octave" };
    // Position 0 gives preamp_meas2 from channel 0, then preamp_eq_lo_db from channels 2 and 3,
    // listed once. Positions 1 and 2 follow the same way, and then preamp_meas4 for the sweep,
    // which is entry 3 of the first device.
    EXPECT_EQ (channels.heldIds(), held);
    // The same walk over the knob positions, without the sweep and the fixed ids.
    EXPECT_EQ (channels.toneParameterIds(), juce::StringArray ({ "preamp_meas2", "preamp_eq_lo_db", "preamp_meas3", "preamp_eq_b1_db", "preamp_eq_hi_db" }));

    // The measure knobs of a device start where its tone entries say; others at their own default.
    auto* meas5 = processor.parameters.getParameter ("preamp_meas5");
    // getDefaultValue is normalised, so it is converted to the real units that channelDefault
    // returns.
    const float ownDefault = meas5->convertFrom0to1 (meas5->getDefaultValue());
    // The switch starts at "mid", the middle of three stops and so 0.5. The knobs start at 7 of
    // 10, which is 0.7, and at 12 of 10, which is held at 1.
    EXPECT_FLOAT_EQ (channels.channelDefault (0, "preamp_meas1"), 0.5f);
    EXPECT_FLOAT_EQ (channels.channelDefault (0, "preamp_meas2"), 0.7f);
    EXPECT_FLOAT_EQ (channels.channelDefault (0, "preamp_meas3"), 1.0f);
    // The device has four tone entries, so the fifth measure knob belongs to none of them and
    // keeps its own default, as it does on a channel without a device.
    EXPECT_FLOAT_EQ (channels.channelDefault (0, "preamp_meas5"), ownDefault);
    EXPECT_FLOAT_EQ (channels.channelDefault (2, "preamp_meas5"), ownDefault);
    EXPECT_FLOAT_EQ (channels.channelDefault (0, "reverb_type"), 2.0f); // "Hall"
    // An unknown id gives 0 instead of failing.
    EXPECT_FLOAT_EQ (channels.channelDefault (0, "no_such_parameter"), 0.0f);
}

// Turns the default text of a tone entry into a position from 0 to 1. The reference text steps in
// when the default is empty, and 0.5 is the answer when the text cannot be used.
TEST (ToneControls, WhereADeviceToneEntryStarts)
{
    struct Case
    {
        Tone entry;
        float expected;
    };
    auto stepped = [] (const std::string& defaultText) { return steppedEntry ("S", { "low", "mid", "high" }, defaultText, true); };
    auto knob = [] (const std::string& defaultText) { return knobEntry ("K", 10, defaultText); };
    // An empty default with a reference that names the last stop, so the expected 1 can only come
    // from the reference.
    auto noDefault = stepped ("");
    noDefault.reference = "high";
    // A single stop has no span to divide by; its position is 0.
    auto single = steppedEntry ("One", { "only" }, "only", true);
    auto referenceOnly = knob ("");
    referenceOnly.reference = "3";

    // A stop's position is its index over the last index, so "mid" gives 1/2, and "loud" names no
    // stop and gives 0.5. A knob takes a whole number over its maximum: 7 of 10 is 0.7 and 12 is
    // held at 1. Blanks around the number are ignored, but a sign, a decimal point or a seventh
    // digit makes the text unusable: "000001" still reads as 1 and gives 0.1, while "0000001"
    // falls back to 0.5.
    const Case cases[] = {
        { stepped ("mid"), 0.5f },  { stepped ("high"), 1.0f }, { stepped ("loud"), 0.5f }, { noDefault, 1.0f },
        { single, 0.0f },           { knob ("7"), 0.7f },       { knob ("12"), 1.0f },      { knob ("7.5"), 0.5f },
        { knob ("0000001"), 0.5f }, { knob ("000001"), 0.1f },  { knob (" 4 "), 0.4f },     { knob ("-2"), 0.5f },
        { knob ("x"), 0.5f },       { referenceOnly, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("default \"" + c.entry.defaultValue + "\" reference \"" + c.entry.reference + "\"");
        EXPECT_FLOAT_EQ (vantrellamp::channels::defaultTonePosition (c.entry), c.expected);
    }
}

// Checks which device controls become selectors, where each starts, and how a row can pin one of
// them by name and value.
TEST (ToneControls, SelectorsFromTheDeviceOrPinnedByTheRow)
{
    ProductRig rig (std::vector<PackDef> {});
    auto& processor = rig.processor();
    using rigtest::control;
    // Of these five controls the channels below offer Pad and Ch, in the order of the device.
    const std::vector<Control> controls {
        control ("Gain", { "0", "5", "10" }, 1), control ("Solo", { "only" }), control ("Pad", { "On", "Off" }, 2),
        control ("Ch", { "A", "B" }), control ("Mode", { "X", "Y", "Z" }),
    };
    adopt (processor, { memoryDevice ("Three", "dev-three", {}, controls) });

    auto pinned = testRow ("PINNED", "dev-three");
    pinned.pinnedSelector = "Ch";
    pinned.pinnedValue = "B";
    // Pins an existing control to a value it does not have.
    auto wrongValue = testRow ("WRONG", "dev-three");
    wrongValue.pinnedSelector = "Ch";
    wrongValue.pinnedValue = "Q";
    const auto lineup = testLineup ({ testRow ("PLAIN", "dev-three"), pinned, wrongValue, testRow ("ABSENT", "dev-absent") });
    Channels channels (processor, lineup);

    struct Expected
    {
        const char* name;
        int value;
        bool pinned;
    };
    // Values are indices into the control's own list. Pinning Ch to "B" gives 1; pinning it to the
    // unknown "Q" gives 0, yet the selector still counts as pinned. A channel without a device has
    // no selectors.
    const std::pair<int, std::vector<Expected>> cases[] = {
        { 0, { { "Pad", 1, false }, { "Ch", 0, false } } },
        { 1, { { "Pad", 1, false }, { "Ch", 1, true } } },
        { 2, { { "Pad", 1, false }, { "Ch", 0, true } } },
        { 3, {} },
    };
    for (const auto& [channel, expected] : cases)
    {
        SCOPED_TRACE (channel);
        const auto entries = channels.defaultSelections (channel);
        // Stops before the loop, which indexes the expected list by the actual size.
        ASSERT_EQ (entries.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].index, (int) i);
            EXPECT_EQ (entries[i].name, expected[i].name);
            EXPECT_EQ (entries[i].value, expected[i].value);
            EXPECT_EQ (entries[i].pinned, expected[i].pinned);
        }
    }
    EXPECT_EQ (channels.defaultSelections (0)[1].values, juce::StringArray ({ "A", "B" }));
    // The first selection belongs to preamp_sel1 and the second to preamp_sel2, so these are the
    // index of Pad's start and of the pinned "B".
    EXPECT_FLOAT_EQ (channels.channelDefault (0, "preamp_sel1"), 1.0f);
    EXPECT_FLOAT_EQ (channels.channelDefault (1, "preamp_sel2"), 1.0f);

    // Applying the pinning channel writes its pinned selector and leaves the other alone.
    channels.lineupState().setProperty ("active", 1, nullptr);
    // Both values differ from the channel's defaults of 1. The 3 would be lost if applying reset
    // every selector, and the 0 must turn into 1 through the pin.
    hostWrite (processor, "preamp_sel1", 3.0f);
    hostWrite (processor, "preamp_sel2", 0.0f);
    channels.applyChannel();
    EXPECT_FLOAT_EQ (realValue (processor, "preamp_sel2"), 1.0f);
    EXPECT_FLOAT_EQ (realValue (processor, "preamp_sel1"), 3.0f);
    EXPECT_FLOAT_EQ (realValue (processor, "preamp_device"), 0.0f);
}

// Walks through four channels that form two pairs. A pair has one stored record, which is written
// when a channel is left and holds the knobs by position, so either member can take them up under
// its own parameter ids.
TEST (PairedLineup, APairSharesOneRecordAndCarriesItsKnobsByPosition)
{
    ProductRig rig (std::vector<PackDef> {});
    auto& processor = rig.processor();
    adopt (processor, {
        memoryDevice ("Pair A0", "pair-a0", { knobEntry ("Lo", 10, "1"), knobEntry ("Hi", 10, "2") }),
        memoryDevice ("Pair A1", "pair-a1", { modeSwitch, knobEntry ("Lo", 10, "3"), knobEntry ("Hi", 10, "4") }),
        memoryDevice ("Pair B0", "pair-b0", {}),
        memoryDevice ("Pair B1", "pair-b1", { knobEntry ("X", 10, "6") }),
    });

    // The B rows get different gains, so that the tests can tell whose default is used.
    auto b0 = testRow ("B0", "pair-b0");
    b0.gain = 7.0f;
    auto b1 = testRow ("B1", "pair-b1");
    b1.gain = 2.0f; // the pair's even row gives the defaults
    // The final argument turns on pairing: rows 0 and 1 share a record, and so do rows 2 and 3.
    const auto lineup = testLineup ({ testRow ("A0", "pair-a0"), testRow ("A1", "pair-a1"), b0, b1 }, true);
    Channels channels (processor, lineup);
    channels.lineupState();
    channels.applyChannel();
    ASSERT_EQ (channels.currentChannel(), 0);
    ASSERT_FLOAT_EQ (realValue (processor, "preamp_device"), 0.0f);

    // Looks the node up again on each call and counts only children of the channel type.
    const auto records = [&channels] {
        int count = 0;
        for (const auto& child : channels.findLineupNode())
            count += child.hasType ("channel") ? 1 : 0;
        return count;
    };

    // On A0 these two are knob positions 0 and 1, because its device has no switch in front of
    // them.
    hostWrite (processor, "preamp_meas1", 0.2f);
    hostWrite (processor, "preamp_meas2", 0.9f);
    hostWrite (processor, "preamp_gain", 3.0f);

    // Within the pair the knobs move by position (A1's are meas2 and meas3) and the rest stays.
    channels.selectChannel (1);
    EXPECT_FLOAT_EQ (realValue (processor, "preamp_device"), 1.0f);
    // The value moves from preamp_meas1 to preamp_meas2 and the other from preamp_meas2 to
    // preamp_meas3, since A1's switch takes the first entry.
    EXPECT_NEAR (realValue (processor, "preamp_meas2"), 0.2f, 1.0e-4f);
    EXPECT_NEAR (realValue (processor, "preamp_meas3"), 0.9f, 1.0e-4f);
    EXPECT_NEAR (realValue (processor, "preamp_gain"), 3.0f, 1.0e-4f);
    EXPECT_EQ (records(), 1);
    // With false as the last argument a missing record comes back invalid. The handle refers to
    // the live record, so later changes show through it.
    const auto shared = vantrellamp::channels::channelNode (channels.findLineupNode(), 0, false);
    ASSERT_TRUE (shared.isValid());
    // The record still names A0 although A1 is playing now, because it was written on leaving A0.
    EXPECT_EQ ((int) shared.getProperty ("played"), 0);
    // The knob properties count positions from 1, so knob_2 is the second knob.
    EXPECT_NEAR ((double) shared.getProperty ("knob_2"), 0.9, 1.0e-4);

    // Another pair: the record remembers which member played, with its knobs by position.
    channels.selectChannel (2);
    EXPECT_EQ (records(), 1);
    EXPECT_EQ ((int) shared.getProperty ("played"), 1);
    EXPECT_NEAR ((double) shared.getProperty ("knob_1"), 0.2, 1.0e-4);
    EXPECT_NEAR ((double) shared.getProperty ("knob_2"), 0.9, 1.0e-4);
    // A1 has two knobs, and no property is stored for positions it lacks.
    EXPECT_FALSE (shared.hasProperty ("knob_3"));
    EXPECT_NEAR (realValue (processor, "preamp_gain"), 7.0f, 1.0e-4f);
    // Either member of a pair leads to the one last played. A1 was left last, so both 0 and 1 give
    // 1; in the second pair B0 is playing, so 3 gives 2.
    EXPECT_EQ (channels.pairedChannel (0), 1);
    EXPECT_EQ (channels.pairedChannel (1), 1);
    EXPECT_EQ (channels.pairedChannel (3), 2);

    channels.selectChannel (3);
    // Leaving B0 writes the second pair's record, under the even index 2 and not under the index
    // of the member.
    EXPECT_EQ (records(), 2);
    EXPECT_TRUE (vantrellamp::channels::channelNode (channels.findLineupNode(), 2, false).isValid());
    EXPECT_FALSE (vantrellamp::channels::channelNode (channels.findLineupNode(), 3, false).isValid());
    // B1's own gain of 2 is not used; the pair keeps the 7 that came from its even row.
    EXPECT_NEAR (realValue (processor, "preamp_gain"), 7.0f, 1.0e-4f);

    // Back to A0, which the record was not left on: its knobs come back by position.
    channels.selectChannel (0);
    EXPECT_EQ (records(), 2);
    // The record was last written from A1, yet knob_1 lands on preamp_meas1 here, because A0 has
    // its first knob there.
    EXPECT_NEAR (realValue (processor, "preamp_meas1"), 0.2f, 1.0e-4f);
    EXPECT_NEAR (realValue (processor, "preamp_meas2"), 0.9f, 1.0e-4f);
    EXPECT_NEAR (realValue (processor, "preamp_gain"), 3.0f, 1.0e-4f);
    // Leaving B1 made it the remembered member of the second pair.
    EXPECT_EQ (channels.pairedChannel (2), 3);

    // The snapshot holds one record per pair.
    const auto snapshot = channels.lineupSnapshot();
    EXPECT_EQ ((int) snapshot.getProperty ("active"), 0);
    ASSERT_EQ (snapshot.getNumChildren(), 2);
    EXPECT_EQ ((int) snapshot.getChild (0).getProperty ("i"), 0);
    // The record last named A1, but the snapshot names the channel that is playing now.
    EXPECT_EQ ((int) snapshot.getChild (0).getProperty ("played"), 0);
    EXPECT_EQ ((int) snapshot.getChild (1).getProperty ("i"), 2);
    // The record's index stays at the even row while the member that last played is noted beside
    // it.
    EXPECT_EQ ((int) snapshot.getChild (1).getProperty ("played"), 3);
    EXPECT_NEAR ((double) snapshot.getChild (1).getProperty ("preamp_gain"), 7.0, 1.0e-4);
    EXPECT_TRUE (snapshot.hasProperty ("cabinet_slot_2"));
}
} // namespace channeltest
