/*
 * Drives the editor of a real processor through EditorRig and checks its bindings in both
 * directions: values set as a host would must reach the columns, readouts, lever and switches, and
 * moves of those controls must reach the parameters as single gestures and undo steps. Helpers set
 * and read parameters by id, HostEar records what one parameter sends out, and settleHistory runs
 * the workspace's ticks so that undo steps can be counted around a move. Other tests cover the
 * number texts, the cabinet screen, the sources that feed the scene and the reading of an art
 * text. Many tests take one rig through several states in a row, so the order of their blocks
 * matters.
 */
#include "processor/CabChoice.h"
#include "processor/CabSynth.h"
#include "tests/face/MouseEvents.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/underwater/EditorRig.h"
#include "underwater/CabinTexts.h"
#include "underwater/UnderwaterFace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vantrellamp;
using qdtest::EditorRig;
using qdtest::ProcessorHarness;

namespace
{
// A component keeps its alpha in steps of 1/255.
constexpr float alphaStep = 0.5f / 255.0f;
// Throws on an unknown id, so a mistyped name fails the test with that name in the message instead
// of running into a null pointer.
juce::RangedAudioParameter& parameterOf (AmpProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        throw std::logic_error (std::string ("no parameter ") + id);
    return *parameter;
}

// As a host sets a parameter: the attachments hear it on the message thread at once.
void hostSets (AmpProcessor& processor, const char* id, float value)
{
    // The value is in the parameter's own units, while setValueNotifyingHost takes 0 to 1, hence
    // the conversion; valueOf does the reverse.
    auto& parameter = parameterOf (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

float valueOf (AmpProcessor& processor, const char* id)
{
    auto& parameter = parameterOf (processor, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

// The readout the editor placed at a design box.
tarnholt::Readout* readoutAt (underwater::UnderwaterEditor& e, juce::Rectangle<int> box)
{
    // The match is on exact bounds, so a readout that is moved or resized by one pixel is no
    // longer found and the caller gets null.
    for (auto& r : e.readouts)
        if (r->getBounds() == box)
            return r.get();
    return nullptr;
}

// What a host hears of one parameter: its gestures and value changes, in order.
struct HostEar final : juce::AudioProcessorParameter::Listener
{
    // Listens from construction to destruction, so a test creates it just before the move it wants
    // to record, and it has to go before the processor does.
    explicit HostEar (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostEar() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { events.push_back ('c'); }
    // The record is one letter per event: b for a gesture's begin, c for a change, e for its end.
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? 'b' : 'e'); }

    // Changes between one begin and one end, nothing outside.
    bool oneGesture() const
    {
        // At least three events are needed, a begin, a change and an end: "bce" and "bccce" pass,
        // "be" has no change and fails.
        if (events.size() < 3 || events.front() != 'b' || events.back() != 'e')
            return false;
        // Only the events between the first and the last are looked at, so two gestures in a row,
        // "bcebce", fail on the inner e.
        for (size_t i = 1; i + 1 < events.size(); ++i)
            if (events[i] != 'c')
                return false;
        return true;
    }

    juce::AudioProcessorParameter& parameter;
    std::vector<char> events;
};

// Runs the history's ticks by hand instead of waiting for a timer. Tests call it before counting,
// so that earlier changes are not charged to the move, and again after the move, so that its own
// step is there to be counted.
void settleHistory (AmpProcessor& processor)
{
    for (int i = 0; i < 40; ++i)
        processor.workspace.settleTick();
}

size_t undoSteps (AmpProcessor& processor)
{
    return processor.workspace.currentHistory().undo.size();
}
} // namespace

// dialText turns 0 to 1 into 0 to 10 and percentText turns it into 0 to 100, while trimText writes
// its value as it is, with a plus sign when positive. wholeText adds no unit, so callers append
// their own.
TEST (CabinTexts, NumbersReadAsTheFaceWritesThem)
{
    struct Case
    {
        juce::String text, expected;
    };
    const Case cases[] = {
        { underwater::trimText (0.04f), "0.0 dB" },     // no sign at or below 0.04
        { underwater::trimText (0.1f), "+0.1 dB" },
        { underwater::trimText (1.26f), "+1.3 dB" },
        { underwater::trimText (-3.0f), "-3.0 dB" },
        { underwater::trimText (-0.04f), "0.0 dB" },    // never a signed zero
        { underwater::trimText (1.25f), "+1.2 dB" },    // the half to even
        { underwater::trimText (1.35f), "+1.4 dB" },
        { underwater::dialText (0.5f), "5.0" },
        { underwater::dialText (0.0f), "0.0" },
        { underwater::dialText (1.0f), "10.0" },
        { underwater::percentText (0.3f), "30%" },
        { underwater::percentText (0.125f), "12%" },    // 12.5: the half to even
        { underwater::percentText (0.375f), "38%" },    // 37.5
        { underwater::wholeText (-24.0f) + " dB", "-24 dB" },
        { underwater::wholeText (-0.4f), "0" },
        { underwater::wholeText (2.5f), "2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
}

// A prefix counts as a list number only when digits alone stand before the first colon; it then
// goes together with the colon and the space after it.
TEST (CabinTexts, TheCabinetScreenDropsOnlyAListNumber)
{
    const std::pair<const char*, const char*> cases[] = {
        { "3: Warm Box", "CAB: Warm Box" },
        { "12: A: B", "CAB: A: B" },       // only the first prefix
        { "A3: Warm Box", "CAB: A3: Warm Box" },
        { ": Warm Box", "CAB: : Warm Box" }, // an empty prefix is no number
        { "3 Warm", "CAB: 3 Warm" },
        { "OFF", "CAB: OFF" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (underwater::cabinetScreenText (name), juce::String (expected)) << name;
}

TEST (EditorBindings, ReadoutsAndColumnsShowWhatTheHostSets)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;
    // The blend rows below depend on this: on a locked channel the column and its readout would
    // stay at the channel's own blend and ignore the parameter.
    ASSERT_FALSE (e->channelLocksBlend()) << "the opening channel leaves the blend free";

    const auto& gain = parameterOf (p, "preamp_gain");
    // The middle of the travel is worked out from the parameter's own range, so the expected "5.0"
    // holds whatever that range is.
    const float gainMiddle = gain.convertFrom0to1 (0.5f);

    struct Case
    {
        const char* id;
        float value;
        juce::Rectangle<int> readout;
        const char* text;
        face::ColumnFader* column; // with its travel, when the value moves a column
        float travel;
    };
    // The travel is not always the value: the threshold is divided by -48, so -24 dB is 0.5, and
    // the reverb mix by 100, so 35 is 0.35, while octave, chorus and blend already run from 0 to
    // 1. The trims and the gain have no column here, so their travel is not read.
    const Case cases[] = {
        { "comp_threshold", -24.0f, { 289, 888, 84, 26 }, "-24 dB", &e->compColumn, 0.5f },
        { "comp_threshold", 0.0f, { 289, 888, 84, 26 }, "0 dB", &e->compColumn, 0.0f },
        { "reverb_mix", 35.0f, { 1098, 888, 90, 26 }, "35%", &e->reverbColumn, 0.35f },
        { "octave", 0.35f, { 948, 888, 90, 26 }, "35%", &e->octaveColumn, 0.35f },
        { "chorus", 0.8f, { 1023, 888, 90, 26 }, "80%", &e->chorusColumn, 0.8f },
        { "in_trim", 0.0f, { 40, 868, 104, 26 }, "0.0 dB", nullptr, 0.0f },
        { "in_trim", 1.3f, { 40, 868, 104, 26 }, "+1.3 dB", nullptr, 0.0f },
        { "in_trim", -3.0f, { 40, 868, 104, 26 }, "-3.0 dB", nullptr, 0.0f },
        { "out_trim", 6.0f, { 1528, 868, 104, 26 }, "+6.0 dB", nullptr, 0.0f },
        { "preamp_gain", gainMiddle, { 405, 904, 120, 26 }, "5.0", nullptr, 0.0f },
        { "amp_blend_wet", 0.3f, { 522, 888, 84, 26 }, "30%", &e->blendColumn, 0.3f },
        { "amp_blend_wet", 0.125f, { 522, 888, 84, 26 }, "12%", &e->blendColumn, 0.125f },
    };
    // All cases run on one editor, one after the other, so a later value for the same id must
    // replace the text and travel the earlier one left.
    for (const auto& c : cases)
    {
        hostSets (p, c.id, c.value);
        auto* r = readoutAt (*e, c.readout);
        ASSERT_NE (r, nullptr) << c.id;
        EXPECT_EQ (r->text, juce::String (c.text)) << c.id << " at " << c.value;
        if (c.column != nullptr)
        {
            EXPECT_NEAR (c.column->value, c.travel, 1.0e-4f) << c.id << " at " << c.value;
        }
    }

    // The editor keeps its own pointer to this readout; it has to be the same object as the one in
    // the list, not a second one at the same place.
    EXPECT_EQ (e->blendReadout, readoutAt (*e, { 522, 888, 84, 26 }));
    EXPECT_EQ (e->blendReadout->colour, juce::Colour (0xff8592a8)) << "a small readout is dimmed";
    EXPECT_EQ (e->cabinetScreen.nameReadout->colour, juce::Colour (0xffa9b6cc)) << "the cabinet's name is not";
    for (auto& r : e->readouts)
    {
        // Both start as true, so the check fails unless the call really turns them off.
        bool self = true, children = true;
        r->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << "a readout takes no clicks";
    }
}

TEST (EditorBindings, AColumnDragIsOneGestureAndADoubleClickRestoresTheDefault)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;
    auto& threshold = parameterOf (p, "comp_threshold");

    // The travel runs from 0 dB at the bottom to -48 dB at the top: up is more compression.
    settleHistory (p);
    // Screen y grows downwards, so -400 is a drag up, to -48 dB. The second pass starts where the
    // first ended and goes down to 0 dB, so both passes really change the value.
    for (const auto& [distance, expected] : { std::pair<float, float> { -400.0f, -48.0f }, { 400.0f, 0.0f } })
    {
        const auto before = undoSteps (p);
        HostEar ear (threshold);
        qdtest::Mouse mouse (e->compColumn);
        const auto centre = e->compColumn.getLocalBounds().getCentre().toFloat();
        mouse.down (centre);
        mouse.drag (centre.translated (0.0f, distance));
        // Has to be read before the button goes up, since the release clears the tag.
        EXPECT_EQ (e->nameTag.text, "COMP  " + underwater::wholeText (expected) + " dB") << "the name tag follows the drag";
        mouse.up (centre.translated (0.0f, distance));
        EXPECT_FLOAT_EQ (valueOf (p, "comp_threshold"), expected) << "the end of the travel";
        EXPECT_TRUE (ear.oneGesture());
        EXPECT_TRUE (e->nameTag.text.isEmpty()) << "the tag goes with the release";
        settleHistory (p);
        EXPECT_EQ (undoSteps (p), before + 1) << "one drag, one undo step";
    }

    // Its default -24 dB is half the travel.
    EXPECT_FLOAT_EQ (e->compColumn.defaultValue, 0.5f);
    {
        HostEar ear (threshold);
        // The drags left the threshold at 0 dB, so the double click makes a real change. Its
        // presses may add no gesture of their own, or oneGesture would fail.
        qdtest::Mouse (e->compColumn).doubleClick (e->compColumn.getLocalBounds().getCentre().toFloat());
        EXPECT_FLOAT_EQ (valueOf (p, "comp_threshold"), -24.0f);
        EXPECT_TRUE (ear.oneGesture());
    }

    // The reverb's travel is the mix over 100.
    auto& reverb = parameterOf (p, "reverb_mix");
    // parameterDefault gives the default as 0 to 1, so it is converted to the mix in percent first
    // and then to travel; a default of 35 would give 0.35.
    EXPECT_NEAR (e->reverbColumn.defaultValue, reverb.convertFrom0to1 (p.parameterDefault (reverb)) / 100.0f, 1.0e-6f);
}

TEST (EditorBindings, AMissingParameterBindsNothingAndReadsZero)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    face::ColumnFader spare { juce::Image() };
    // A value other than 0, so that a binding which wrote the missing parameter's zero into the
    // column would show.
    spare.value = 0.25f;
    bool heard = false;
    // The two conversions, value to travel and travel to value, change nothing here. The last
    // callback would hear the value on a successful binding, so it must stay silent.
    e->bindTravel (spare, "no_such_parameter", [] (float v) { return v; }, [] (float t) { return t; },
                   [&heard] (float) { heard = true; });
    EXPECT_FALSE ((bool) spare.onDragStart);
    EXPECT_FALSE ((bool) spare.onChange);
    EXPECT_FALSE ((bool) spare.onDragEnd);
    EXPECT_FLOAT_EQ (spare.value, 0.25f);
    EXPECT_FALSE (heard);
    EXPECT_EQ (e->parameterValue ("no_such_parameter"), 0.0f);
}

// The lock holds only what the editor shows: the column and its readout stay at the channel's
// blend, greyed and deaf to clicks, while the host goes on writing the parameter. Picking a free
// channel has to undo all of that.
TEST (EditorBindings, ABlendLockedChannelHoldsItsBlend)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;

    // CLEAN locks its blend fully wet.
    e->pickChannel (0);
    ASSERT_TRUE (e->channelLocksBlend());
    ASSERT_TRUE (e->lockedBlendOfChannel().has_value());
    // The expected value is taken from the editor, so the test does not depend on which blend the
    // channel locks.
    const float locked = *e->lockedBlendOfChannel();

    hostSets (p, "amp_blend_wet", 0.4f);
    EXPECT_NEAR (e->blendColumn.value, locked, 1.0e-6f) << "the column stays at the locked blend";
    EXPECT_EQ (e->blendReadout->text, underwater::percentText (locked));
    EXPECT_FALSE (e->blendColumn.isEnabled());
    // Stored in steps of 1/255, 0.35 becomes 89/255, about 0.349; the difference of 0.001 is
    // within the half step allowed.
    EXPECT_NEAR (e->blendColumn.getAlpha(), 0.35f, alphaStep);
    EXPECT_NEAR (e->blendReadout->getAlpha(), 0.35f, alphaStep);
    bool self = true, children = true;
    e->blendColumn.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "a locked blend ignores clicks";

    // An unlocked channel follows the parameter again.
    e->pickChannel (1);
    ASSERT_FALSE (e->channelLocksBlend());
    hostSets (p, "amp_blend_wet", 0.4f);
    // Whatever blend the channel change left behind, 0.6 after 0.4 is a new value, so the column
    // has something to follow.
    hostSets (p, "amp_blend_wet", 0.6f);
    EXPECT_NEAR (e->blendColumn.value, 0.6f, 1.0e-4f);
    EXPECT_EQ (e->blendReadout->text, juce::String ("60%"));
    EXPECT_TRUE (e->blendColumn.isEnabled());
    EXPECT_NEAR (e->blendColumn.getAlpha(), 1.0f, alphaStep);
    EXPECT_NEAR (e->blendReadout->getAlpha(), 1.0f, alphaStep);
    e->blendColumn.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self) << "a free blend takes clicks again";
}

// Position 0 of the lever is PARK and channel n stands at position n + 1, so moving it to 2 picks
// channel 1. Parking sets the bypass parameter and leaves the channel alone; leaving PARK clears
// the bypass and picks the channel in the same move.
TEST (EditorBindings, TheLeverParksTheAmpAndPicksChannels)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;
    auto* bypass = p.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    const int start = rig.engine().channels().currentChannel();
    ASSERT_EQ (start, 1);
    EXPECT_EQ (e->channelLever.index, start + 1) << "the lever stands on the channel in use";
    settleHistory (p);

    int calls = 0;
    auto leverCallback = e->channelLever.onIndex;
    // Wraps the editor's own callback so that calls counts the lever's own moves while the
    // callback still does its work.
    e->channelLever.onIndex = [&] (int i) {
        ++calls;
        leverCallback (i);
    };

    // To PARK: the amp is bypassed and the channel stays.
    auto before = undoSteps (p);
    e->channelLever.setIndex (0, true, true);
    EXPECT_GT (bypass->getValue(), 0.5f);
    EXPECT_TRUE (e->parked);
    EXPECT_TRUE (e->windscreen->parked.load());
    EXPECT_EQ (rig.engine().channels().currentChannel(), start);
    settleHistory (p);
    EXPECT_LE (undoSteps (p), before + 1) << "one lever move, at most one undo step";

    // From PARK to DIRT (from CLEAN underneath): back on, channel 1, its knobs.
    rig.engine().selectChannel (0);
    // Settled before the count is taken, so the channel change just made is not counted with the
    // lever's move.
    settleHistory (p);
    before = undoSteps (p);
    e->channelLever.setIndex (2, true, true);
    EXPECT_LT (bypass->getValue(), 0.5f);
    EXPECT_FALSE (e->parked);
    EXPECT_EQ (rig.engine().channels().currentChannel(), 1);
    EXPECT_EQ (rig.engine().channelIndex(), 1);
    rig.expectKnobsOfChannel (1);
    settleHistory (p);
    EXPECT_EQ (undoSteps (p), before + 1) << "one lever move, one undo step";
    EXPECT_EQ (calls, 2);

    // A host bypassing the amp moves the lever to PARK without picking anything.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (e->channelLever.index, 0);
    EXPECT_TRUE (e->parked);
    EXPECT_EQ (calls, 2) << "the lever's change callback is not called";
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_EQ (e->channelLever.index, 2);
    EXPECT_EQ (calls, 2);
}

TEST (EditorBindings, TheSwitchesFollowTheirChoicesAndSayWhatTheyDo)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;

    // Set to 1 first and then to 0, so the switch has to move in both directions and not merely
    // rest at its start.
    hostSets (p, "davi_hpf", 1.0f);
    EXPECT_EQ (e->stringSwitch.position, 1);
    hostSets (p, "davi_hpf", 0.0f);
    EXPECT_EQ (e->stringSwitch.position, 0);

    {
        settleHistory (p);
        const auto before = undoSteps (p);
        HostEar ear (parameterOf (p, "davi_lpf"));
        ASSERT_TRUE ((bool) e->styleSwitch.onChange);
        // Calls the callback as a flip would, without moving the switch itself, so the position of
        // 1 checked below has to come from what the callback sets off.
        e->styleSwitch.onChange (1);
        EXPECT_EQ (valueOf (p, "davi_lpf"), 1.0f);
        EXPECT_TRUE (ear.oneGesture());
        EXPECT_EQ (e->styleSwitch.position, 1);
        settleHistory (p);
        EXPECT_EQ (undoSteps (p), before + 1) << "one flip, one undo step";
    }

    ASSERT_TRUE ((bool) e->stringSwitch.onHover);
    e->stringSwitch.onHover (true);
    EXPECT_EQ (e->nameTag.text, juce::String (underwater::stringSwitchHelp));
    e->stringSwitch.onHover (false);
    EXPECT_TRUE (e->nameTag.text.isEmpty());
    e->styleSwitch.onHover (true);
    EXPECT_EQ (e->nameTag.text, juce::String (underwater::styleSwitchHelp));

    // Only the presence of the menu callbacks is checked; none of them is called.
    EXPECT_TRUE ((bool) e->stringSwitch.onContext);
    EXPECT_TRUE ((bool) e->styleSwitch.onContext);
    EXPECT_TRUE ((bool) e->blendColumn.onMenu);
}

TEST (EditorBindings, TheCabinetScreenNamesAuditionsAndCommits)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;
    auto& facade = rig.engine().channels();
    // The cabinet has to be at rest first, because the request counter and the playing cabinet are
    // compared from here on.
    ProcessorHarness::settleCabinet (p);

    // On, the screen names the slot in use.
    const int slot = facade.cabinetSlot();
    ASSERT_GE (slot, 0);
    EXPECT_EQ (e->cabinetName(), underwater::cabinetScreenText (e->slotName (slot)));

    // A drag that crosses a step auditions it and names it; the release commits it.
    const int steps = e->cabinetScreen.steps;
    ASSERT_GT (steps, 2);
    // Always a slot other than the current one, so the drag has a step to cross; having more than
    // two steps makes slot 2 valid.
    const int target = slot == 0 ? 2 : 0;
    auto& slider = e->cabinetScreen.slider;
    const auto requests = p.cabSynth->cabRequestGeneration.load();
    const auto playing = cabStateOf (p.cabChoice());
    // The slider's callbacks are called by hand in the order of a real drag: start, change, end.
    // The travel of slot n is n / (steps - 1), so with five steps slot 2 would lie at 0.5.
    slider.onDragStart();
    slider.onChange ((float) target / (float) (steps - 1));
    EXPECT_EQ (e->cabinetPreviewSlot, target);
    EXPECT_EQ (e->cabinetName(), underwater::cabinetScreenText (e->slotName (target)));
    EXPECT_EQ (facade.cabinetSlot(), slot) << "nothing is committed while the slider moves";
    EXPECT_EQ (p.cabSynth->cabRequestGeneration.load(), requests + 1) << "the crossed slot is auditioned";
    ProcessorHarness::settleCabinet (p);
    // The audition loads in the background, and the landed generation catches up with the request
    // only after settling; before that, the next check would not show whether the preview replaced
    // the cabinet in use.
    EXPECT_EQ (p.landedCabGeneration, requests + 1) << "the audition landed";
    EXPECT_EQ (cabStateOf (p.cabChoice()), playing) << "as a preview: the cabinet in use is not replaced";
    slider.onDragEnd();
    // -1 means that no slot is being previewed.
    EXPECT_EQ (e->cabinetPreviewSlot, -1);
    EXPECT_EQ (facade.cabinetSlot(), target);

    // Off, the screen says so, and a committed step turns the cabinet on.
    hostSets (p, "cab_on", 0.0f);
    EXPECT_EQ (e->cabinetName(), juce::String ("CAB: OFF"));
    slider.onDragStart();
    // Goes back to the first slot; the drag before left the target in use, so this again crosses a
    // step.
    slider.onChange ((float) slot / (float) (steps - 1));
    slider.onDragEnd();
    EXPECT_EQ (facade.cabinetSlot(), slot);
    EXPECT_TRUE (facade.isCabOn());

    // A release without a crossed step changes no slot.
    slider.onDragStart();
    // The slider is already at this slot, so the change crosses nothing and the release has
    // nothing to commit.
    slider.onChange ((float) slot / (float) (steps - 1));
    slider.onDragEnd();
    EXPECT_EQ (facade.cabinetSlot(), slot);
    EXPECT_EQ (e->cabinetPreviewSlot, -1);
}

// The scene takes the largest peak and pulse since its last reading and marks them as read with
// -1. When there is nothing new, or the number cannot be used, it falls back to the input level in
// dB turned into a gain, with an attack of 1.
TEST (EditorBindings, TheSceneHearsThePulsesElseTheLevel)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;
    ASSERT_NE (p.litByGuitar, nullptr);
    ASSERT_TRUE ((bool) e->windscreen->heardSource);
    auto& hear = e->windscreen->heardSource;

    // Two blocks with peaks 0.2 and 0.5 before one frame.
    p.litByGuitar->store (true);
    ProcessorHarness::prepare (p, 48000.0, 256, 2);
    hear(); // forget what the preparation left
    // Silence except for one sample, the same in both channels, so the block's peak is exactly the
    // number passed in.
    const auto block = [] (float peak) {
        std::vector<float> samples (256, 0.0f);
        samples[100] = peak;
        return qdtest::Channels { samples, samples };
    };
    ProcessorHarness::render (p, block (0.2f), 256);
    ProcessorHarness::render (p, block (0.5f), 256);
    // One reading covers both blocks and gives the larger of the two peaks.
    EXPECT_NEAR (hear().level, 0.5f, 1.0e-6f);

    // The next frame, with no block between: the input level, and no attack.
    p.inputLevelDb.store (-20.0f);
    auto heard = hear();
    // -20 dB is 10 to the power of -20/20, which is 0.1.
    EXPECT_NEAR (heard.level, 0.1f, 1.0e-6f);
    EXPECT_EQ (heard.attack, 1.0f);
    p.inputLevelDb.store (-90.0f);
    EXPECT_EQ (hear().level, 0.0f) << "-90 dB is silence";

    // A peak that is not a number counts as nothing heard.
    p.inputLevelDb.store (-6.0f);
    p.inputPeakMax.store (std::numeric_limits<float>::quiet_NaN());
    p.inputPulseMax.store (std::numeric_limits<float>::quiet_NaN());
    heard = hear();
    EXPECT_NEAR (heard.level, std::pow (10.0f, -0.3f), 1.0e-6f);
    EXPECT_EQ (heard.attack, 1.0f);

    p.inputPeakMax.store (0.3f);
    p.inputPulseMax.store (2.5f);
    heard = hear();
    EXPECT_EQ (heard.level, 0.3f);
    EXPECT_EQ (heard.attack, 2.5f);
    // The reading puts -1 back, a value no real peak can have, so the next frame does not hear the
    // same peak twice.
    EXPECT_EQ (p.inputPeakMax.load(), -1.0f) << "read once";
    EXPECT_EQ (p.inputPulseMax.load(), -1.0f);
}

TEST (EditorBindings, TheFeedsReadTheProcessorWithoutAllocating)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& p = *rig.processor;
    auto& w = *e->windscreen;
    // An empty std::function throws when called, so all three are checked before the calls in the
    // counted scope.
    ASSERT_TRUE ((bool) w.heardSource && (bool) w.listeningSource && (bool) w.tempoSource);

    // The tempo and the peak are numbers that binary floating point holds exactly, so they can be
    // compared for equality after the scope.
    p.hostTempo.store (123.5f);
    p.litByGuitar->store (true);
    p.inputPeakMax.store (0.25f);
    ashfinch::Heard heard;
    bool listening = false;
    double tempo = 0.0;
    {
        // Counts allocations only in this block. The results go into variables declared outside
        // and are compared afterwards, so the count covers little more than the three calls.
        qdtest::AllocationScope scope;
        heard = w.heardSource();
        listening = w.listeningSource();
        tempo = w.tempoSource();
        EXPECT_EQ (scope.count(), 0);
    }
    EXPECT_EQ (heard.level, 0.25f);
    EXPECT_TRUE (listening);
    EXPECT_EQ (tempo, 123.5);
    p.litByGuitar->store (false);
    EXPECT_FALSE (w.listeningSource());
}

// The MIDI commands text is an art file anyone may replace: one that is not well-formed UTF-8
// (here an overlong form, which the framework's strings would later write past their buffers
// when cut) counts as missing; a well-formed one is read whole.
TEST (UnderwaterLook, AnArtTextThatIsNotWellFormedUtf8CountsAsMissing)
{
    qdtest::ArtFolder art;
    ASSERT_TRUE (art.written);
    const auto midi = juce::File (art.folder.string()).getChildFile ("midi.txt");

    // The lead byte e0 must be followed by a byte from a0 to bf, and 9c is below that: the three
    // bytes spell a character that fits in two.
    const char overlong[] = "MIDI\nCC 20\t\xe0\x9c\x90 Switch\n";
    // One less than the array's size, so the closing zero of the literal does not end up in the
    // file.
    ASSERT_TRUE (midi.replaceWithData (overlong, sizeof (overlong) - 1));
    EXPECT_TRUE (underwater::underwaterLook().midiText.isEmpty());

    const char wellFormed[] = "MIDI\nCC 20\t\xc3\xa9 Switch\n";
    ASSERT_TRUE (midi.replaceWithData (wellFormed, sizeof (wellFormed) - 1));
    // The look is asked for again after the file was replaced, so it has to reflect the new
    // contents and not the earlier empty result.
    EXPECT_EQ (underwater::underwaterLook().midiText, juce::String::fromUTF8 (wellFormed));
}
