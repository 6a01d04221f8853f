/*
 * Brings the console's view up to date when the channel changes, turns digit keys into lever
 * moves, fills the tone readouts and adds the scene's choices to the window menu. Channel state is
 * read from the lineup and written to the widgets, and the scene gets its gear, landscape and
 * frame rate through windscreen, which may be absent. The menu's choices are also saved as
 * settings, so they are kept even when no scene is there to take them.
 */
#include "underwater/UnderwaterEditor.h"

#include "channels/ChannelEngine.h"
#include "processor/AmpProcessor.h"
#include "processor/Preferences.h"
#include "processor/SettingsStore.h"
#include "underwater/CabinTexts.h"
#include "underwater/ToneLevel.h"
#include "underwater/UnderwaterFace.h"

#include <algorithm>
#include <cmath>

// What the console asks of the editor while it runs: the channel shown, digit keys, the places of
// the tone keys' readouts and the window menu. Message thread only.
namespace vantrellamp::underwater
{
namespace
{
constexpr float lockedAlpha = 0.35f;
constexpr float emptyToneAlpha = 0.35f;
} // namespace

// The lock is read from the channel passed in but the locked blend from the engine's current
// channel, so the engine must have switched before this is called.
void UnderwaterEditor::channelShown (int channel)
{
    leverToChannel (channel);
    channelLever.repaint();
    // Runs the screen's timer step at once instead of waiting for its next tick.
    cabinetScreen.timerCallback();

    // The one value here another thread reads: the GL thread picks up the gear each frame.
    if (windscreen != nullptr)
    {
        const auto* drive = windscreen->getDrive();
        // At least 1, which keeps the clamp's bounds in order. With five gears channel 0 takes
        // gear 1 and channel 7 takes gear 5.
        const int gears = std::max (drive != nullptr ? drive->gearCount() : 1, 1);
        windscreen->gear.exchange (std::clamp (channel + 1, 1, gears));
    }

    auto* facade = lineupFacade();
    const bool locked = facade != nullptr && facade->channelCount() > 0
                        && facade->getLineup().channels[(size_t) facade->clampChannel (channel)].blendLocked;
    // Replaces the parameter's general default, set when the column was bound, with this channel's
    // own.
    if (facade != nullptr && facade->channelCount() > 0)
        blendColumn.defaultValue = juce::jlimit (0.0f, 1.0f, facade->channelDefault (facade->clampChannel (channel), "amp_blend_wet"));

    const float v = lockedBlendOfChannel().value_or (parameterValue ("amp_blend_wet"));
    const float shown = juce::jlimit (0.0f, 1.0f, v);
    if (std::abs (shown - blendColumn.value) >= 1.0e-6f)
    {
        blendColumn.value = shown;
        blendColumn.repaint();
    }
    if (blendReadout != nullptr)
        blendReadout->show (percentText (v));

    // A locked blend is dimmed and lets clicks through, so a drag can't work against the held
    // value.
    blendColumn.setEnabled (! locked);
    blendColumn.setInterceptsMouseClicks (! locked, false);
    blendColumn.setAlpha (locked ? lockedAlpha : 1.0f);
    if (blendReadout != nullptr)
        blendReadout->setAlpha (locked ? lockedAlpha : 1.0f);

    picture->repaint();
}

// With four channels the keys 1 to 4 are taken and 5 is left for others. The digit is the lever's
// stop unchanged, because stop 0 is the parked place, which no digit reaches.
bool UnderwaterEditor::takeKey (const juce::KeyPress& key)
{
    const int n = channels != nullptr ? channels->channelCount() : 0;
    const int k = key.getKeyCode();
    if (k < '1' || k >= '1' + n)
        return false;
    // A held lever keeps its place; the key is still taken, so nothing else acts on it.
    if (! channelLever.dragging)
        channelLever.setIndex (k - '0', true, true);
    return true;
}

void UnderwaterEditor::refreshToneReadouts()
{
    auto* facade = lineupFacade();
    const auto tones = facade != nullptr ? facade->toneControls (facade->currentChannel()) : std::vector<Tone> {};

    for (const auto& place : tonePlaces)
    {
        if (place.readout == nullptr)
            continue;
        auto& readout = *place.readout;
        // A place without a parameter isn't hidden: it stays dimmed and shows zero.
        if (place.parameterId.isEmpty())
        {
            readout.setAlpha (emptyToneAlpha);
            readout.show (trimText (0.0f));
            continue;
        }
        readout.setAlpha (1.0f);
        const float x = parameterValue (place.parameterId);
        // The control number is an index into the current channel's tones. Outside that list the
        // parameter's own value is shown instead of a level worked out from the tone.
        const bool listed = place.control >= 0 && place.control < (int) tones.size();
        const double level = listed ? toneLevelDb (tones[(size_t) place.control], (double) x) : (double) x;
        readout.show (trimText ((float) level));
    }
}

void UnderwaterEditor::addWindowSections (juce::PopupMenu& menu)
{
    Console::addWindowSections (menu);

    // The cast is unchecked, so these actions may only be run with an UnderwaterEditor.
    const auto ours = [] (Console& c) -> UnderwaterEditor& { return static_cast<UnderwaterEditor&> (c); };
    // Without a scene, -1 and 0 match no item, so no landscape or frame rate is ticked.
    const int mode = windscreen != nullptr ? windscreen->mode : -1;
    const int cap = windscreen != nullptr ? windscreen->fpsCap : 0;
    const bool glFailed = windscreen != nullptr && windscreen->glFailed.load();

    menu.addSectionHeader ("LANDSCAPE");
    // The first landscape can't be picked once GL has failed; the others stay open. The rates
    // below are closed while landscape 2 is in use.
    for (int i = 0; i < (int) landscapeNames.size(); ++i)
        addChoice (menu, landscapeNames[(size_t) i], mode == i, [i, ours] (Console& c) { ours (c).chooseLandscape (i); },
                   i != 0 || ! glFailed);
    for (const int rate : { 60, 30 })
        addChoice (menu, juce::String (rate) + " frames a second", cap == rate,
                   [rate, ours] (Console& c) { ours (c).chooseFrameRate (rate); }, mode != 2);

    // Read when the menu is built, so a pick sets the opposite of what the tick showed.
    const bool lit = litByGuitarPreference (processor.getProduct()).load();
    addChoice (menu, "Lit by the bass", lit, [lit, ours] (Console& c) { ours (c).setLitByTheBass (! lit); });
}

void UnderwaterEditor::chooseLandscape (int mode)
{
    // The mode indexes the saved values here and the names in the menu, so both lists must keep
    // the same order.
    if (mode < 0 || mode >= (int) landscapeValues.size())
        return;
    (void) tollvane::appkit::SettingsStore::forProduct (processor.getProduct())
        .set (landscapeKey, juce::String (landscapeValues[(size_t) mode]));
    if (windscreen != nullptr)
        windscreen->setLandscape (mode);
}

void UnderwaterEditor::chooseFrameRate (int framesPerSecond)
{
    (void) tollvane::appkit::SettingsStore::forProduct (processor.getProduct()).set (landscapeFpsKey, framesPerSecond);
    // The scene runs at 30 or 60 only: 45 becomes 30 and 120 becomes 60, while the setting keeps
    // the number as given.
    if (windscreen != nullptr)
        windscreen->fpsCap = framesPerSecond < 60 ? 30 : 60;
}

void UnderwaterEditor::setLitByTheBass (bool lit)
{
    // The scene reads the cached preference while it runs: it changes first, so the scene sees
    // the change at once, whatever the file write does.
    litByGuitarPreference (processor.getProduct()).store (lit);
    (void) tollvane::appkit::SettingsStore::forProduct (processor.getProduct()).set (viewLitByGuitarKey, lit);
}
} // namespace vantrellamp::underwater
