// Channel switching over the product's lineup, one scenario per row: what a switch stores,
// restores and defaults, the locked blend, old records, and a channel whose capture is gone.

#include "targets/product/QuillmereDaviProduct.h"
#include "tests/channels/ChannelFixtures.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace channeltest
{
namespace
{
// Each scenario sets live values on a ProductRig, switches channel through the facade or the
// engine, and compares the parameters with what the state tree keeps. The rig starts on DIRT, so
// leaving DIRT is what writes the first record. A switch stores the values of the channel being
// left and then loads the record of the one being entered, or its defaults on a first visit, so a
// scenario has to make its host edits before the switch that should store them. Records are
// "channel" children of the lineup node in the state, and the helpers read them there directly.
constexpr int clean = 0, dirt = 1, drive = 2;

// The tolerance absorbs the rounding of a trip through the parameter's normalised 0 to 1 range.
// The id is printed on failure because some callers loop over many ids.
void expectNear (AmpProcessor& processor, const juce::String& id, float expected)
{
    EXPECT_NEAR (realValue (processor, id), expected, 1.0e-4f) << id;
}

// JUCE keeps a parameter's default in normalised form, so it is converted to compare with real
// values. An unknown id gives 0.
float ownDefault (AmpProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
}

// A value of the parameter's range other than its own default and its current value.
float anotherValue (AmpProcessor& processor, const juce::String& id)
{
    // The id must name an existing parameter, as the pointer is used without a check.
    auto* parameter = processor.parameters.getParameter (id);
    const float current = parameter->getValue();
    // The choice is made in normalised units: 0.25, unless the current value or the default lies
    // within 0.1 of it, then 0.75. With both at 0.5 the result is 0.25; with a default of 0.3 the
    // distance is 0.05, so it is 0.75.
    const float normalised = std::abs (current - 0.25f) > 0.1f && std::abs (parameter->getDefaultValue() - 0.25f) > 0.1f ? 0.25f : 0.75f;
    return parameter->convertFrom0to1 (normalised);
}

int recordCount (AmpProcessor& processor)
{
    int count = 0;
    for (const auto& child : lineupNodeOf (processor.parameters.state))
        count += child.hasType ("channel") ? 1 : 0;
    return count;
}

// With no record for the channel the result is an invalid tree, whose properties read as empty, so
// a caller's comparison fails instead of crashing.
juce::ValueTree recordOf (AmpProcessor& processor, int channel)
{
    return lineupNodeOf (processor.parameters.state).getChildWithProperty ("i", channel);
}

struct Scenario
{
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores
    // and wants no duplicates.
    const char* name;
    // Decides which captures exist for the rig; leaving a channel's pack out is how a missing
    // capture is staged.
    std::vector<PackDef> packs;
    std::function<void (ProductRig&)> run;
};

void switchingToTheActiveChannelStoresNothing (ProductRig& rig)
{
    auto& processor = rig.processor();
    // copyState makes a deep copy, so later changes to the live tree do not reach this snapshot.
    const auto before = processor.parameters.copyState();
    HostNotifications notifications (processor);

    EXPECT_TRUE (rig.channels().selectChannel (dirt));
    EXPECT_TRUE (notifications.ids.isEmpty());
    EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (before));
    // The channel in use lives in the parameters and gets its record when it is left, hence none
    // yet.
    EXPECT_EQ (recordCount (processor), 0);

    // Out of range clamps: -4 is CLEAN, a real switch; CLEAN again is none.
    EXPECT_TRUE (rig.channels().selectChannel (-4));
    EXPECT_EQ (rig.channels().currentChannel(), clean);
    // Leaving DIRT wrote the one record.
    EXPECT_EQ (recordCount (processor), 1);
    // Drops what the real switch to CLEAN announced, so the check below sees the repeated
    // selection alone.
    notifications.ids.clear();
    const auto onClean = processor.parameters.copyState();
    EXPECT_TRUE (rig.channels().selectChannel (clean));

    EXPECT_TRUE (notifications.ids.isEmpty());
    EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (onClean));
    EXPECT_EQ (recordCount (processor), 1);
}

void aGainSurvivesARoundTrip (ProductRig& rig)
{
    auto& processor = rig.processor();
    auto& engine = rig.engine();

    hostWrite (processor, "preamp_gain", 7.3f);
    engine.selectChannel (drive);
    // DRIVE has no record yet, so its gain is the parameter's default and not DIRT's 7.3.
    expectNear (processor, "preamp_gain", ownDefault (processor, "preamp_gain"));
    hostWrite (processor, "preamp_gain", 1.5f);
    engine.selectChannel (dirt);
    expectNear (processor, "preamp_gain", 7.3f);
    engine.selectChannel (drive);
    expectNear (processor, "preamp_gain", 1.5f);
}

void theFirstDriveVisitTakesDrivesDefaults (ProductRig& rig)
{
    auto& processor = rig.processor();
    auto& channels = rig.channels();

    // Every held value of DIRT moves away from what DRIVE starts with, and DIRT's slot too.
    for (const auto& id : channels.heldIds())
        hostWrite (processor, id, anotherValue (processor, id));
    // The cabinet slot is a property of the lineup node and not a parameter, so hostWrite cannot
    // set it.
    lineupNodeOf (processor.parameters.state).setProperty ("cabinet_slot", 4, nullptr);
    // If the facade did not see the 4, finding 0 after the switch would prove nothing.
    ASSERT_EQ (channels.cabinetSlot(), 4);

    rig.engine().selectChannel (drive);

    // Held ids listed here are checked against these values; the other held ids are checked
    // against the parameter's own default.
    const std::map<juce::String, float> driveDefaults {
        { "reverb_type", 3.0f },  { "reverb_mix", 0.0f },   { "delay_mix", 0.0f },
        { "amp_blend_wet", 0.9f }, { "preamp_sel1", 1.0f }, // "Boost" starts on "Off", its second value
        { "preamp_sel2", 0.0f },  { "preamp_meas1", 0.7f }, // the knob's default 7 of 10 steps
    };
    // The loop walks the held ids and not this map, so an entry that is not held would go
    // unchecked without notice.
    EXPECT_TRUE (channels.heldIds().contains ("preamp_meas1"));
    for (const auto& id : channels.heldIds())
    {
        const auto found = driveDefaults.find (id);
        expectNear (processor, id, found != driveDefaults.end() ? found->second : ownDefault (processor, id));
    }
    EXPECT_EQ (channels.cabinetSlot(), 0);
    EXPECT_EQ ((int) recordOf (processor, dirt).getProperty ("cabinet_slot"), 4);
    // A device's index depends on which packs are present, so it is looked up by id instead of
    // being written as a number.
    EXPECT_EQ (processor.capturedBlock.selectedIndex, deviceIndex (processor, driveId));
    expectNear (processor, "preamp_device", (float) deviceIndex (processor, driveId));
}

void cleanForcesItsBlendOnEveryApply (ProductRig& rig)
{
    auto& processor = rig.processor();
    auto& channels = rig.channels();

    channels.selectChannel (clean);
    expectNear (processor, "amp_blend_wet", 1.0f);
    hostWrite (processor, "amp_blend_wet", 0.4f);
    channels.selectChannel (dirt);
    // The 0.4 written on CLEAN does not leak into DIRT, whose blend comes back as 0.8.
    expectNear (processor, "amp_blend_wet", 0.8f);
    channels.selectChannel (clean);
    // The record keeps the 0.4 the host wrote, while the live value is forced to 1.0 after the
    // restore. The lock therefore acts on applying, not on storing.
    EXPECT_NEAR ((double) recordOf (processor, clean).getProperty ("amp_blend_wet"), 0.4, 1.0e-4);
    expectNear (processor, "amp_blend_wet", 1.0f);

    hostWrite (processor, "amp_blend_wet", 0.3f);
    // Applying the current channel again, with no switch, forces the blend as well.
    channels.applyChannel();
    expectNear (processor, "amp_blend_wet", 1.0f);
}

void aRecordWithoutAnIdRestoresItsDefault (ProductRig& rig)
{
    auto& processor = rig.processor();
    auto& channels = rig.channels();

    hostWrite (processor, "comp_threshold", -33.0f);
    // A second changed value shows that the rest of the record is still used when one id is absent
    // from it.
    hostWrite (processor, "octave", anotherValue (processor, "octave"));
    const float octave = realValue (processor, "octave");
    channels.selectChannel (drive);
    // Leaves a live value on DRIVE that would show if the missing id were skipped instead of
    // reset.
    hostWrite (processor, "comp_threshold", -12.0f);

    // Written by an older lineup that did not hold comp_threshold.
    recordOf (processor, dirt).removeProperty ("comp_threshold", nullptr);
    channels.selectChannel (dirt);

    expectNear (processor, "comp_threshold", ownDefault (processor, "comp_threshold"));
    expectNear (processor, "octave", octave);
}

void aChannelWhoseCaptureIsMissingStillSwitches (ProductRig& rig)
{
    auto& processor = rig.processor();
    auto& engine = rig.engine();
    auto& state = processor.parameters.state;
    // The scenario needs packs without DRIVE's capture; with it present the checks below would
    // test an ordinary switch.
    ASSERT_EQ (deviceIndex (processor, driveId), -1);

    hostWrite (processor, "preamp_gain", 6.6f);
    // Plants knob positions belonging to the old device, which the switch has to remove even
    // though no new device loads.
    for (int k = 1; k <= 6; ++k)
        state.setProperty ("preamp_meas" + juce::String (k) + "_pos", "5", nullptr);
    // An absent device has no index, so the parameter is expected to keep the old one.
    const float device = realValue (processor, "preamp_device");

    engine.selectChannel (drive);

    EXPECT_EQ (rig.channels().currentChannel(), drive);
    expectNear (processor, "underwater_channel", (float) drive);
    expectNear (processor, "preamp_device", device);
    expectNear (processor, "amp_blend_wet", 0.9f);
    for (int k = 1; k <= 6; ++k)
        EXPECT_FALSE (state.hasProperty ("preamp_meas" + juce::String (k) + "_pos")) << k;
    EXPECT_EQ (processor.capturedBlock.missingDevice, driveId);
    EXPECT_EQ (state.getProperty ("preamp_device_dev").toString(), driveId);
    EXPECT_TRUE (processor.capturedBlock.muted.load());
    EXPECT_FALSE (processor.capturedBlock.rig().hasRig);
    // The notice names the product's own device as its pack is called, and its install.
    const auto quoted = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + "Brackenfold Drive 96"
                        + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
    EXPECT_TRUE (processor.missingFileText().contains (quoted)) << processor.missingFileText();
    EXPECT_TRUE (processor.missingFileText().contains ("installer again")) << processor.missingFileText();

    // Its universal EQ and its own defaults stand in for the device's knobs.
    EXPECT_EQ (rig.channels().toneNames (drive), vantrellamp::channels::defaultToneNames);

    // A tick keeps the switch; going back brings DIRT's device and gain.
    qdtest::ProcessorHarness::tick (processor);
    EXPECT_EQ (rig.channels().currentChannel(), drive);
    engine.selectChannel (dirt);
    EXPECT_TRUE (processor.capturedBlock.missingDevice.isEmpty());
    EXPECT_TRUE (processor.missingFileText().isEmpty());
    EXPECT_EQ (processor.capturedBlock.selectedIndex, deviceIndex (processor, dirtId));
    EXPECT_TRUE (processor.capturedBlock.rig().hasRig);
    expectNear (processor, "preamp_gain", 6.6f);
    // A device that is present is recorded by its label, whereas the missing one above was
    // recorded by its id.
    EXPECT_EQ (state.getProperty ("preamp_device_dev").toString(), processor.capturedBlock.devices[deviceIndex (processor, dirtId)].label());
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Scenario's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo (const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class ChannelSwitch : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (ChannelSwitch, Scenario)
{
    // A new rig per row keeps records and parameter values from leaking into the next scenario.
    ProductRig rig (GetParam().packs);
    GetParam().run (rig);
}

// The last argument turns a row's name into the test's suffix, as in
// Lineup/ChannelSwitch.Scenario/AGainSurvivesARoundTrip. The final row leaves DRIVE's pack out;
// the other rows install the full set.
INSTANTIATE_TEST_SUITE_P (
    Lineup, ChannelSwitch,
    ::testing::Values (
        Scenario { "ToTheActiveChannelStoresNothing", allPacks(), switchingToTheActiveChannelStoresNothing },
        Scenario { "AGainSurvivesARoundTrip", allPacks(), aGainSurvivesARoundTrip },
        Scenario { "TheFirstDriveVisitTakesDrivesDefaults", allPacks(), theFirstDriveVisitTakesDrivesDefaults },
        Scenario { "CleanForcesItsBlendOnEveryApply", allPacks(), cleanForcesItsBlendOnEveryApply },
        Scenario { "ARecordWithoutAnIdRestoresItsDefault", allPacks(), aRecordWithoutAnIdRestoresItsDefault },
        Scenario { "AChannelWhoseCaptureIsMissingStillSwitches", { sparePack(), cleanPack(), dirtPack() },
                   aChannelWhoseCaptureIsMissingStillSwitches }),
    [] (const ::testing::TestParamInfo<Scenario>& shown) { return std::string (shown.param.name); });
} // namespace
} // namespace channeltest
