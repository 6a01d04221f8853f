// The console's popup menus: input, output and limiter, gate, tuner, drive, reverb, delay and
// settings, with the demo loops of a machine that has them. Every menu is built by one
// function and shown by another; all are shown asynchronously and find the console again
// through a weak reference. Message thread only, but for the demo loop's swap under the spin
// lock the audio thread tries, and the input pick, which the audio thread reads.

#include "console/Console.h"

#include "face/MenuPlace.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/Preferences.h"
#include "processor/SettingsStore.h"
#include "standalonekit/DemoLoops.h"
#include "standalonekit/MidiSheetMaker.h"
#include "standalonekit/Picker.h"
#include "standalonekit/StandaloneAccess.h"

#include <thread>

namespace vantrellamp::face
{
namespace
{
// The order is the value kept in processor.inputChoice: 0 is Left, 1 is Right, 2 is L+R.
// Reordering the names would change what a stored pick means.
const juce::StringArray inputPickNames { "Left", "Right", "L+R" };
// Indexed by driveSteps taken as 0 or 1.
const juce::StringArray driveTurnNames { "Smoothly", "In steps" };
const juce::StringArray tunerDisplayNames { "Needle", "Strobe", "Poly", "Auto" };

bool runsStandalone (const AmpProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

using standaloneInputs::Picker;

// Answers null unless the program runs standalone and a picker with at least one input exists. The
// callers ask anew each time rather than keep the pointer, and null sends them to the plug-in's
// left and right picks.
const Picker* pickerWithInputs (const AmpProcessor& processor)
{
    auto* picker = Picker::instance;
    return runsStandalone (processor) && picker != nullptr && picker->numInputs > 0 ? picker : nullptr;
}

// The iterator does not go into submenus, so a submenu counts as one item. Section headers are
// counted too, only separators are not.
int itemCount (const juce::PopupMenu& menu)
{
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            ++n;
    return n;
}

// Sets a flag while it lives and clears it after, so a spin lock is always given back.
class SpinLock
{
public:
    explicit SpinLock (std::atomic<int>& l) : lock (l)
    {
        // exchange returns the old value, so reading 0 means the lock was free and is now ours.
        // The acquire here pairs with the release in the destructor, which makes the writes of the
        // last holder visible to the next one. The wait yields, as it suits the message thread;
        // the audio thread must not wait this way.
        while (lock.exchange (1, std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }
    ~SpinLock() { lock.store (0, std::memory_order_release); }

private:
    std::atomic<int>& lock;
    JUCE_DECLARE_NON_COPYABLE (SpinLock)
};
} // namespace

// Adds an item that carries its own action, so menus built from it need no result callback and no
// table of ids. The action gets the console as an argument, and is dropped if the console has been
// deleted while the menu was open.
void Console::addChoice (juce::PopupMenu& menu, const juce::String& text, bool ticked, std::function<void (Console&)> action,
                         bool enabled)
{
    juce::PopupMenu::Item item (text);
    // An id must not be 0, since that is the result of a dismissed menu. With one header in the
    // menu the first choice gets 2. Ids start again in each submenu, which does no harm as the
    // action and not the id decides what happens.
    item.itemID = itemCount (menu) + 1;
    item.isTicked = ticked;
    item.isEnabled = enabled;
    item.action = [weak = juce::WeakReference<Console> (this), action = std::move (action)] {
        if (auto* console = weak.get())
            if (action)
                action (*console);
    };
    menu.addItem (std::move (item));
}

// The menu outlives this call, so the result goes through a weak reference. Because the check
// comes before result is run, callers may hand in a lambda that holds a bare this. A dismissed
// menu still calls result, with 0, and an empty result is skipped.
void Console::showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> result)
{
    menu.showMenuAsync (options, [weak = juce::WeakReference<Console> (this), result = std::move (result)] (int r) {
        if (weak.get() != nullptr && result)
            result (r);
    });
}

//==============================================================================
juce::String Console::inputLineText() const
{
    if (const auto* picker = pickerWithInputs (processor))
    {
        // The picker counts inputs from 0 and the text from 1: first 0 and second 1 read "IN 1 +
        // IN 2" in mode 1, "IN 1, IN 2" in mode 2, and "IN 1" in other modes.
        const auto& c = picker->applied;
        const auto first = "IN " + juce::String (c.first + 1), second = "IN " + juce::String (c.second + 1);
        if (c.mode == 1)
            return first + " + " + second;
        if (c.mode == 2)
            return first + ", " + second;
        return first;
    }
    // A bass chain pays no heed to stereo_mode here, so its left and right pick stays in force
    // whatever that parameter says. addInputLines makes the same exception, and the two must
    // agree.
    const bool bass = processor.getProduct().isBassChain();
    if (processor.getTotalNumInputChannels() < 2 || (! bass && juce::roundToInt (realValue ("stereo_mode")) == 1))
        return "both, in Stereo";
    // The pick is clamped before it indexes the names, so a value outside 0 to 2 still gives a
    // text.
    return inputPickNames[juce::jlimit (0, 2, processor.inputChoice.load())];
}

// Fills the menu with the standalone picker's inputs, or with the three plug-in picks, and tells
// whether there is something to choose. Callers use the answer to leave the menu or submenu out.
// withHeader is false where the submenu's own title already shows the current input.
bool Console::addInputLines (juce::PopupMenu& menu, bool withHeader)
{
    if (pickerWithInputs (processor) != nullptr)
    {
        if (withHeader)
            menu.addSectionHeader ("IN  " + inputLineText());
        Picker::addTo (menu);
        // Asked again after addTo, so the answer holds for the picker as it is now and not as it
        // was before the call.
        return pickerWithInputs (processor) != nullptr;
    }
    if (processor.getTotalNumInputChannels() < 2)
        return false;

    // In stereo mode 1 both inputs are in use, so the three picks are shown but greyed, and the
    // tick is left off as none of them applies.
    const bool enabled = processor.getProduct().isBassChain() || juce::roundToInt (realValue ("stereo_mode")) != 1;
    if (withHeader)
        menu.addSectionHeader ("IN  " + inputLineText());
    const int pick = processor.inputChoice.load();
    for (int i = 0; i < 3; ++i)
    {
        const auto text = i == 2 ? inputPickNames[i] + ", combs a DI with a mic" : inputPickNames[i];
        addChoice (menu, text, enabled && pick == i, [i] (Console& c) {
            // exchange sets the new pick and returns the old one in one step, so picking the
            // ticked line again reports no change.
            if (c.processor.inputChoice.exchange (i) != i)
            {
                // The pick is no parameter, so the host would not notice it by itself. It is told
                // that other state has changed, and can then treat its project as modified.
                c.processor.noteStateChanged();
                c.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
            }
        }, enabled);
    }
    return true;
}

// With no input to choose, as in a plug-in with one input channel, the settings menu opens
// instead, so the click is not left without an answer.
void Console::showInputMenu()
{
    finishTapTempo();
    juce::PopupMenu menu;
    if (addInputLines (menu, true))
        showMenu (menu, juce::PopupMenu::Options().withMousePosition());
    else
        showSettingsMenu();
}

//==============================================================================
juce::PopupMenu Console::outputMenu()
{
    juce::PopupMenu menu;
    const bool on = realValue ("limiter_on") > 0.5f;
    const float ceiling = realValue ("limiter_ceiling");
    menu.addSectionHeader ("LIMITER");
    // The lambda keeps the state the menu was built with. If the limiter was on then, the pick
    // writes 0, even if automation has switched it off while the menu was open.
    addChoice (menu, "On", on, [on] (Console& c) { c.setParameterValue ("limiter_on", on ? 0.0f : 1.0f); });
    menu.addSectionHeader ("CEILING");
    // The tick allows 0.05 dB to either side, because the parameter's float seldom equals the
    // constant exactly. The closest two values are 0.2 apart, so two ticks cannot appear; a
    // ceiling of -0.7 ticks none. With the limiter off the values are greyed.
    for (const float value : { -0.1f, -0.3f, -0.5f, -1.0f, -2.0f, -3.0f })
        addChoice (menu, juce::String (value, 1) + " dB", std::abs (ceiling - value) < 0.05f,
                   [value] (Console& c) { c.setParameterValue ("limiter_ceiling", value); }, on);
    return menu;
}

void Console::showOutputMenu()
{
    finishTapTempo();
    showMenu (outputMenu(), juce::PopupMenu::Options().withMousePosition());
}

// The submenus are filled before they are added, since addSubMenu takes the menu as it stands at
// that moment. Threshold, closing and muting point are greyed while the gate is off, but Learn
// stays open to use.
juce::PopupMenu Console::gateMenu()
{
    juce::PopupMenu menu;
    const bool on = realValue ("gate_on") > 0.5f;
    const int threshold = juce::roundToInt (realValue ("gate_threshold"));
    const int decay = juce::roundToInt (realValue ("gate_decay"));
    const int position = juce::roundToInt (realValue ("gate_pos"));
    menu.addSectionHeader ("GATE");
    addChoice (menu, "Learn", gateLearner.running, [] (Console& c) { c.startGateLearning(); });
    addChoice (menu, "On", on, [on] (Console& c) { c.setParameterValue ("gate_on", on ? 0.0f : 1.0f); });

    juce::PopupMenu thresholds, closes, mutes;
    // The steps are 5 dB apart and the tick reaches 2 dB to either side, so each whole threshold
    // from -82 to -8 ticks one line. At -57 it is -55, 2 away, while -60 is 3 away.
    for (int v = -80; v <= -10; v += 5)
        addChoice (thresholds, juce::String (v) + " dB", std::abs (v - threshold) < 3,
                   [v] (Console& c) { c.setParameterValue ("gate_threshold", (float) v); });
    for (int i = 0; i < gateDecayNames.size(); ++i)
        addChoice (closes, gateDecayNames[i], i == decay, [i] (Console& c) { c.setParameterValue ("gate_decay", (float) i); });
    for (int j = 0; j < gatePosNames.size(); ++j)
        addChoice (mutes, gatePosNames[j], j == position, [j] (Console& c) { c.setParameterValue ("gate_pos", (float) j); });
    menu.addSubMenu ("Threshold  " + juce::String (threshold) + " dB", thresholds, on);
    // The title clamps the index, as a parameter out of step with the list must not read past its
    // names.
    menu.addSubMenu ("Closes  " + gateDecayNames[juce::jlimit (0, gateDecayNames.size() - 1, decay)], closes, on);
    menu.addSubMenu ("Mutes at  " + gatePosNames[juce::jlimit (0, gatePosNames.size() - 1, position)], mutes, on);
    return menu;
}

void Console::showGateMenu()
{
    finishTapTempo();
    showMenu (gateMenu(), juce::PopupMenu::Options().withMousePosition());
}

// On and mute are parameters and go through setParameterValue. Reference and display are
// preferences of the product: their actions write the value in memory and then the settings store,
// so that it is there at the next start. Both writes are needed.
juce::PopupMenu Console::tunerMenu()
{
    juce::PopupMenu menu;
    const auto& product = processor.getProduct();
    const bool on = realValue ("tuner_on") > 0.5f;
    const bool mute = realValue ("tuner_mute") > 0.5f;
    const int reference = TunerPrefs::referenceHz (product);
    const int display = TunerPrefs::displayRef (product);
    menu.addSectionHeader ("TUNER");
    addChoice (menu, "On", on, [on] (Console& c) { c.setParameterValue ("tuner_on", on ? 0.0f : 1.0f); });
    addChoice (menu, "Mute the amp", mute, [mute] (Console& c) { c.setParameterValue ("tuner_mute", mute ? 0.0f : 1.0f); }, on);

    juce::PopupMenu references, displays;
    for (const int hz : { 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 })
        addChoice (references, juce::String (hz) + " Hz", hz == reference, [hz] (Console& c) {
            const auto& p = c.processor.getProduct();
            // The snapped value, not the one on the line, goes to both places, so memory and store
            // cannot differ.
            const int snapped = nearestReferenceHz (hz);
            TunerPrefs::referenceHzRef (p) = snapped;
            tollvane::appkit::SettingsStore::forProduct (p).set ("tuner_reference_hz", snapped);
        });
    for (int d = 0; d < 2; ++d)
        addChoice (displays, tunerDisplayNames[d], d == display, [d] (Console& c) {
            const auto& p = c.processor.getProduct();
            TunerPrefs::displayRef (p) = d;
            tollvane::appkit::SettingsStore::forProduct (p).set ("tuner_display", d);
        });
    menu.addSubMenu ("Reference  A = " + juce::String (reference) + " Hz", references);
    menu.addSubMenu ("Display  " + tunerDisplayNames[juce::jlimit (0, 3, display)], displays);
    return menu;
}

void Console::showTunerMenu()
{
    finishTapTempo();
    showMenu (tunerMenu(), juce::PopupMenu::Options().withMousePosition());
}

//==============================================================================
void Console::setDriveSteps (bool steps)
{
    driveSteps = steps;
    tollvane::appkit::SettingsStore::forProduct (processor.getProduct()).set ("drive_steps", steps);
    // One undo step for the smoothing that goes with the new setting.
    finishTapTempo();
    auto step = processor.workspace.beginLabelledEdit ({});
    syncPreampSmoothing();
    step.close();
    driveKnob.refresh();
}

juce::PopupMenu Console::driveMenu()
{
    juce::PopupMenu menu;
    // Like addChoice, but with ids given by the caller: 1 and 2 for the turns and 3 for saving.
    // Counted ids would be 2, 3 and 4 because of the header. The action is not tested for being
    // empty, so each entry must bring one. The lambda holds menu by reference and is for use
    // inside this function only.
    const auto item = [this, &menu] (const juce::String& text, int id, bool ticked, std::function<void (Console&)> action) {
        juce::PopupMenu::Item entry (text);
        entry.itemID = id;
        entry.isTicked = ticked;
        entry.action = [weak = juce::WeakReference<Console> (this), action = std::move (action)] {
            if (auto* console = weak.get())
                action (*console);
        };
        menu.addItem (std::move (entry));
    };
    menu.addSectionHeader ("DRIVE TURNS");
    // Comparing two bools ticks exactly one line: with driveSteps false, i = 0 gives false ==
    // false and is ticked.
    for (int i = 0; i < 2; ++i)
        item (driveTurnNames[i], i + 1, (i == 1) == driveSteps, [i] (Console& c) { c.setDriveSteps (i == 1); });
    menu.addSeparator();
    item (driveSteps ? "Save the current sound as .nam..." : "Save the nearest capture as .nam...", 3, false,
          [] (Console& c) { c.saveCapture(); });
    return menu;
}

void Console::showDriveMenu()
{
    finishTapTempo();
    showMenu (driveMenu(), juce::PopupMenu::Options().withMousePosition());
}


//==============================================================================
juce::PopupMenu Console::reverbMenu()
{
    juce::PopupMenu menu;
    const int type = juce::roundToInt (realValue ("reverb_type"));
    for (int i = 0; i < reverbTypeNames.size(); ++i)
        menu.addItem (i + 1, reverbTypeNames[i], true, i == type);
    if (auto* place = processor.parameters.getParameter ("reverb_place"))
    {
        menu.addSeparator();
        menu.addSectionHeader ("PLACE");
        menu.addItem (9001, "PRE, before the cabinet", true, place->getValue() <= 0.5f);
        menu.addItem (9002, "POST, after the cabinet", true, place->getValue() > 0.5f);
    }
    return menu;
}

void Console::reverbChosen (int result)
{
    if (result <= 0)
        return;
    if (result == 9001 || result == 9002)
    {
        if (auto* place = processor.parameters.getParameter ("reverb_place"))
        {
            // The gesture calls frame the change so that the host can record it as one touch of
            // the parameter. setValueNotifyingHost takes the normalised value, so PRE is 0 and
            // POST is 1, matching the split at 0.5 in reverbMenu.
            place->beginChangeGesture();
            place->setValueNotifyingHost (result == 9001 ? 0.0f : 1.0f);
            place->endChangeGesture();
        }
        return;
    }
    if (reverbTypeWatch != nullptr)
        reverbTypeWatch->setValueAsCompleteGesture ((float) (result - 1));
}

void Console::showReverbMenu()
{
    showMenu (reverbMenu(), menuAtWidget (reverbLegend),
              [this] (int r) { reverbChosen (r); });
}

void Console::addDelayDivisions (juce::PopupMenu& menu)
{
    const int division = juce::roundToInt (realValue ("delay_div"));
    for (int i = 0; i < noteDivisionNames.size(); ++i)
        menu.addItem (i + 1, noteDivisionNames[i], true, i == division);
    if (runsStandalone (processor))
        return;
    menu.addSeparator();
    const float tempo = processor.hostTempo.load (std::memory_order_relaxed);
    // A line to read, not to choose: it is disabled, and its id of -1 would fail the range test in
    // delayChosen as well. A tempo of 0 means that the host has given none.
    menu.addItem (-1, tempo > 0.0f ? "HOST  " + juce::String (tempo, 1) + " BPM" : juce::String ("HOST  (no tempo)"), false, false);
}

juce::PopupMenu Console::delayMenu()
{
    juce::PopupMenu menu;
    addDelayDivisions (menu);
    return menu;
}

void Console::delayChosen (int result)
{
    // The range is that of the ids 1 to 13, for division indices 0 to 12, the same limits
    // syncDelayReadout clamps to. It also drops 0 from a dismissed menu.
    if (result >= 1 && result <= 13 && delayDivWatch != nullptr)
        delayDivWatch->setValueAsCompleteGesture ((float) (result - 1));
}

void Console::showDelayMenu()
{
    showMenu (delayMenu(), menuAtWidget (divisionLegend),
              [this] (int r) { delayChosen (r); });
}

//==============================================================================
void Console::addWindowSections (juce::PopupMenu& menu)
{
    if (! runsStandalone (processor))
        return;
    menu.addSectionHeader ("WINDOW");
    // Unlike the On switches, this one reads the state when picked, so it turns round whatever the
    // window is then.
    addChoice (menu, "Full screen", fullScreen, [] (Console& c) { c.setFullScreen (! c.fullScreen); });
}

juce::PopupMenu Console::settingsMenu()
{
    juce::PopupMenu menu;
    // 1
    addWindowSections (menu);

    // 2
    menu.addSectionHeader ("INPUT");
    {
        juce::PopupMenu inputs;
        // The submenu is filled first, and is added only if it got lines; otherwise the INPUT
        // section goes straight on to the drive turns.
        if (addInputLines (inputs, false))
            menu.addSubMenu ("IN  " + inputLineText(), inputs, true);
    }

    // 3
    {
        juce::PopupMenu turns;
        for (int i = 0; i < 2; ++i)
            addChoice (turns, driveTurnNames[i], (i == 1) == driveSteps, [i] (Console& c) { c.setDriveSteps (i == 1); });
        menu.addSubMenu ("DRIVE turns  " + driveTurnNames[driveSteps ? 1 : 0], turns);
    }

    // 4
    menu.addSectionHeader ("OUTPUT");
    const int stereo = juce::roundToInt (realValue ("stereo_mode"));
    for (int j = 0; j < stereoModeNames.size(); ++j)
        addChoice (menu, stereoModeNames[j], j == stereo, [j] (Console& c) { c.setParameterValue ("stereo_mode", (float) j); });

    // 5
    menu.addSectionHeader ("GATE");
    addChoice (menu, "Learn", gateLearner.running, [] (Console& c) { c.startGateLearning(); });
    const bool gateOn = realValue ("gate_on") > 0.5f;
    addChoice (menu, "On", gateOn, [gateOn] (Console& c) { c.setParameterValue ("gate_on", gateOn ? 0.0f : 1.0f); });

    // 6
    if (standaloneProgram() != nullptr)
    {
        menu.addSeparator();
        addChoice (menu, "MIDI...", false, [] (Console& c) {
            // A null sheet shows nothing; otherwise showSheet takes over the ownership.
            if (auto sheetContent = makeMidiSheet (c.processor.getProduct().code, c.midiText))
                c.showSheet (std::move (sheetContent));
        });
    }

    // 7
    const auto& loops = demoLoops (processor.getProduct().isBassChain());
    if (anyDemoLoopPresent (loops))
    {
        menu.addSectionHeader ("DEMO");
        addChoice (menu, "Play", processor.demoLoop.enabled.load(), [] (Console& c) { c.playDemo(); });
        // A selected below 0 means that no loop has been picked yet. The first is ticked then,
        // which is the one playDemo would load.
        const int selected = std::max (0, processor.demoLoop.selected);
        for (int j = 0; j < loops.titles.size(); ++j)
            addChoice (menu, loops.titles[j], j == selected, [j] (Console& c) { c.pickDemoLoop (j); });
    }
    return menu;
}

void Console::showSettingsMenu()
{
    finishTapTempo();
    showMenu (settingsMenu(), juce::PopupMenu::Options().withMousePosition());
}

//==============================================================================
bool Console::loadDemoLoop (int index)
{
    const auto file = demoLoopFile (demoLoops (processor.getProduct().isBassChain()), index);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&samples, 0, samples.getNumSamples(), 0, true, true))
        return false;
    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : processor.getSampleRate();

    auto& feed = processor.demoLoop;
    {
        const SpinLock hold (feed.lock);
        std::swap (feed.samples, samples);
        feed.loopRate = rate;
        // The old position belongs to the old samples and could lie beyond the end of a shorter
        // loop, so it is reset under the same lock.
        feed.position = 0.0;
    }
    return true; // the previous loop's samples go here, outside the lock
}

// Switches the demo on or off. Stopping rewinds, so the next start begins at the top of the loop.
// The first start with nothing picked chooses and loads loop 0.
void Console::playDemo()
{
    auto& feed = processor.demoLoop;
    if (feed.enabled.load())
    {
        {
            const SpinLock hold (feed.lock);
            feed.position = 0.0;
        }
        feed.enabled.store (false);
        return;
    }
    if (feed.selected < 0)
    {
        feed.selected = 0;
        loadDemoLoop (0);
    }
    feed.enabled.store (true);
}

void Console::pickDemoLoop (int index)
{
    const auto& loops = demoLoops (processor.getProduct().isBassChain());
    auto& feed = processor.demoLoop;
    // Clamped to the list: index 7 of three titles becomes 2. The outer max keeps 0 when the list
    // is empty and the inner min gives -1.
    feed.selected = std::max (0, std::min (index, loops.titles.size() - 1));
    if (! loadDemoLoop (feed.selected))
    {
        // loadDemoLoop rewinds only when it succeeds, so after a failure the samples still in
        // place are rewound here.
        const SpinLock hold (feed.lock);
        feed.position = 0.0;
    }
    feed.enabled.store (true);
}
} // namespace vantrellamp::face
