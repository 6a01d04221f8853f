// The preset menu: the user's presets of this product, and saving, renaming, deleting and
// resetting the sound. The store itself is the lineup's; the console only asks it. Message
// thread only; the prompts and the confirmation find the console again by weak reference.

#include "console/Console.h"

#include "console/DesktopServices.h"
#include "face/MenuPlace.h"
#include "processor/AmpProcessor.h"

namespace vantrellamp::face
{
namespace
{
// Writes into the direct PARAM child with this id, and leaves the tree alone if there is none.
// child is a handle to shared data, so setting it changes the tree itself. The value is the real
// one, not normalised, and no undo manager is given.
void writeParameter (juce::ValueTree& tree, const juce::String& id, float value)
{
    for (auto child : tree)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == id)
        {
            child.setProperty ("value", value, nullptr);
            return;
        }
}
} // namespace

// Builds the menu together with the names it was built from, since the ids mean something only
// against that list. Without a store that has presets the result is empty, which showPresetMenu
// checks for itself. The folder is created if it is missing.
Console::PresetMenu Console::presetMenu()
{
    PresetMenu m;
    if (channels == nullptr || ! channels->hasPresets())
        return m;
    const auto folder = channels->presetFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + channels->presetSuffix()))
        m.names.add (file.getFileNameWithoutExtension());
    // Sorting must come before the ids are given out: 100 + i stands for names[i] in this order,
    // so result 102 is names[2].
    m.names.sortNatural();
    m.current = channels->currentPresetName();
    // A current name may have no file behind it, for example after the file was removed by hand.
    // Rename and Delete are greyed then, and Save asks for a name.
    m.existed = m.current.isNotEmpty() && channels->presetExists (m.current);

    m.menu.addSectionHeader (m.current.isEmpty() ? juce::String ("No preset")
                                                 : m.current + (channels->presetSoundChanged() ? "  (changed)" : ""));
    for (int i = 0; i < m.names.size(); ++i)
        m.menu.addItem (100 + i, m.names[i], true, m.names[i] == m.current);
    m.menu.addSeparator();
    m.menu.addItem (1, "Save");
    m.menu.addItem (2, juce::String::fromUTF8 ("Save as\xe2\x80\xa6"));
    m.menu.addItem (3, juce::String::fromUTF8 ("Rename\xe2\x80\xa6"), m.existed);
    m.menu.addItem (4, "Delete", m.existed);
    m.menu.addSeparator();
    m.menu.addItem (5, "Init");
    return m;
}

void Console::showPresetMenu()
{
    auto m = presetMenu();
    if (channels == nullptr || ! channels->hasPresets())
        return;
    showMenu (m.menu, menuAtWidget (presetLegend),
              [this, names = m.names, current = m.current, existed = m.existed] (int r) { presetChosen (r, names, current, existed); });
}

// The name is checked before anything is written, and a refused name and a failed write give
// different notices. The readout is brought up to date in each case.
void Console::saveAsPreset (const juce::String& name)
{
    if (channels == nullptr)
        return;
    if (const auto problem = channels->presetNameProblem (name); problem.isNotEmpty())
        desktopServices().showNotice (juce::MessageBoxIconType::WarningIcon, "Not saved", problem);
    else if (! channels->savePreset (name))
        desktopServices().showNotSaved (channels->presetFile (name));
    readoutTick();
}

// Ids from 100 up load a preset, 1 to 5 are the commands of presetMenu, and 0 or less is a
// dismissed menu. Prompts answer later, so their callbacks look up the console and channels again.
void Console::presetChosen (int r, const juce::StringArray& names, const juce::String& current, bool existed)
{
    if (r <= 0 || channels == nullptr)
        return;
    finishTapTempo();
    const auto weak = juce::WeakReference<Console> (this);

    if (r >= 100)
    {
        const auto name = names[r - 100];
        if (! channels->loadPreset (name))
            desktopServices().showNotice (juce::MessageBoxIconType::WarningIcon, "Not loaded",
                                          name + "\n\nThis preset is another amp's, or no preset at all.");
    }
    else if (r == 1 && existed)
    {
        saveAsPreset (current);
    }
    else if (r == 1 || r == 2)
    {
        desktopServices().textPrompt ("Save preset", current, [weak] (const juce::String& name) {
            if (auto* console = weak.get())
                console->saveAsPreset (name);
        });
    }
    else if (r == 3)
    {
        desktopServices().textPrompt ("Rename preset", current, [weak] (const juce::String& name) {
            if (auto* console = weak.get(); console != nullptr && console->channels != nullptr)
            {
                if (const auto problem = console->channels->presetNameProblem (name); problem.isNotEmpty())
                    desktopServices().showNotice (juce::MessageBoxIconType::WarningIcon, "Not renamed", problem);
                else
                    console->channels->renameCurrentPreset (name);
                console->readoutTick();
            }
        });
    }
    else if (r == 4)
    {
        desktopServices().confirm ("Delete preset", "Delete \"" + current + "\"? Its file is removed for good.", "Delete", this,
                                   [weak] (bool yes) {
                                       auto* console = weak.get();
                                       if (! yes || console == nullptr || console->channels == nullptr)
                                           return;
                                       auto& lineup = *console->channels;
                                       const auto name = lineup.currentPresetName();
                                       if (lineup.presetExists (name) && lineup.presetFile (name).deleteFile())
                                           lineup.setCurrentPresetName ({});
                                       console->readoutTick();
                                   });
    }
    else if (r == 5)
    {
        initSound();
    }
    // This runs before a prompt has been answered, which is why the callbacks above call
    // readoutTick themselves.
    readoutTick();
}

// Resets the sound by editing a snapshot and loading it as a whole into the active snap, instead
// of setting parameters one by one. The snapshot must be complete, with its fallback IR, before
// loadIntoSnap.
void Console::initSound()
{
    auto state = processor.snapshotState (true);
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // The input trim keeps its present value through Init.
        if (ranged == nullptr || ranged->getParameterID() == "in_trim")
            continue;
        // The default is converted from 0 to 1 into the real value, the form writeParameter
        // stores.
        writeParameter (state, ranged->getParameterID(), ranged->convertFrom0to1 (processor.parameterDefault (*ranged)));
    }
    if (channels != nullptr)
        if (const auto type = channels->lineupNodeType(); type.isValid())
            state.removeChild (state.getChildWithName (type), nullptr);
    processor.pickFallbackUserIr (state);

    auto& workspace = processor.workspace;
    workspace.loadIntoSnap (workspace.activeSnap(), state, "Init");
    // Takes the state just loaded as the saved one, so that Init does not itself count as an
    // unsaved change. While the workspace is busy the count is left alone.
    if (! workspace.isBusy())
        workspace.savedChangeCount = workspace.changeCount();
}
} // namespace vantrellamp::face
