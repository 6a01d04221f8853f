// The console's commands over the product's processor in a plug-in: the MIDI pulse, the keys,
// the readout tick, registers with undo and redo, and tap tempo.

#include "tests/face/ConsoleFixtures.h"

#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrellamp::face;
using qdtest::ConsoleRig;

// Maps the parameter's normalised 0 to 1 value back through its own range, so that tests can
// compare in the parameter's real units, such as BPM for delay_bpm.
float realOf (juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

// A lineup of two channels that differ only in their tone names. A selection writes both current
// and picked: a test can set picked back to -1 and then tell a new call of selectChannel from a
// channel that simply stayed selected.
struct ToneChannels : ConsoleChannels
{
    std::vector<juce::StringArray> tones { { "Davi", "Mid", "Treble" }, { "DAVI", "Middle", "Mid" } };
    int current = 0;
    int picked = -1;

    int channelCount() const override { return (int) tones.size(); }
    int currentChannel() const override { return current; }
    void selectChannel (int channel) override { current = picked = channel; }
    // The channel is ignored, so both channels turn the same preamp parameters. A value set while
    // one channel is current is still there after a change to the other.
    juce::String toneParameterId (int, int knob) const override { return vantrellamp::preampMeasId (knob); }
    juce::StringArray toneNames (int channel) const override { return tones[(size_t) channel]; }
    std::vector<ToneControl> toneControls (int) const override { return {}; }
    std::vector<ChannelSelector> defaultSelections (int) const override { return {}; }
    bool drawsCabinets() const override { return true; }
    int cabinetCount() const override { return 2; }
    int cabinetSlot() const override { return 0; }
    juce::String factoryCabName (int) const override { return "Box"; }
    bool isCabOn() const override { return true; }
    juce::String irDisplayText (int) const override { return {}; }
};

// Hands the console the lineup by address, so a test can change lineup.current directly and the
// next pulse works with the new channel.
struct MidiRig : ConsoleRig
{
    ToneChannels lineup;
    MidiRig() { console->setChannels (&lineup); }

    // Only stores the value in the controller's slot; no parameter moves until applyMidi runs. A
    // slot holds one value, so a second store before the pulse replaces the first.
    void controller (int number, int value) { processor->midiControllers[(size_t) number].store (value); }
    // Reads the history in use at the time of the call. Compare two readings around an action
    // rather than expecting an absolute number.
    size_t undoSteps() const { return processor->workspace.currentHistory().undo.size(); }
};

TEST (ConsoleMidi, AProgramChangeAloneSelectsTheChannelAndChangesNoWorkspaceCount)
{
    MidiRig rig;
    // Taken before the pulse, because the claim is that a channel change is not an edit of the
    // workspace: the count has to be the same afterwards.
    const auto count = rig.processor->workspace.changeCount();
    rig.processor->midiProgram.store (1);
    rig.console->applyMidi();
    EXPECT_EQ (rig.lineup.picked, 1);
    EXPECT_EQ (rig.processor->workspace.changeCount(), count);
    // -1 is the slot's value for no program waiting. The pulse puts it back, so one program change
    // selects once and not again on each later pulse.
    EXPECT_EQ (rig.processor->midiProgram.load(), -1);

    // Clears the record of the first selection. Without this, picked would still hold 1 and could
    // not show whether the out-of-range program called selectChannel.
    rig.lineup.picked = -1;
    rig.processor->midiProgram.store (7); // beyond the channels
    rig.console->applyMidi();
    EXPECT_EQ (rig.lineup.picked, -1);
    EXPECT_EQ (rig.lineup.current, 1);
}

TEST (ConsoleMidi, ControlsOfOnePulseMakeOneUndoStep)
{
    MidiRig rig;
    auto& hpf = rig.parameter ("cab_hpf_on");
    auto& davi = rig.parameter ("preamp_meas1");
    // Both values are kept because the single undo further down has to bring back both parameters,
    // not just the last one moved.
    const float hpfBefore = hpf.getValue(), daviBefore = davi.getValue();
    const auto before = rig.undoSteps();
    // Sends the value opposite to the switch's present state, so the parameter has to change
    // whatever its default is: 0 if it is on, 127 if it is off.
    rig.controller (21, hpfBefore > 0.5f ? 0 : 127);
    rig.controller (24, 127);
    rig.console->applyMidi();
    EXPECT_NE (hpf.getValue(), hpfBefore);
    EXPECT_FLOAT_EQ (davi.getValue(), 1.0f);
    // Two controllers moved in one pulse, yet the history grows by one. A step for each controller
    // would give before + 2, and one undo would restore only one of them.
    EXPECT_EQ (rig.undoSteps(), before + 1);

    rig.console->undo();
    EXPECT_FLOAT_EQ (hpf.getValue(), hpfBefore);
    EXPECT_FLOAT_EQ (davi.getValue(), daviBefore);
}

TEST (ConsoleMidi, ToneControlsFindTheirKnobByNameAndSpreadAroundTheMiddle)
{
    MidiRig rig;
    // "Mid" on a channel without "Middle"; "Middle" first where both are
    rig.controller (25, 127);
    rig.console->applyMidi();
    EXPECT_FLOAT_EQ (rig.parameter ("preamp_meas2").getValue(), 1.0f);

    rig.lineup.current = 1;
    // The first part of the test left this knob at 1.0. Both knobs go to zero so that the checks
    // below can only pass through the new pulse.
    rig.parameter ("preamp_meas2").setValueNotifyingHost (0.0f);
    rig.parameter ("preamp_meas3").setValueNotifyingHost (0.0f);
    rig.controller (24, 127); // "DAVI" in capitals
    rig.controller (25, 127);
    rig.console->applyMidi();
    EXPECT_FLOAT_EQ (rig.parameter ("preamp_meas1").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (rig.parameter ("preamp_meas2").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (rig.parameter ("preamp_meas3").getValue(), 0.0f); // "Mid" too, but "Middle" came first

    // Back to the channel whose third tone is "Treble", the one that controller 26 turns through
    // preamp_meas3.
    rig.lineup.current = 0;
    // 64 is the exact middle, and the upper half is spread over the 63 values above it: 96 gives
    // 0.5 + 32 / 126 = 0.753968, and 127 gives 0.5 + 63 / 126 = 1. A plain v / 127 would put 64 at
    // 0.5039, outside the tolerance.
    const std::pair<int, float> cases[] = { { 0, 0.0f }, { 64, 0.5f }, { 96, 0.753968f }, { 127, 1.0f } };
    for (const auto& [v, wanted] : cases)
    {
        rig.controller (26, v);
        rig.console->applyMidi();
        EXPECT_NEAR (rig.parameter ("preamp_meas3").getValue(), wanted, 6.0e-4f) << v; // the parameter's steps
    }
}

TEST (ConsoleMidi, TheDriveFollowsControl23AndOnlyTheLatestValueOfAPulseCounts)
{
    MidiRig rig;
    auto& gain = rig.parameter ("preamp_gain");
    // Both ends are tried in turn, so at least one of the two pulses has to move the gain whatever
    // value it starts from.
    rig.controller (23, 127);
    rig.console->applyMidi();
    EXPECT_FLOAT_EQ (gain.getValue(), 1.0f);
    rig.controller (23, 0);
    rig.console->applyMidi();
    EXPECT_FLOAT_EQ (gain.getValue(), 0.0f);

    rig.controller (23, 30);
    rig.controller (23, 100); // the audio thread stored a newer value before the pulse
    rig.console->applyMidi();
    // The gain is a straight v / 127, here 0.7874. The spread around the middle used for the tone
    // controls would give 0.5 + 36 / 126 = 0.7857, which the tolerance tells apart; the
    // overwritten 30 would give 0.236.
    EXPECT_NEAR (gain.getValue(), 100.0f / 127.0f, 6.0e-4f); // the parameter's steps
}

//==============================================================================
TEST (ConsoleKeys, TheKeyTable)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    auto& mix = rig.parameter ("reverb_mix");

    // an undo step to walk over
    const float before = mix.getValue();
    // Closes whatever is pending before the mix moves, so that the step committed two lines down
    // holds the mix change alone.
    rig.processor->workspace.commit();
    // Goes to the far side of the present value, so that before and after are well apart whatever
    // the default is.
    mix.setValueNotifyingHost (before > 0.5f ? 0.1f : 0.9f);
    rig.processor->workspace.commit();
    // Read back from the parameter instead of assuming 0.1 or 0.9, since the parameter may round
    // to its own steps.
    const float after = mix.getValue();

    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('z', command, 0)));
    EXPECT_FLOAT_EQ (mix.getValue(), before);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('z', command | shift, 0)));
    EXPECT_FLOAT_EQ (mix.getValue(), after);
    // Undoes once more to leave a step for Y to redo; after the redo above there would be none.
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('z', command, 0)));
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('y', command, 0)));
    EXPECT_FLOAT_EQ (mix.getValue(), after);

    // A letter with Shift held is not a register key: the press is passed on and the register
    // stays the first.
    EXPECT_FALSE (c.keyPressed (juce::KeyPress ('a', shift, 0)));
    EXPECT_EQ (rig.processor->workspace.activeSnap(), 0);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('b', 0, 0)));
    EXPECT_EQ (rig.processor->workspace.activeSnap(), 1);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ((int) 0x0444, 0, 0))); // ф, where A lies on a Russian layout
    EXPECT_EQ (rig.processor->workspace.activeSnap(), 0);
    // These letters lie on the B, C and D keys of a Russian layout, so they select the registers
    // 1, 2 and 3 just as the Latin letters do.
    const std::pair<int, int> cyrillic[] = { { 0x0438, 1 }, { 0x0441, 2 }, { 0x0432, 3 } };
    for (const auto& [letter, snap] : cyrillic)
    {
        EXPECT_TRUE (c.keyPressed (juce::KeyPress (letter, 0, 0)));
        EXPECT_EQ (rig.processor->workspace.activeSnap(), snap) << letter;
    }
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('c', 0, 0)));
    EXPECT_EQ (rig.processor->workspace.activeSnap(), 2);

    // With no cabinet import running, Escape is not taken and goes on to whoever else wants it.
    EXPECT_FALSE (c.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (c.keyPressed (juce::KeyPress ('q', 0, 0)));

    // a plug-in has no full screen, but the keys are still its own
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('f', command, 0)));
    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::F11Key)));
    EXPECT_FALSE (c.fullScreen);
}

TEST (ConsoleKeys, GTogglesTheGateAndSaysSoAboveItsLegend)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& gate = rig.parameter ("gate_on");
    // The second code is the Cyrillic letter on the G key of a Russian layout. Two toggles take
    // the gate back to its starting state, so both tag texts are checked whichever state comes
    // first.
    for (const int letter : { (int) 'g', 0x043F })
    {
        // Read anew on each pass, as the pass before has just flipped the gate.
        const bool wasOn = realOf (gate) > 0.5f;
        EXPECT_TRUE (c.keyPressed (juce::KeyPress (letter, 0, 0)));
        EXPECT_EQ (realOf (gate) > 0.5f, ! wasOn);
        EXPECT_EQ (c.nameTag.text, wasOn ? "GATE OFF" : "GATE ON");
        const auto legend = c.gateLegend.getBounds().toFloat();
        const auto tag = c.nameTag.getBounds().toFloat();
        // Only the horizontal centre is compared. Component bounds are whole pixels, so centring
        // can be off by a fraction, which the tolerance of one pixel allows.
        EXPECT_NEAR (tag.getCentreX(), legend.getX() + legend.getWidth() / 2.0f, 1.0f);
    }
}

//==============================================================================
TEST (ConsoleReadouts, MemoryTextsRoundAfterTheThousandTest)
{
    // The unit is chosen from the unrounded figure. 999.6 is below 1000, so it stays in MB and
    // then rounds up to "1000 MB", while 1000.0 itself already reads in GB with one decimal.
    const std::pair<double, const char*> cases[] = {
        { 999.6, "1000 MB" }, { 1000.0, "1.0 GB" }, { 37.4, "37 MB" }, { 1331.2, "1.3 GB" },
    };
    for (const auto& [mib, text] : cases)
        EXPECT_EQ (Console::memoryText (mib), text) << mib;
}

TEST (ConsoleReadouts, CpuColoursChangeAbove50AndAbove80)
{
    auto places = qdtest::testPlaces();
    // Sets a known base colour, so that the expected blend can be worked out here from the same
    // two ends.
    places.versionColour = juce::Colour (0xff00ff00);
    ConsoleRig rig (places);
    auto& c = *rig.console;
    EXPECT_EQ (c.cpuColourFor (50.0f), places.versionColour);
    // The limits belong to the lower band: 50 still has the plain colour, 80 is still the halfway
    // blend, and only above 80 does the full state colour appear.
    EXPECT_EQ (c.cpuColourFor (80.0f), places.versionColour.interpolatedWith (c.ink.state, 0.5f));
    EXPECT_EQ (c.cpuColourFor (80.5f), c.ink.state);

    // Now the same limit through the real path: the tick reads the processor's load and sets both
    // the legend's colour and its text.
    rig.processor->cpuPercent.store (80.0f);
    c.readoutTick();
    EXPECT_EQ (c.loadLegend.valueColour, places.versionColour.interpolatedWith (c.ink.state, 0.5f));
    EXPECT_EQ (c.loadLegend.caption, "CPU");
    EXPECT_EQ (c.loadLegend.value, "80%");
}

TEST (ConsoleReadouts, APlugInKeepsTheMemoryHidden)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    // Replaces the memory query with a fixed 512 MiB, so that the legend cannot be hidden merely
    // because there was nothing to show.
    c.workingSet = [] () noexcept -> std::uint64_t { return 512u << 20; };
    // Runs several ticks, so that a legend that turned up only on a later tick would be caught as
    // well.
    for (int i = 0; i < 5; ++i)
        c.readoutTick();
    EXPECT_FALSE (c.memoryLegend.isVisible());
}

TEST (ConsoleReadouts, ANewerVersionInTheUpdateStoreLightsTheUpdateMark)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    auto* settings = rig.processor->updateChecker.config.settingsFile();
    ASSERT_NE (settings, nullptr);
    settings->setValue ("updateLastSeenLatest", "1.0.0"); // the running version: nothing newer
    c.readoutTick();
    EXPECT_FALSE (c.updateShown);
    // The leading "v" has to be accepted, as the stored version may carry it while the comparison
    // is between numbers.
    settings->setValue ("updateLastSeenLatest", "v9.1.0");
    c.readoutTick();
    EXPECT_TRUE (c.updateShown);
    EXPECT_TRUE (c.versionLegend.dot);
    // The mark follows the store on every tick: once the entry is gone the mark goes out, with no
    // state kept from the tick before.
    settings->removeValue ("updateLastSeenLatest");
    c.readoutTick();
    EXPECT_FALSE (c.updateShown);
}

//==============================================================================
struct HistoryRig : ConsoleRig
{
    auto& workspace() { return processor->workspace; }
    // Takes the value in real units and converts it through the parameter's range. It does not
    // commit, so the change stays pending until a test or the console closes it.
    void set (const char* id, float real)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (real));
    }
    float real (const char* id) { return realOf (parameter (id)); }
};

TEST (ConsoleRegisters, ANewRegisterKeepsTheSoundAndEachRegisterKeepsItsOwn)
{
    HistoryRig rig;
    auto& c = *rig.console;
    rig.set ("reverb_mix", 10.0f);
    // Goes through the key's own handler, which also covers the wiring from key to register;
    // pickRegister is called directly below.
    c.registerKeys[1]->onClick(); // the key B
    EXPECT_EQ (rig.workspace().activeSnap(), 1);
    EXPECT_NEAR (rig.real ("reverb_mix"), 10.0f, 0.01f);
    EXPECT_TRUE (c.registerKeys[1]->on);
    EXPECT_FALSE (c.registerKeys[0]->on);

    rig.set ("reverb_mix", 60.0f);
    c.pickRegister (0);
    EXPECT_NEAR (rig.real ("reverb_mix"), 10.0f, 0.01f);
    c.pickRegister (1);
    EXPECT_NEAR (rig.real ("reverb_mix"), 60.0f, 0.01f);

    // Picking the register already in use must leave no trace: the change count would betray a
    // needless store or recall.
    const auto count = rig.workspace().changeCount();
    c.pickRegister (1); // the active one
    EXPECT_EQ (rig.workspace().changeCount(), count);
}

TEST (ConsoleRegisters, UndoAfterASwitchStaysInTheNewRegister)
{
    HistoryRig rig;
    auto& c = *rig.console;
    rig.set ("reverb_mix", 10.0f);
    rig.workspace().commit();
    // Left uncommitted on purpose. The switch must still carry 20 into register B, not the last
    // committed 10.
    rig.set ("reverb_mix", 20.0f);
    c.pickRegister (1);
    // If the history were shared, this undo would reach back into A and bring the mix to 10.
    c.undo(); // B has no history yet
    EXPECT_NEAR (rig.real ("reverb_mix"), 20.0f, 0.01f);
    EXPECT_EQ (rig.workspace().activeSnap(), 1);
    rig.set ("reverb_mix", 30.0f);
    // The 30 was never committed, yet undo returns to 20 and redo finds 30 again, so the pending
    // change is closed into a step of its own before the undo.
    c.undo();
    EXPECT_NEAR (rig.real ("reverb_mix"), 20.0f, 0.01f);
    c.redo();
    EXPECT_NEAR (rig.real ("reverb_mix"), 30.0f, 0.01f);
}

TEST (ConsoleRegisters, CopyingIntoTheActiveRegisterAppliesItLive)
{
    HistoryRig rig;
    auto& c = *rig.console;
    rig.set ("reverb_mix", 10.0f);
    c.pickRegister (1);
    rig.set ("reverb_mix", 70.0f);
    c.pickRegister (0);
    EXPECT_NEAR (rig.real ("reverb_mix"), 10.0f, 0.01f);

    // The argument is the source. The menu offers the other three registers as targets, and its
    // first item copies into A, the active one.
    const auto menu = c.registerMenu (1);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);
    EXPECT_EQ (texts, (juce::StringArray { "Copy B to A", "Copy B to C", "Copy B to D" }));
    juce::PopupMenu::MenuItemIterator first (menu);
    ASSERT_TRUE (first.next());
    // Runs the item's action directly, without showing the menu. The sound has to change at once,
    // though the active register stays the same.
    first.getItem().action();
    EXPECT_NEAR (rig.real ("reverb_mix"), 70.0f, 0.01f);
    EXPECT_EQ (rig.workspace().activeSnap(), 0);
}

TEST (ConsoleRegisters, ABusyWorkspaceRefusesUndoRedoAndSwitches)
{
    HistoryRig rig;
    auto& c = *rig.console;
    rig.set ("reverb_mix", 10.0f);
    rig.workspace().commit();
    rig.set ("reverb_mix", 20.0f);
    rig.workspace().commit();
    // Leaves a step on the redo side as well, so that the refusals below are not just the result
    // of an empty history.
    c.undo();
    {
        // The workspace is busy for as long as this object lives. The block ends before the
        // checks, so they read a workspace that is free again.
        vantrellamp::Workspace::ScopedBusy busy (rig.workspace());
        c.redo();
        c.undo();
        c.pickRegister (2);
        c.copyRegister (0, 1);
    }
    EXPECT_NEAR (rig.real ("reverb_mix"), 10.0f, 0.01f);
    EXPECT_EQ (rig.workspace().activeSnap(), 0);
    EXPECT_FALSE (rig.workspace().snapAt (1).stored);
}

//==============================================================================
double tapNow = 0.0;
// The console takes a plain function for its clock, which cannot carry state, so the time lives in
// the variable above.
double tapClock() noexcept { return tapNow; }

// Starts from a committed 90 BPM with the console reading the test's clock. The clock is shared by
// all rigs and each new one sets it back, so an earlier rig must not be tapped once another has
// been made.
struct TapRig : HistoryRig
{
    TapRig()
    {
        tapNow = 100000.0;
        console->tapClock = &tapClock;
        set ("delay_bpm", 90.0f);
        workspace().commit();
    }
    // Moves the clock first and taps afterwards, so the argument is the interval before this tap,
    // in milliseconds; a first tap takes 0.
    void tapAfter (double ms)
    {
        tapNow += ms;
        console->tapTempo();
    }
};

TEST (ConsoleTapTempo, TapsSetTheTempoFromTheMeanOfTheLastFourIntervals)
{
    TapRig rig;
    rig.tapAfter (0);
    EXPECT_NEAR (rig.real ("delay_bpm"), 90.0f, 0.01f); // the first tap sets nothing
    rig.tapAfter (500);
    // One interval is enough for a tempo: 60000 / 500 = 120 BPM.
    EXPECT_NEAR (rig.real ("delay_bpm"), 120.0f, 0.01f);
    rig.tapAfter (500);
    EXPECT_NEAR (rig.real ("delay_bpm"), 120.0f, 0.01f);

    // six taps: 1000, 1000 and then four of 400 ms; only the last four count
    TapRig six;
    six.tapAfter (0);
    // The last four intervals average 400 ms, which is 150 BPM. All six would average 600 ms and
    // give 100.
    for (const double d : { 1000.0, 1000.0, 400.0, 400.0, 400.0, 400.0 })
        six.tapAfter (d);
    EXPECT_NEAR (six.real ("delay_bpm"), 150.0f, 0.01f);

    TapRig fast;
    fast.tapAfter (0);
    fast.tapAfter (200);
    // 60000 / 200 would be 300 BPM, so the result is held at the upper limit of 240.
    EXPECT_NEAR (fast.real ("delay_bpm"), 240.0f, 0.01f); // 300 clamped
}

TEST (ConsoleTapTempo, ARunIsOneUndoStepAndALateTapStartsAnother)
{
    TapRig rig;
    auto& c = *rig.console;
    // The rig has already committed its 90 BPM, so growth from here on comes from the taps alone.
    const auto steps = rig.workspace().currentHistory().undo.size();
    rig.tapAfter (0);
    rig.tapAfter (500);
    rig.tapAfter (400);
    EXPECT_TRUE (c.tapRunOpen);
    const float tempo = rig.real ("delay_bpm");

    rig.tapAfter (2100); // the run is over: a new one starts and sets nothing
    EXPECT_NEAR (rig.real ("delay_bpm"), tempo, 0.01f);
    // Asserted rather than expected, because the next line reads the last step and back() on an
    // empty history is undefined.
    ASSERT_EQ (rig.workspace().currentHistory().undo.size(), steps + 1);
    EXPECT_EQ (rig.workspace().currentHistory().undo.back().label, "Tap tempo");
    c.finishTapTempo();

    // One undo goes past both tempo changes of the run, 120 and then 133.3 BPM, to the value
    // before the first tap.
    c.undo();
    EXPECT_NEAR (rig.real ("delay_bpm"), 90.0f, 0.01f);
}

TEST (ConsoleTapTempo, UnderAHostTempoClicksDoNothingAndTheHoverSaysSo)
{
    TapRig rig;
    auto& c = *rig.console;
    rig.processor->hostTempo.store (133.0f);
    // Lets the console take notice of the host's tempo now instead of waiting for the next tick.
    c.syncDelayReadout();
    ASSERT_FALSE (c.bpmShown);
    rig.tapAfter (0);
    // Without a host tempo these two taps would set 120 BPM.
    rig.tapAfter (500);
    EXPECT_FALSE (c.tapRunOpen);
    EXPECT_NEAR (rig.real ("delay_bpm"), 90.0f, 0.01f);
    c.delayHover (true);
    EXPECT_EQ (c.nameTag.text, "HOST TEMPO");
    c.delayHover (false);
    EXPECT_TRUE (c.nameTag.text.isEmpty());

    // Zero means that the host gives no tempo, so the console's own tempo and the tapping come
    // back.
    rig.processor->hostTempo.store (0.0f);
    c.readoutTick(); // the tick notices the tempo is gone
    EXPECT_TRUE (c.bpmShown);
    c.delayHover (true);
    EXPECT_EQ (c.nameTag.text, "TAP TEMPO");
}

TEST (ConsoleTapTempo, DraggingTheTempoKeepsTheRestOfAStepAndADoubleClickSets120)
{
    TapRig rig;
    auto& c = *rig.console;
    c.bpmDragStart();
    // Three units of drag make one BPM. 7 / 3 is two whole steps, from 90 to 92, and the third
    // left over waits in bpmDrag for the next move.
    c.bpmDragBy (7.0f);
    EXPECT_NEAR (rig.real ("delay_bpm"), 92.0f, 0.01f);
    EXPECT_NEAR (c.bpmDrag, 1.0f / 3.0f, 1.0e-5f);
    // 3 / 3 plus the waiting third is 1.33 steps, so one more BPM is added.
    c.bpmDragBy (3.0f);
    EXPECT_NEAR (rig.real ("delay_bpm"), 93.0f, 0.01f);
    c.bpmDragEnd();
    c.bpmDoubleClick();
    EXPECT_NEAR (rig.real ("delay_bpm"), 120.0f, 0.01f);
}
} // namespace
