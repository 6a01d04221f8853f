// The console's timers, MIDI, keyboard commands, full screen and the dispatch of clicks on the
// panel. Message thread only.

#include "console/Console.h"

#include "appkit/UpdateReplies.h"
#include "face/MidiControls.h"
#include "platform/WorkingSet.h"
#include "processor/AmpProcessor.h"
#include "standalonekit/StandaloneAccess.h"

#include <cmath>

namespace vantrellamp::face
{
namespace
{
// Full screen and the memory readout depend on this, because inside a plugin host the window and
// the process belong to the host.
bool runsStandalone (const AmpProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// Writes a normalised value through the host, skipping an id the processor lacks and a value
// the parameter holds already.
void writeNormalised (AmpProcessor& processor, const juce::String& id, float value)
{
    if (auto* parameter = processor.parameters.getParameter (id))
    {
        value = juce::jlimit (0.0f, 1.0f, value);
        // The comparison comes after the clamp, so an out-of-range value at an end already reached
        // sends nothing to the host.
        if (! juce::approximatelyEqual (parameter->getValue(), value))
            parameter->setValueNotifyingHost (value);
    }
}

// A tone control's MIDI value: 64 is the knob's middle, each half spread over its own range.
float toneValue (int v)
{
    // The halves have 64 and 63 steps, so each gets its own divisor: 32 gives 0.25, 64 gives
    // exactly 0.5 and 127 gives 1.0. A single division by 127 would put 64 slightly above the
    // middle.
    const float n = v > 64 ? 0.5f + (float) (v - 64) * 0.5f / 63.0f : (float) v * 0.5f / 64.0f;
    return juce::jlimit (0.0f, 1.0f, n);
}

// The key's code in capitals: Latin and Cyrillic letters whatever the locale says.
juce::juce_wchar upperKey (int code)
{
    if (code >= 'a' && code <= 'z')
        return (juce::juce_wchar) (code - 'a' + 'A');
    // The basic Cyrillic small letters sit 0x20 above their capitals, so 0x0444 becomes 0x0424.
    if (code >= 0x0430 && code <= 0x044F)
        return (juce::juce_wchar) (code - 0x20);
    // This second block, which holds letters such as 0x0451, lies 0x50 above its capitals, so that
    // one becomes 0x0401.
    if (code >= 0x0450 && code <= 0x045F)
        return (juce::juce_wchar) (code - 0x50);
    return (juce::juce_wchar) code;
}

// Walks the whole component tree below root and matches buttons by their exact text, so a button
// with a different caption stays as it is.
void forEachOptionsButton (juce::Component& root, bool visible)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Options")
            button->setVisible (visible);
        forEachOptionsButton (*child, visible);
    }
}
} // namespace

//==============================================================================
juce::String Console::memoryText (double mib)
{
    // The switch to GB comes at 1000, before a full 1024, which keeps the number short: 1000 reads
    // "1.0 GB" and 1536 reads "1.5 GB".
    if (mib < 1000.0)
        return juce::String (juce::roundToInt (mib)) + " MB";
    return juce::String (mib / 1024.0, 1) + " GB";
}

// Both limits are exclusive, so a load of exactly 50 keeps the resting colour and exactly 80 the
// middle one. A transparent version colour means the panel sets none, and the ink colours stand in
// for it.
juce::Colour Console::cpuColourFor (float load) const
{
    const auto version = places.versionColour;
    if (load > 80.0f)
        return ink.state;
    if (load > 50.0f)
        return version.isTransparent() ? ink.values : version.interpolatedWith (ink.state, 0.5f);
    return version.isTransparent() ? ink.words.withAlpha (std::max (ink.leastAlpha, 0.85f)) : version;
}

// Refreshes the small readouts by polling. The marks and the CPU colour are compared with what was
// last shown, so an unchanged state causes no repaint from here.
void Console::readoutTick()
{
    // 1: the update mark, from the latest version the update check stored
    juce::String latest;
    // Both the function and the settings it returns may be absent; latest then stays empty and no
    // update mark is shown.
    if (const auto& settingsFile = processor.updateChecker.config.settingsFile)
        if (auto* settings = settingsFile())
            latest = settings->getValue (processor.updateChecker.config.keyLastSeenLatest);
    const bool update = latest.isNotEmpty()
                        && tollvane::appkit::isNewerVersion (juce::String (processor.getProduct().version).toStdString(), latest.toStdString());
    if (update != updateShown)
    {
        updateShown = update;
        versionLegend.dot = update;
        versionLegend.repaint();
    }

    // 2 and 3: the preset mark and name
    const bool changed = channels != nullptr && channels->presetSoundChanged();
    if (changed != presetChanged)
    {
        presetChanged = changed;
        presetLegend.dot = changed;
        presetLegend.repaint();
    }
    if (places.presetTitled)
        presetLegend.setTexts ("PRESET", channels != nullptr ? channels->currentPresetName() : juce::String());

    // 4: the drive knob's snapping positions can move with a capture load
    {
        // Snaps the unmapped knob value afresh and compares it with the position last painted,
        // because the snapping can change while the parameter itself stands still.
        const float shown = juce::jlimit (0.0f, 1.0f, snapGain (driveKnob.rawValue));
        if (std::abs (shown - driveKnob.paintedValue) > 1.0e-6f)
            driveKnob.repaint();
    }

    // 5 and 6: CPU
    const float load = processor.cpuPercent.load (std::memory_order_relaxed);
    const auto colour = cpuColourFor (load);
    if (colour != cpuColour)
    {
        cpuColour = colour;
        loadLegend.valueColour = colour;
        loadLegend.repaint();
    }
    loadLegend.setTexts ("CPU", juce::String (juce::roundToInt (load)) + "%");

    // 7: memory, once a second from the first tick on
    if (readoutTicks % 4 == 0)
    {
        // Stays zero inside a plugin host, which hides the legend below. The divisor 1048576 turns
        // bytes into MiB.
        double mib = 0.0;
        if (runsStandalone (processor))
            mib = (double) (workingSet != nullptr ? workingSet() : platform::workingSetBytes()) / 1048576.0;
        memoryLegend.setVisible (mib > 0.0);
        if (mib > 0.0)
            memoryLegend.setTexts ("MEM", memoryText (mib));
    }
    ++readoutTicks;

    // 8: the delay readout shows the host's tempo or its own
    if (bpmShown == hostTempoInUse())
        syncDelayReadout();

    // An edit that settled into the history since the last change call lights UNDO.
    syncHistoryLights();
}

//==============================================================================
void Console::applyMidi()
{
    // The exchange reads and clears the slot in one atomic step, so a program change arriving
    // meanwhile waits for the next call; -1 means nothing is waiting.
    const int program = processor.midiProgram.exchange (-1);
    if (program >= 0)
        pickChannel (program);

    // All controllers are collected before any is applied, so a pulse with no controller values
    // returns early and opens no undo step.
    std::array<int, midiControls.size()> values {};
    bool any = false;
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = processor.midiControllers[(size_t) midiControls[i].number].exchange (-1);
        any = any || values[i] >= 0;
    }
    if (! any)
        return;

    // A change scope would fold the pulse into the baseline without a step of its own; a
    // labelled edit records everything the pulse moved as one undo step.
    finishTapTempo();
    auto step = processor.workspace.beginLabelledEdit ({});
    const auto tone = [this] (const MidiControl& control, int v) {
        if (channels == nullptr)
            return;
        // Read after the program change above, so a tone controller arriving in the same pulse
        // looks up its names on the channel just requested.
        const int current = channels->currentChannel();
        const auto names = channels->toneNames (current);
        for (const auto* name : control.toneNames)
            for (int i = 0; name != nullptr && i < names.size(); ++i)
                if (names[i].equalsIgnoreCase (name))
                {
                    // The first name in the control's list that the channel has wins, ignoring
                    // case, and the return keeps one controller from moving two knobs.
                    writeNormalised (processor, channels->toneParameterId (current, i), toneValue (v));
                    return;
                }
    };
    for (size_t i = 0; i < values.size(); ++i)
    {
        const int v = values[i];
        if (v < 0)
            continue;
        const auto& control = midiControls[i];
        switch (control.kind)
        {
            // Switch-like controllers split at the middle of the MIDI range: 0 to 63 is off, 64 to
            // 127 is on.
            case MidiControl::Kind::hook: midiSwitch (v >= 64); break;
            case MidiControl::Kind::toggle: writeNormalised (processor, control.parameter, v >= 64 ? 1.0f : 0.0f); break;
            // Gain is linear over the full range, so 127 gives 1.0, unlike the tone controls with
            // their fixed middle at 64.
            case MidiControl::Kind::gain: writeNormalised (processor, control.parameter, (float) v / 127.0f); break;
            case MidiControl::Kind::tone: tone (control, v); break;
        }
    }
    // Closed only after the loop, so every write above falls into the same step.
    step.close();
}

//==============================================================================
bool Console::keyPressed (const juce::KeyPress& key)
{
    // Returns true for a key it has used up and false to let it travel on. The order of the tests
    // matters: commands first, then takeKey, then the plain letters.
    const auto mods = key.getModifiers();
    const auto code = upperKey (key.getKeyCode());
    const bool command = mods.isCommandDown();
    const bool shift = mods.isShiftDown();

    // Tested ahead of the full screen case, so during an import in full screen the first Escape
    // stops the import and the window stays as it is.
    if (importingCabinets && key == juce::KeyPress::escapeKey)
    {
        stopCabinetImport();
        return true;
    }
    if (command && ((shift && code == 'Z') || (! shift && code == 'Y')))
    {
        redo();
        return true;
    }
    if (command && ! shift && code == 'Z')
    {
        undo();
        return true;
    }
    if ((command && code == 'F') || (key.getKeyCode() == juce::KeyPress::F11Key && ! mods.isAnyModifierKeyDown()))
    {
        setFullScreen (! fullScreen);
        return true;
    }
    if (fullScreen && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        setFullScreen (false);
        return true;
    }
    // Anything still carrying a modifier is passed on, so the letters below react only when
    // pressed alone.
    if (shift || command || mods.isAltDown())
        return false;
    if (takeKey (key))
        return true;

    switch (code)
    {
        // The second code in each pair is the Cyrillic capital on the same physical key of the
        // Russian layout, so the shortcuts work without switching layouts.
        case 'A': case 0x0424: pickRegister (0); return true;
        case 'B': case 0x0418: pickRegister (1); return true;
        case 'C': case 0x0421: pickRegister (2); return true;
        case 'D': case 0x0412: pickRegister (3); return true;
        case 'G': case 0x041F:
        {
            finishTapTempo();
            // The new state is worked out once and serves both the parameter and the message, so
            // the two agree.
            const bool on = ! (realValue ("gate_on") > 0.5f);
            if (auto* gate = processor.parameters.getParameter ("gate_on"))
                gate->setValueNotifyingHost (gate->convertTo0to1 (on ? 1.0f : 0.0f));
            const auto box = gateLegend.getBounds().toFloat();
            sayForAMoment ({ box.getX() + box.getWidth() / 2.0f, box.getY() - 22.0f }, on ? "GATE ON" : "GATE OFF");
            return true;
        }
        default:
            return false;
    }
}

//==============================================================================
void Console::setFullScreen (bool on)
{
    // Asking for the current state does nothing, which protects the saved title bar height and
    // position from being overwritten by full screen values.
    if (on == fullScreen || ! runsStandalone (processor))
        return;
    auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent());
    if (window == nullptr)
        return;
    auto* limits = getConstrainer();

    if (on)
    {
        fullScreen = true;
        // The height has to be read before it is set to zero, or there would be nothing to restore
        // on the way back.
        savedTitleBarHeight = window->getTitleBarHeight();
        window->setTitleBarHeight (0);
        forEachOptionsButton (*window, false);
        savedWindowPos = window->getPosition();
        if (limits != nullptr)
        {
            // A ratio of 0 switches the fixed proportion off, and the huge maximum lets the window
            // fill any display. Both must be lifted before kiosk mode resizes the window.
            limits->setFixedAspectRatio (0.0);
            limits->setSizeLimits (minWidth, minHeight, 1073741823, 1073741823);
        }
        juce::Desktop::getInstance().setKioskModeComponent (window, false);
        return;
    }

    fullScreen = false;
    if (limits != nullptr)
    {
        // The windowed limits return before setBoundsConstrained runs below, so that call fits the
        // editor to the normal proportion and size range.
        limits->setFixedAspectRatio (1.7768331562167907);
        limits->setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    }
    juce::Desktop::getInstance().setKioskModeComponent (nullptr);
    window->setTitleBarHeight (savedTitleBarHeight);
    forEachOptionsButton (*window, true);
    setBoundsConstrained (getBounds());
    if (auto* program = standaloneProgram())
        if (auto* settings = program->programSettings())
        {
            // Stores the position noted on entering full screen, so the settings hold the windowed
            // place.
            settings->setValue ("windowX", savedWindowPos.x);
            settings->setValue ("windowY", savedWindowPos.y);
        }
}

//==============================================================================
void Console::mouseDown (const juce::MouseEvent& e)
{
    // Events can come from child components, so the point is converted to the content's
    // coordinates, the space in which the bounds of the legends and meters are tested.
    const auto p = e.getEventRelativeTo (&content).position;
    const auto inside = [p] (const juce::Component& c) { return c.getBounds().toFloat().contains (p); };

    if (e.mods.isPopupMenu())
    {
        // A menu belonging to the clicked spot comes first; when menuAt reports none, the areas
        // below are tried, with the settings menu as the fallback.
        if (e.eventComponent == &content && menuAt (p))
            return;
        if (inside (cabinetLegend))
            openCabinetMenu (e);
        else if (inside (inMeter))
            showInputMenu();
        else if (inside (outMeter))
            showOutputMenu();
        else if (inside (tunerFace))
            showTunerMenu();
        else
            showSettingsMenu();
        return;
    }

    // Plain clicks reported by other components end here, so only the bare panel reaches the tuner
    // test and clickAt.
    if (e.eventComponent != &content)
        return;
    if (inside (tunerFace))
    {
        finishTapTempo();
        if (places.tunerClickMenu)
            showTunerMenu();
        else
            setParameterValue ("tuner_on", realValue ("tuner_on") > 0.5f ? 0.0f : 1.0f);
        return;
    }
    clickAt (p);
}

// Takes the value in the parameter's own range, unlike writeNormalised, and notifies the host even
// if nothing changes. An unknown id is ignored.
void Console::setParameterValue (const char* id, float value)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace vantrellamp::face
