/*
 * Ties the editor's columns, switches, channel lever, cabinet screen and readouts to the
 * processor's parameters and its channel engine. Watchers carry parameter changes to a widget and
 * its readout, and the widget's own moves go back through the same watcher as host gestures. The
 * lever works differently: it drives the bypass attachment and the engine's channel selection, and
 * parked decides whether it shows the channel or stop 0. The cabinet screen previews a slot first
 * and stores it only on commit. The scene's feeds run on the GL thread, apart from everything else
 * here.
 */
#include "underwater/UnderwaterEditor.h"

#include "cabir/CabCatalog.h"
#include "channels/ChannelEngine.h"
#include "processor/AmpProcessor.h"
#include "processor/CabChoice.h"
#include "processor/CabSynth.h"
#include "underwater/CabinTexts.h"
#include "underwater/DaviMenus.h"
#include "underwater/UnderwaterFace.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::underwater
{
namespace
{
constexpr float smallReadoutPx = 17.9609375f;
} // namespace

// Reading takes the values: each exchange returns the maximum gathered since the last call and
// leaves -1 to mean nothing new. A second caller would therefore steal peaks from the first.
// Without a new peak the level comes from the meter in decibels, where -20 dB gives 0.1 and -90 dB
// or less gives 0; without a new attack the attack is 1.
ashfinch::Heard hearInput (AmpProcessor& p) noexcept
{
    const float peak = p.inputPeakMax.exchange (-1.0f);
    const float attack = p.inputPulseMax.exchange (-1.0f);
    ashfinch::Heard heard;
    // A value that is not a number fails every comparison, so it counts as nothing heard.
    if (peak >= 0.0f)
    {
        heard.level = peak;
    }
    else
    {
        const float db = p.inputLevelDb.load();
        heard.level = db > -90.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    }
    heard.attack = attack >= 0.0f ? attack : 1.0f;
    return heard;
}

// Null when there is no engine or it is of another type, so callers test the result before use.
channels::Channels* UnderwaterEditor::lineupFacade() const
{
    auto* engine = dynamic_cast<channels::Engine*> (processor.productEngine());
    return engine != nullptr ? &engine->channels() : nullptr;
}

// The value in the parameter's own units, not the host's 0 to 1; 0 when the id is unknown.
float UnderwaterEditor::parameterValue (const juce::String& id) const
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

// The row stays the lineup's own. An empty lineup is ruled out first, because the current channel
// is used as an index unchecked.
const channels::ChannelDef* UnderwaterEditor::activeRow() const
{
    auto* facade = lineupFacade();
    if (facade == nullptr || facade->channelCount() == 0)
        return nullptr;
    return &facade->getLineup().channels[(size_t) facade->currentChannel()];
}

// Empty both for a channel that leaves the blend free and for a locked one whose row gives no
// blend. Callers then fall back to the parameter with value_or.
std::optional<float> UnderwaterEditor::lockedBlendOfChannel() const
{
    const auto* row = activeRow();
    return row != nullptr && row->blendLocked ? row->blend : std::nullopt;
}

// Tells the lock by itself, which the optional above can't do when a locked row has no blend.
bool UnderwaterEditor::channelLocksBlend() const
{
    const auto* row = activeRow();
    return row != nullptr && row->blendLocked;
}

// The list owns each readout through a pointer of its own, so the raw pointer returned stays valid
// while the list grows, and callbacks may keep it. Clicks pass through to whatever lies beneath.
tarnholt::Readout* UnderwaterEditor::addReadout (juce::Rectangle<float> box, bool small)
{
    auto readout = std::make_unique<tarnholt::Readout>();
    readout->ink = cabinInk();
    readout->colour = readout->ink.values;
    readout->leftAnchored = false;
    readout->shadowColour = juce::Colours::transparentBlack;
    readout->fontHeight = small ? smallReadoutPx : smallTextPx;
    readout->setInterceptsMouseClicks (false, false);
    auto* r = readout.get();
    readouts.push_back (std::move (readout));
    if (small)
        r->colour = cabinColours::dimReadout;
    r->setBounds (evenBox (box));
    addToContent (*r);
    return r;
}

// Links a column, whose value is a travel from 0 to 1, with a parameter in its own units. toTravel
// and fromTravel must undo each other, or a drag would be answered with a different place. onValue
// gets the parameter's unclamped value after the column has moved, so it may still correct the
// column. An unknown id leaves the column unwired.
void UnderwaterEditor::bindTravel (face::ColumnFader& column, const juce::String& id,
                                   std::function<float (float)> toTravel, std::function<float (float)> fromTravel,
                                   std::function<void (float)> onValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    auto* watch = watchParameter (id.toRawUTF8(), [&column, toTravel, onValue] (float v) {
        const float t = juce::jlimit (0.0f, 1.0f, toTravel (v));
        // Skips the repaint when the parameter merely echoes the travel the column already has.
        if (std::abs (t - column.value) >= 1.0e-6f)
        {
            column.value = t;
            column.repaint();
        }
        if (onValue)
            onValue (v);
    });
    if (watch == nullptr)
        return;

    // The host sees the whole drag as one gesture: opened at the start, fed by each change and
    // closed at the end.
    column.onDragStart = [watch] { watch->beginGesture(); };
    column.onChange = [watch, fromTravel] (float travel) { watch->setValueAsPartOfGesture (fromTravel (travel)); };
    column.onDragEnd = [watch] { watch->endGesture(); };
    // The processor's default is a 0 to 1 host value, so it passes through the parameter's units
    // before it becomes a travel.
    column.defaultValue = juce::jlimit (0.0f, 1.0f, toTravel (parameter->convertFrom0to1 (processor.parameterDefault (*parameter))));
    // Comes last, so the column and its readout start from the current value with everything
    // already wired.
    watch->sendInitialUpdate();
}

// The watcher moves the switch when the parameter changes; a user's move is sent as one complete
// gesture.
void UnderwaterEditor::bindSwitch (tarnholt::SlideSwitch& which, const char* id)
{
    auto* watch = watchParameter (id, [&which] (float v) {
        // The choice's nearest position, halves to even (the default rounding mode).
        const int p = (int) juce::jlimit (0L, (long) std::max (which.positions - 1, 0), std::lrint (v));
        if (p != which.position)
        {
            which.position = p;
            which.repaint();
        }
    });
    if (watch == nullptr)
        return;
    which.onChange = [watch] (int position) { watch->setValueAsCompleteGesture ((float) position); };
    watch->sendInitialUpdate();
}

// Creates each readout before the watcher that writes to it, since the callbacks keep the plain
// pointer and the first update comes during the wiring. blendReadout is a member because
// channelShown writes to it too.
void UnderwaterEditor::wireReadoutsAndColumns()
{
    // 1: the readouts under the drive knob, the blend, the trims and the effects.
    auto* driveReadout = addReadout ({ 405.0f, 903.5f, 120.0f, 26.0f }, true);
    blendReadout = addReadout ({ 522.0f, 888.0f, 84.0f, 26.0f }, true);
    auto* inTrimReadout = addReadout ({ 40.0f, 868.0f, 104.0f, 26.0f }, true);
    auto* outTrimReadout = addReadout ({ 1528.0f, 868.0f, 104.0f, 26.0f }, true);
    auto* octaveReadout = addReadout ({ 948.0f, 888.0f, 90.0f, 26.0f }, true);
    auto* chorusReadout = addReadout ({ 1023.0f, 888.0f, 90.0f, 26.0f }, true);
    auto* reverbReadout = addReadout ({ 1098.0f, 888.0f, 90.0f, 26.0f }, true);

    // 2: the drive as a dial from 0.0 to 10.0.
    if (auto* gain = processor.parameters.getParameter ("preamp_gain"))
        if (auto* watch = watchParameter ("preamp_gain", [driveReadout, gain] (float v) {
                driveReadout->show (dialText (gain->convertTo0to1 (v)));
            }))
            watch->sendInitialUpdate();

    // 3, 4: the tone readouts, refreshed by any channel's tone parameter.
    for (size_t k = 0; k < tonePlaces.size(); ++k)
        tonePlaces[k].readout = addReadout ({ 644.0f + 90.0f * (float) k, 888.0f, 100.0f, 26.0f }, true);
    if (auto* facade = lineupFacade())
    {
        // Channels may share a tone parameter. One watcher per id is enough, since it refreshes
        // all the tone readouts and ignores the value it is given.
        juce::StringArray seen;
        for (int channel = 0; channel < facade->channelCount(); ++channel)
            for (int k = 0; k < 6; ++k)
            {
                const auto id = facade->toneParameterId (channel, k);
                if (id.isEmpty() || seen.contains (id))
                    continue;
                seen.add (id);
                watchParameter (id.toRawUTF8(), [this] (float) { refreshToneReadouts(); });
            }
    }
    // The tone watchers send no first update of their own, so the readouts are filled once here.
    refreshToneReadouts();

    // 5: COMP, the threshold from 0 dB at the top to -48 dB at the bottom.
    auto* compReadout = addReadout ({ 289.0f, 888.0f, 84.0f, 26.0f }, true);
    // -12 dB stands at a quarter of the travel, and half the travel gives -24 dB.
    bindTravel (
        compColumn, "comp_threshold", [] (float v) { return v / -48.0f; }, [] (float t) { return t * -48.0f; },
        [compReadout] (float v) { compReadout->show (wholeText (v) + " dB"); });
    sayLeverAs (compColumn, "COMP", [this] { return wholeText (parameterValue ("comp_threshold")) + " dB"; });

    // 6: the trims.
    for (const auto& [id, readout] : { std::pair<const char*, tarnholt::Readout*> { "in_trim", inTrimReadout },
                                       { "out_trim", outTrimReadout } })
        if (auto* watch = watchParameter (id, [r = readout] (float v) { r->show (trimText (v)); }))
            watch->sendInitialUpdate();

    // 7: BLEND, held at the channel's locked blend while the channel locks it.
    const auto identity = [] (float v) { return v; };
    // bindTravel has already moved the column to the parameter's value when this runs. With the
    // blend locked at 0.3 and the parameter going to 0.8, the column is put back to 0.3 in the
    // same call, and the readout follows the locked value as well.
    bindTravel (blendColumn, "amp_blend_wet", identity, identity, [this] (float v) {
        const float a = lockedBlendOfChannel().value_or (v);
        const float t = juce::jlimit (0.0f, 1.0f, a);
        if (std::abs (t - blendColumn.value) >= 1.0e-6f)
        {
            blendColumn.value = t;
            blendColumn.repaint();
        }
        if (blendReadout != nullptr)
            blendReadout->show (percentText (a));
    });
    sayLeverAs (blendColumn, "BLEND", [this] { return percentText (parameterValue ("amp_blend_wet")); });
    blendColumn.onMenu = [this] (const juce::MouseEvent&) { showCrossoverMenu(); };

    // 8: the effects, as percent of their travel.
    struct Effect
    {
        face::ColumnFader& column;
        const char* id;
        const char* label;
        float scale;
        tarnholt::Readout* readout;
    };
    for (const auto& e : { Effect { octaveColumn, "octave", "OCTAVE", 1.0f, octaveReadout },
                           Effect { chorusColumn, "chorus", "CHORUS", 1.0f, chorusReadout },
                           Effect { reverbColumn, "reverb_mix", "REVERB", 100.0f, reverbReadout } })
    {
        // A scale of 100 turns a reverb mix of 35 into a travel of 0.35 and back; the other two
        // parameters are taken as travels already. The callbacks copy the scale because the effect
        // entry ends with the loop.
        const float h = e.scale;
        bindTravel (
            e.column, e.id, [h] (float v) { return v / h; }, [h] (float t) { return t * h; },
            [r = e.readout, h] (float v) { r->show (percentText (v / h)); });
        sayLeverAs (e.column, e.label, [this, id = juce::String (e.id), h] { return percentText (parameterValue (id) / h); });
    }
}

void UnderwaterEditor::bypassChanged (float v)
{
    // Set before the lever is moved, because leverToChannel reads it to choose the stop. The scene
    // gets its own copy.
    parked = v > 0.5f;
    if (windscreen != nullptr)
        windscreen->parked.store (parked);

    leverToChannel (channels != nullptr ? channels->currentChannel() : 0);
    channelLever.repaint();
}

// Stop 0 is the parked place, so channel 2 belongs at stop 3. A lever being dragged is left to the
// hand, and one already at its stop isn't set again.
void UnderwaterEditor::leverToChannel (int channel)
{
    const int target = parked ? 0 : channel + 1;
    if (! channelLever.dragging && target != channelLever.index)
        channelLever.setIndex (juce::jlimit (0, std::max (channelLever.count - 1, 0), target), true, false);
}

// The way back from leverToChannel: stop 0 switches the bypass on and leaves the engine's channel
// as it is, and stop 3 selects channel 2. A parked amp is woken before the channel is chosen, and
// the knobs are rebound last so that they follow the new channel.
void UnderwaterEditor::leverMoved (int index)
{
    if (bypassAttachment == nullptr)
        return;
    if (index == 0)
    {
        bypassAttachment->setValueAsCompleteGesture (1.0f);
        return;
    }
    if (parked)
        bypassAttachment->setValueAsCompleteGesture (0.0f);
    finishTapTempo();
    if (auto* engine = dynamic_cast<channels::Engine*> (processor.productEngine()))
        engine->selectChannel (index - 1);
    rebindChannelKnobs();
}

void UnderwaterEditor::wireLever()
{
    channelLever.onIndex = [this] (int index) { leverMoved (index); };
    channelLever.onRelease = [this] { rebindChannelKnobs(); };
}

// An empty text takes the tag away. Otherwise it is placed 16 above the middle of the switch's top
// edge, in the coordinates of the content.
void UnderwaterEditor::sayOverSwitch (const tarnholt::SlideSwitch& which, const char* text, bool entering)
{
    if (! entering)
    {
        nameTag.say ({}, {});
        return;
    }
    const auto box = content.getLocalArea (&which, which.getLocalBounds()).toFloat();
    nameTag.say ({ box.getX() + box.getWidth() / 2.0f, box.getY() - 16.0f }, text);
}

void UnderwaterEditor::wireSwitches()
{
    // 10, 11
    stringSwitch.onHover = [this] (bool entering) { sayOverSwitch (stringSwitch, stringSwitchHelp, entering); };
    styleSwitch.onHover = [this] (bool entering) { sayOverSwitch (styleSwitch, styleSwitchHelp, entering); };
    bindSwitch (stringSwitch, "davi_hpf");
    bindSwitch (styleSwitch, "davi_lpf");
    stringSwitch.onContext = [this] { showStringMenu(); };
    styleSwitch.onContext = [this] { showStyleMenu(); };
}

// A factory name wins; otherwise the label is made from the slot's stored description. Text that
// can't be parsed gives the label of a default state.
juce::String UnderwaterEditor::slotName (int slot) const
{
    auto* facade = lineupFacade();
    if (facade == nullptr)
        return {};
    const auto factory = facade->factoryCabName (slot);
    if (factory.isNotEmpty())
        return factory;
    return juce::String (cabir::cabLabel (parseCabDescription (facade->cabinetSlotText (slot)).value_or (cabir::State {})));
}

// A previewed slot is named first, even with the cabinet off. After that, OFF stays unless the
// cabinet is on.
juce::String UnderwaterEditor::cabinetName() const
{
    auto* facade = lineupFacade();
    juce::String text ("OFF");
    if (cabinetPreviewSlot >= 0)
    {
        text = slotName (cabinetPreviewSlot);
    }
    else if (facade != nullptr && facade->isCabOn())
    {
        const int slot = facade->cabinetSlot();
        // While a channel's cabinet is being rendered the state still names the one before:
        // the screen names the one on its way.
        const auto onItsWay = parseCabDescription (facade->drawnCabOnItsWay());
        const auto inUse = onItsWay.has_value() ? onItsWay : cabStateOf (processor.cabChoice());
        const auto ofSlot = parseCabDescription (facade->cabinetSlotText (slot));
        // The slot's name is used only while the cabinet in use equals what the slot holds. A
        // cabinet changed since then shows its own label instead.
        if (inUse.has_value() && ofSlot.has_value() && *inUse == *ofSlot)
            text = slotName (slot);
        else
            text = juce::String (cabir::cabLabel (inUse.value_or (cabir::State {})));
    }
    return cabinetScreenText (text);
}

void UnderwaterEditor::wireCabinetScreen()
{
    cabinetScreen.nameSource = [this] { return cabinetName(); };
    cabinetScreen.stepGetter = [this] {
        auto* facade = lineupFacade();
        return facade != nullptr ? facade->cabinetSlot() : -1;
    };
    cabinetScreen.onStep = [this] (int slot) {
        // A step only previews: the name changes and the sound is requested, but the stored slot
        // stays. A slot whose text can't be parsed is named without a new sound.
        cabinetPreviewSlot = slot;
        if (auto* facade = lineupFacade())
            if (const auto state = parseCabDescription (facade->cabinetSlotText (slot)))
                processor.requestCabSynth (*state, true);
    };
    cabinetScreen.onCommit = [this] (int slot) {
        // Stores the slot only after a preview, and switches the cabinet on if it was off. The
        // preview ends either way, so the screen goes back to naming the cabinet in use.
        if (cabinetPreviewSlot >= 0)
            if (auto* facade = lineupFacade())
            {
                facade->setCabinetSlot (slot);
                if (! facade->isCabOn())
                    facade->setParameterValue ("cab_on", 1.0f);
            }
        cabinetPreviewSlot = -1;
    };
    // A right click on the strip's slider opens the cabinet chooser, as one beside it does; the
    // slider's value stays.
    cabinetScreen.slider.onMenu = [this] (const juce::MouseEvent& e) { openCabinetMenu (e); };
}

void UnderwaterEditor::wireFeeds()
{
    if (windscreen == nullptr)
        return;
    // The GL thread calls these: they reach only the processor's atomics, never the editor.
    windscreen->heardSource = [&p = processor] { return hearInput (p); };
    windscreen->listeningSource = [&p = processor] { return p.litByGuitar != nullptr && p.litByGuitar->load(); };
    windscreen->tempoSource = [&p = processor] { return (double) p.hostTempo.load(); };
}

void UnderwaterEditor::showStringMenu()
{
    // Built afresh for each click and moved away whole. The widget passed to show both places the
    // menu and decides whether a late pick still runs.
    davi::Menu menu;
    davi::addHpf (menu, menu.popup, processor.parameters);
    davi::show (std::move (menu), &stringSwitch);
}

void UnderwaterEditor::showStyleMenu()
{
    davi::Menu menu;
    davi::addLpf (menu, menu.popup, processor.parameters);
    davi::show (std::move (menu), &styleSwitch);
}

void UnderwaterEditor::showCrossoverMenu()
{
    davi::Menu menu;
    davi::addCrossover (menu, menu.popup, processor.parameters);
    davi::show (std::move (menu), &blendColumn);
}
} // namespace vantrellamp::underwater
