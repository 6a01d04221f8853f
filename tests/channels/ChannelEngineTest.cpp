// The channel engine over the product's processor: a fresh state, the channel parameter, host
// automation, the locked blend and the lineup node in saved states.

#include "processor/StateBlob.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/channels/ChannelFixtures.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace channeltest
{
namespace
{
using qdtest::ProcessorHarness;

// These numbers serve as values of underwater_channel, as the lineup node's "active" property and
// as positions in captureIds, so the three orders have to stay the same.
constexpr int clean = 0, dirt = 1, drive = 2;
constexpr std::array<const char*, 3> captureIds { cleanId, dirtId, driveId };

// The tolerance absorbs the rounding of a value that goes through the parameter's normalised 0 to
// 1 form and back.
void expectNear (AmpProcessor& processor, const char* id, float expected)
{
    EXPECT_NEAR (realValue (processor, id), expected, 1.0e-4f) << id;
}
} // namespace

TEST (ChannelEngine, AFreshProcessorStartsOnDirtWithTheLineupDefaults)
{
    ProductRig rig;
    auto& processor = rig.processor();

    const auto node = lineupNodeOf (processor.parameters.state);
    ASSERT_TRUE (node.isValid());
    EXPECT_EQ ((int) node.getProperty ("active"), dirt);
    // lineupNodeOf returns the first match and would hide a second lineup node, so the children
    // are counted by type.
    int nodes = 0;
    for (const auto& child : processor.parameters.state)
        nodes += child.hasType ("underwater") ? 1 : 0;
    EXPECT_EQ (nodes, 1);
    expectNear (processor, "underwater_channel", (float) dirt);

    // The loop compares with the lineup's own table and follows any edit to it; the literals after
    // it pin values independently of that table.
    for (const auto& [id, value] : vantrellamp::underwaterLineup().defaults)
        expectNear (processor, id, value);
    expectNear (processor, "tuner_on", 1.0f);
    expectNear (processor, "cab_on", 1.0f);
    expectNear (processor, "preamp_boost", 0.0f);
    expectNear (processor, "cab_hpf_hz", 80.0f);
    expectNear (processor, "cab_lpf_hz", 7000.0f);

    // DIRT's own row and device.
    expectNear (processor, "preamp_device", (float) deviceIndex (processor, dirtId));
    expectNear (processor, "reverb_type", 3.0f);
    expectNear (processor, "reverb_mix", 0.0f);
    // The parameter and the captured block hold the selection separately, so both are checked. The
    // spare pack comes first in the menu, which keeps device indices different from channel
    // numbers and makes a mix-up of the two visible.
    EXPECT_EQ (processor.capturedBlock.selectedIndex, deviceIndex (processor, dirtId));
    EXPECT_TRUE (processor.capturedBlock.missingDevice.isEmpty());
}

TEST (ChannelEngine, AStateWithoutALineupNodeGetsTheDefaultsInOrderOnTheNextTick)
{
    ProductRig rig;
    auto& processor = rig.processor();

    // An older project: no lineup node, and values the lineup's defaults will replace.
    auto state = processor.parameters.copyState();
    // The edits go to a copy and reach the processor through the blob, as a saved project would.
    // The nullptr arguments keep them out of any undo history.
    state.removeChild (lineupNodeOf (state), nullptr);
    // One side of the comparison is a juce::String so that text is compared; two plain char
    // pointers would compare addresses. The low-pass gets 9000, the five switches 0.
    for (const char* id : { "comp_on", "octave_on", "chorus_on", "davi_hpf_on", "tuner_on", "cab_lpf_hz" })
        state.getChildWithProperty ("id", id).setProperty ("value", id == juce::String ("cab_lpf_hz") ? 9000.0 : 0.0, nullptr);
    const auto blob = vantrellamp::stateblob::write (state);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // Loading alone leaves the node missing; it is the tick below that adds it.
    ASSERT_FALSE (lineupNodeOf (processor.parameters.state).isValid());

    // Attached after the load, so the list holds what the tick reports and nothing from
    // setStateInformation.
    HostNotifications notifications (processor);
    ProcessorHarness::tick (processor);

    EXPECT_TRUE (lineupNodeOf (processor.parameters.state).isValid());
    expectNear (processor, "tuner_on", 1.0f);
    expectNear (processor, "cab_lpf_hz", 7000.0f);

    // The lineup's defaults that had to move were written in the lineup's order.
    juce::StringArray expectedOrder;
    // An id is expected to move when the edited state has it and its stored value differs from the
    // default by more than 1e-6. A stored 0 against a default of 1 is listed; a value already at
    // its default is left out, since its write would notify nobody.
    for (const auto& [id, value] : vantrellamp::underwaterLineup().defaults)
        if (state.getChildWithProperty ("id", id).isValid()
            && std::abs ((float) (double) state.getChildWithProperty ("id", id).getProperty ("value") - value) > 1.0e-6f)
            expectedOrder.add (id);
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_GE (expectedOrder.size(), 3);
    // Starting at -1 lets the first expected id sit at position 0.
    int last = -1;
    for (const auto& id : expectedOrder)
    {
        // The search runs to the end, so the last report of an id counts. If A then B is expected
        // and the reports are A, B, A, then A is at 2 and B at 1, and the check fails. An id never
        // reported stays at -1, which is never greater than last, and fails too.
        int at = -1;
        for (int i = 0; i < notifications.ids.size(); ++i)
            if (notifications.ids[i] == id)
                at = i;
        EXPECT_GT (at, last) << id.toStdString();
        last = at;
        expectNear (processor, id.toRawUTF8(), 1.0f);
    }
}

TEST (ChannelEngine, AStateWithoutALineupNodeStartsOnTheChannelOfItsDevice)
{
    struct Case
    {
        const char* device; // rig id of the state's device; null = the parameter's default
        int channel;
    };
    // The null row selects index 0, the spare pack, which is no channel's capture, so it expects
    // the fallback to DIRT. The other two rows expect the channel that owns the device.
    const Case cases[] = { { nullptr, dirt }, { cleanId, clean }, { driveId, drive } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.device != nullptr ? c.device : "default device");
        ProductRig rig;
        auto& processor = rig.processor();

        auto state = processor.parameters.copyState();
        state.removeChild (lineupNodeOf (state), nullptr);
        const int device = c.device != nullptr ? deviceIndex (processor, c.device) : 0;
        // A missing pack gives -1, which must not reach the devices[device] lookup below; the
        // assertion leaves the test first.
        ASSERT_GE (device, 0);
        state.getChildWithProperty ("id", "preamp_device").setProperty ("value", device, nullptr);
        // The state names its device twice, by index and by label; both are set from the same
        // entry so that they agree.
        state.setProperty ("preamp_device_dev", processor.capturedBlock.devices[device].label(), nullptr);
        const auto blob = vantrellamp::stateblob::write (state);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        ProcessorHarness::tick (processor);

        EXPECT_EQ (rig.channels().currentChannel(), c.channel);
        expectNear (processor, "underwater_channel", (float) c.channel);
        // The device has to follow the channel as well: in the null row the selection moves off
        // the spare pack to the channel's own capture.
        expectNear (processor, "preamp_device", (float) rig.channels().deviceIndexOf (c.channel));
    }
}

TEST (ChannelEngine, HostAutomationReachesTheChannelsAtTheNextTick)
{
    struct Case
    {
        float written; // real value the host writes
        int start;
        int expected;
    };
    // Values between steps snap to the nearest channel, 1.4 to 1 and 1.6 to 2; values outside the
    // range stop at its ends, -1 at 0 and 7 at 2. Each start differs from the expected channel, so
    // a switch is needed in every row.
    const Case cases[] = { { 1.4f, clean, dirt }, { 1.6f, clean, drive }, { -1.0f, drive, clean }, { 7.0f, clean, drive } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        ProductRig rig;
        auto& processor = rig.processor();
        auto& engine = rig.engine();
        engine.selectChannel (c.start);
        ASSERT_EQ (engine.channelIndex(), c.start);

        // Counting begins after the selection of the starting channel, so that switch is not
        // included.
        int changes = 0;
        engine.onChannelChanged = [&changes] { ++changes; };

        hostWrite (processor, "underwater_channel", c.written);
        // channelIndex() follows the parameter at once, while currentChannel() is the channel
        // actually applied. In the first row they read 1 and 0 until the tick brings them
        // together.
        EXPECT_EQ (engine.channelIndex(), c.expected);
        EXPECT_EQ (rig.channels().currentChannel(), c.start) << "nothing switches before the tick";

        ProcessorHarness::tick (processor);
        EXPECT_EQ (rig.channels().currentChannel(), c.expected);
        EXPECT_EQ (processor.capturedBlock.selectedIndex, deviceIndex (processor, captureIds[(std::size_t) c.expected]));
        EXPECT_EQ (changes, 1);

        // Further ticks must find nothing to do: the parameter writes made by the switch itself
        // may not count as a new request.
        ProcessorHarness::tick (processor, 3);
        EXPECT_EQ (changes, 1);
        // The callback refers to the local counter, which is destroyed before the rig, so the
        // engine must not keep it.
        engine.onChannelChanged = nullptr;
    }
}

TEST (ChannelEngine, AStateAppliedByUndoSwitchesNothingAtTheNextSync)
{
    ProductRig rig;
    auto& processor = rig.processor();
    auto& engine = rig.engine();

    const auto onDirt = processor.parameters.copyState();
    engine.selectChannel (drive);
    ASSERT_EQ (rig.channels().currentChannel(), drive);
    const auto onDrive = processor.parameters.copyState();

    // What the workspace's undo does: the earlier tree goes live, then the processor notes it.
    processor.parameters.replaceState (onDirt.createCopy());
    // The channel is expected to be back on DIRT as soon as this returns, with no tick or sync in
    // between.
    processor.restoreDeviceRefs();
    ASSERT_EQ (rig.channels().currentChannel(), dirt);
    ASSERT_EQ (engine.channelIndex(), dirt);

    int changes = 0;
    engine.onChannelChanged = [&changes] { ++changes; };
    // copyState makes an independent copy, so a change that sync made to the live node would show
    // in the comparison below.
    const auto before = processor.parameters.copyState();
    engine.sync();

    EXPECT_EQ (changes, 0);
    EXPECT_EQ (rig.channels().currentChannel(), dirt);
    EXPECT_TRUE (lineupNodeOf (processor.parameters.state).isEquivalentTo (lineupNodeOf (before)));
    // Shows that the node does differ between the two channels, which gives the equality above its
    // meaning.
    EXPECT_FALSE (lineupNodeOf (before).isEquivalentTo (lineupNodeOf (onDrive)));
    engine.onChannelChanged = nullptr;
}

TEST (ChannelEngine, AStateSavedBeforeTheTickRestoresTheValuesTheHostSaved)
{
    ProductRig rig;
    auto& processor = rig.processor();
    rig.engine().selectChannel (drive);

    // The host moved the channel and a held value, and saved before the timer could switch.
    hostWrite (processor, "underwater_channel", (float) clean);
    // No tick comes between these writes and the save, so the blob is taken while the parameter
    // says CLEAN and the channel applied is still DRIVE.
    hostWrite (processor, "preamp_gain", 8.8f);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    // A fresh processor starts on DIRT, so finding it on CLEAN shows that the channel came from
    // the blob.
    auto other = rig.makeProcessor();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (blob.getData(), (int) blob.getSize());
    auto& otherEngine = engineOf (*other);
    EXPECT_EQ (otherEngine.channels().currentChannel(), clean);
    expectNear (*other, "underwater_channel", (float) clean);
    expectNear (*other, "preamp_gain", 8.8f);

    int changes = 0;
    otherEngine.onChannelChanged = [&changes] { ++changes; };
    // If the load left the switch pending, these ticks would carry it out and could replace the
    // saved 8.8 with a value recorded for CLEAN.
    ProcessorHarness::tick (*other, 3);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (otherEngine.channels().currentChannel(), clean);
    expectNear (*other, "underwater_channel", (float) clean);
    expectNear (*other, "preamp_gain", 8.8f);
    otherEngine.onChannelChanged = nullptr;
    other.reset();
}

TEST (ChannelEngine, ALineupNodeThatMovedUnderTheParameterWinsAtTheNextSync)
{
    ProductRig rig;
    auto& processor = rig.processor();
    auto& engine = rig.engine();

    // A state whose lineup node says CLEAN while the parameter stays on DIRT.
    lineupNodeOf (processor.parameters.state).setProperty ("active", clean, nullptr);
    int changes = 0;
    engine.onChannelChanged = [&changes] { ++changes; };
    // The parameter and the applied channel are both 1 while the node says 0. Sync settles on 0,
    // pulls the parameter along and reports one change. In the automation test it is the parameter
    // that moved, and there the parameter wins.
    engine.sync();

    EXPECT_EQ (rig.channels().currentChannel(), clean);
    expectNear (processor, "underwater_channel", (float) clean);
    EXPECT_EQ (changes, 1);
    engine.onChannelChanged = nullptr;
}

TEST (ChannelEngine, SettingTheValueAParameterHoldsTellsTheHostNothing)
{
    ProductRig rig;
    auto& processor = rig.processor();
    auto& engine = rig.engine();
    HostNotifications notifications (processor);

    engine.setParameter ("reverb_mix", realValue (processor, "reverb_mix"));
    engine.setParameter ("underwater_channel", (float) dirt);
    // An unknown id is ignored without a notification or an error.
    engine.setParameter ("no_such_parameter", 3.0f);
    EXPECT_TRUE (notifications.ids.isEmpty());

    engine.setParameter ("reverb_mix", 42.0f);
    // Comparing the whole list also proves that the write was reported once and touched no other
    // parameter.
    EXPECT_EQ (notifications.ids, juce::StringArray ("reverb_mix"));
    expectNear (processor, "reverb_mix", 42.0f);

    // Selecting the channel already active writes nothing either.
    engine.selectChannel (dirt);
    EXPECT_EQ (notifications.ids.size(), 1);
}

TEST (ChannelEngine, OnlyCleanLocksTheBlend)
{
    ProductRig rig;
    auto& engine = rig.engine();

    // An empty optional means that the blend is free. CLEAN appears twice to show that the lock
    // returns after the channel was left.
    const std::pair<int, std::optional<float>> cases[] = { { clean, 1.0f }, { dirt, std::nullopt }, { drive, std::nullopt }, { clean, 1.0f } };
    for (const auto& [channel, blend] : cases)
    {
        engine.selectChannel (channel);
        EXPECT_EQ (engine.lockedBlend(), blend) << channel;
    }

    // A host write reaches the locked blend with the switch at the next tick.
    hostWrite (rig.processor(), "underwater_channel", (float) drive);
    // The loop ended on CLEAN, so the lock is still held when the host writes, and it is this tick
    // that releases it.
    ProcessorHarness::tick (rig.processor());
    EXPECT_FALSE (engine.lockedBlend().has_value());
}

TEST (ChannelEngine, TheLineupNodeTravelsInTheStateAndTheRegisters)
{
    ProductRig rig;
    auto& processor = rig.processor();
    auto& engine = rig.engine();

    // Gives each channel values of its own to record: DIRT is left with a gain of 7.3, DRIVE with
    // 2.2 and a threshold of -31. The end of the test looks for these numbers.
    hostWrite (processor, "preamp_gain", 7.3f);
    engine.selectChannel (drive);
    hostWrite (processor, "preamp_gain", 2.2f);
    hostWrite (processor, "comp_threshold", -31.0f);
    engine.selectChannel (clean);
    lineupNodeOf (processor.parameters.state).setProperty ("bright", true, nullptr);

    // Register 0 keeps this state while register 1 goes live.
    const auto saved = processor.parameters.copyState();
    // DIRT is selected only after the move to register 1, so the two registers hold different
    // channels in the saved blob.
    processor.workspace.switchTo (1);
    engine.selectChannel (dirt);
    ASSERT_EQ (processor.workspace.activeSnap(), 1);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    auto other = rig.makeProcessor();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (blob.getData(), (int) blob.getSize());
    auto& otherEngine = engineOf (*other);
    ProcessorHarness::tick (*other);

    EXPECT_EQ (otherEngine.channels().currentChannel(), dirt);
    EXPECT_TRUE (lineupNodeOf (other->parameters.state).isEquivalentTo (lineupNodeOf (processor.parameters.state)));
    for (const auto& id : rig.channels().heldIds())
        EXPECT_NEAR (realValue (*other, id), realValue (processor, id), 1.0e-4f) << id;

    // The register brings CLEAN back with its records.
    const auto stored = other->workspace.snapAt (0).state;
    ASSERT_TRUE (stored.isValid());
    // isEquivalentTo compares content, not identity, so it holds across two processors and a trip
    // through the blob.
    EXPECT_TRUE (lineupNodeOf (stored).isEquivalentTo (lineupNodeOf (saved)));
    other->workspace.switchTo (0);
    ProcessorHarness::tick (*other);
    EXPECT_EQ (otherEngine.channels().currentChannel(), clean);
    expectNear (*other, "underwater_channel", (float) clean);
    EXPECT_TRUE (otherEngine.channels().switchState (1));

    // Each selection must bring back what that channel recorded before the save, which shows that
    // the records of inactive channels travel with the register too.
    otherEngine.selectChannel (drive);
    expectNear (*other, "preamp_gain", 2.2f);
    expectNear (*other, "comp_threshold", -31.0f);
    otherEngine.selectChannel (dirt);
    expectNear (*other, "preamp_gain", 7.3f);
    other.reset();
}
} // namespace channeltest
