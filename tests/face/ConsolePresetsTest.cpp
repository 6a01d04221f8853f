// The preset menu over the product's processor and its preset store, reached the way the
// product's editor reaches it: through the console's lineup interface. Prompts and alerts go
// to a recorder that answers for the user.

#include "tests/face/ConsoleFixtures.h"

#include "channels/ChannelEngine.h"
#include "channels/Presets.h"
#include "console/DesktopServices.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrellamp::face;
using vantrellamp::channels::Presets;

// The preset calls go through to a real preset store over the rig's processor, so the menu tests
// read and write real files. The tones and cabinets are fixed answers, enough for a console to be
// built on.
struct PresetLineup : ConsoleChannels
{
    vantrellamp::channels::Channels& lineup;
    Presets presets;

    PresetLineup (vantrellamp::AmpProcessor& processor, vantrellamp::channels::Channels& c) : lineup (c), presets (processor, c) {}

    int channelCount() const override { return lineup.channelCount(); }
    int currentChannel() const override { return lineup.currentChannel(); }
    // The console's channel choice is dropped here, while currentChannel() still reports the real
    // lineup's channel.
    void selectChannel (int) override {}
    juce::String toneParameterId (int, int) const override { return {}; }
    juce::StringArray toneNames (int) const override { return {}; }
    std::vector<ToneControl> toneControls (int) const override { return {}; }
    std::vector<ChannelSelector> defaultSelections (int) const override { return {}; }
    bool drawsCabinets() const override { return true; }
    int cabinetCount() const override { return 2; }
    int cabinetSlot() const override { return 0; }
    juce::String factoryCabName (int) const override { return "Box"; }
    bool isCabOn() const override { return true; }
    juce::String irDisplayText (int) const override { return {}; }

    juce::String currentPresetName() const override { return presets.currentPresetName(); }
    bool presetSoundChanged() const override { return presets.soundChanged(); }
    bool hasPresets() const override { return true; }
    // fileSuffix() gives a pair: the first half picks the folder, the second is the suffix of the
    // files in it.
    juce::File presetFolder() const override { return vantrellamp::channels::presetsFolder (presets.fileSuffix().first); }
    juce::String presetSuffix() const override { return presets.fileSuffix().second; }
    bool loadPreset (const juce::String& name) override { return presets.loadPreset (name); }
    bool savePreset (const juce::String& name) override { return vantrellamp::channels::savePreset (presets, name); }
    bool renameCurrentPreset (const juce::String& name) override { return presets.renameCurrent (name); }
    void setCurrentPresetName (const juce::String& name) override { presets.setCurrentPresetName (name); }
    juce::Identifier lineupNodeType() const override { return lineup.findLineupNode().getType(); }
};

// Each call is answered before it returns, so a test can check the outcome right after choosing a
// menu item, with no message loop to run.
struct Recorder : DesktopServices
{
    juce::StringArray prompts, notices;
    juce::String answer; // what the user types into a prompt
    juce::File notSaved;

    void textPrompt (const juce::String& title, const juce::String&, std::function<void (const juce::String&)> action) override
    {
        prompts.add (title);
        // An empty answer stands for a user who cancels: the title is recorded, but the action
        // does not run.
        if (answer.isNotEmpty() && action)
            action (answer);
    }
    void showNotSaved (const juce::File& file) override { notSaved = file; }
    void showNotice (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) override
    {
        // Title and message are joined by a bar, so one string comparison checks both.
        notices.add (title + "|" + message);
    }
    void confirm (const juce::String& title, const juce::String&, const juce::String&, juce::Component*,
                  std::function<void (bool)> answerWith) override
    {
        prompts.add (title);
        answerWith (true);
    }
};

struct PresetRig : qdtest::ConsoleRig
{
    std::unique_ptr<PresetLineup> lineup;
    Recorder recorder;

    PresetRig()
    {
        auto* engine = dynamic_cast<vantrellamp::channels::Engine*> (processor->productEngine());
        EXPECT_NE (engine, nullptr);
        lineup = std::make_unique<PresetLineup> (*processor, engine->channels());
        console->setChannels (lineup.get());
        installDesktopServices (&recorder);
        // The folder is on disk and outlasts a rig. Presets left by an earlier run would show up
        // in the menu and shift which name gets item 100.
        lineup->presetFolder().deleteRecursively();
    }
    // The console and the desktop services hold plain pointers to members of this rig. These
    // members die before the base class's console does, so both pointers are withdrawn here first.
    // The folder is emptied while the lineup can still name it.
    ~PresetRig()
    {
        installDesktopServices (nullptr);
        lineup->presetFolder().deleteRecursively();
        console->setChannels (nullptr);
    }

    // The pointers lead into the menu itself, so the menu must outlive the list. A temporary menu
    // will do only within a single expression.
    std::vector<const juce::PopupMenu::Item*> items (const juce::PopupMenu& menu)
    {
        std::vector<const juce::PopupMenu::Item*> list;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            list.push_back (&it.getItem());
        return list;
    }
    // Builds a fresh menu and hands its own names, current name and flag back with the id, as the
    // id of a preset means something only against the list it was made from. The tests use 1 for
    // Save, 2 for Save as, 4 for Delete, 5 for Init and 100 for the first name.
    void choose (int id)
    {
        const auto m = console->presetMenu();
        console->presetChosen (id, m.names, m.current, m.existed);
    }
    // Both helpers work in the parameter's own units, such as 30 for a mix, and convert to and
    // from the 0 to 1 range that the parameter holds.
    float real (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
    void set (const char* id, float v) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (v)); }
};

TEST (ConsolePresets, WithoutPresetsTheMenuHasTheHeaderAndTheFixedItems)
{
    PresetRig rig;
    const auto m = rig.console->presetMenu();
    const auto items = rig.items (m.menu);
    juce::StringArray texts;
    for (const auto* i : items)
        if (! i->isSeparator)
            texts.add (i->text);
    EXPECT_EQ (texts, (juce::StringArray { "No preset", "Save", juce::String::fromUTF8 ("Save as\xe2\x80\xa6"),
                                           juce::String::fromUTF8 ("Rename\xe2\x80\xa6"), "Delete", "Init" }));
    for (const auto* i : items)
    {
        // Rename and Delete need a current preset, and a fresh rig has none.
        if (i->itemID == 3 || i->itemID == 4)
        {
            EXPECT_FALSE (i->isEnabled) << i->text;
        }
    }
}

TEST (ConsolePresets, NamesSortNaturallyAndTheCurrentOneIsTickedAndReloads)
{
    PresetRig rig;
    // "Bass 10" is saved first, so "Bass 2" ends up current. Plain character order would put "Bass
    // 10" first, since 1 sorts before 2; natural order compares 2 with 10.
    for (const auto* name : { "Bass 10", "Bass 2" })
    {
        rig.recorder.answer = name;
        rig.choose (2);
    }
    const auto m = rig.console->presetMenu();
    ASSERT_EQ (m.names.size(), 2);
    EXPECT_EQ (m.names[0], "Bass 2");
    EXPECT_EQ (m.names[1], "Bass 10");
    EXPECT_EQ (m.current, "Bass 2");
    const auto items = rig.items (m.menu);
    // Item 0 is the header with the current name, and item 1 is the first preset of the list.
    EXPECT_EQ (items[0]->text, "Bass 2");
    EXPECT_TRUE (items[1]->isTicked);
    EXPECT_EQ (items[1]->itemID, 100);

    const float mix = rig.real ("reverb_mix");
    // The new value is at least 40 away from the old one wherever that stood: 30 goes to 90, and
    // 77 would go to 10. The sound is thus sure to differ from the saved one.
    rig.set ("reverb_mix", mix > 50.0f ? 10.0f : 90.0f);
    rig.console->readoutTick();
    EXPECT_TRUE (rig.console->presetChanged);
    EXPECT_EQ (rig.items (rig.console->presetMenu().menu)[0]->text, "Bass 2  (changed)");
    // Choosing the preset that is already current must load it again, not be skipped as no change.
    rig.choose (100); // the current one again
    EXPECT_NEAR (rig.real ("reverb_mix"), mix, 0.01f);
    EXPECT_FALSE (rig.console->presetChanged);
}

TEST (ConsolePresets, SaveOfAPresetWhoseFileWentAsksForAName)
{
    PresetRig rig;
    rig.recorder.answer = "Deep";
    rig.choose (2);
    // The file goes behind the console's back, while "Deep" is still the current name. Save must
    // then prompt as Save as does, and the empty answer leaves it at that one prompt.
    ASSERT_TRUE (rig.lineup->presetFile ("Deep").deleteFile());
    rig.recorder.prompts.clear();
    rig.recorder.answer = {};
    rig.choose (1);
    EXPECT_EQ (rig.recorder.prompts, juce::StringArray ("Save preset"));
}

TEST (ConsolePresets, ASaveThatCannotWriteSaysNotSavedAndKeepsTheName)
{
    PresetRig rig;
    rig.recorder.answer = "Kept";
    rig.choose (2);
    // a file where the presets folder should be: nothing can be written there, whoever runs
    // the test
    const auto folder = rig.lineup->presetFolder();
    ASSERT_TRUE (folder.deleteRecursively());
    // The directory has to be gone before a file can take its path. The rig's destructor clears
    // this file too, as deleteRecursively() also deletes a plain file.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    rig.recorder.answer = "Blocked";
    rig.choose (2);
    EXPECT_EQ (rig.recorder.notSaved, rig.lineup->presetFile ("Blocked"));
    // The current name may move to the new one only after a successful write.
    EXPECT_EQ (rig.lineup->currentPresetName(), "Kept");
}

TEST (ConsolePresets, APresetThatIsNotOneSaysNotLoaded)
{
    PresetRig rig;
    const auto file = rig.lineup->presetFile ("Guitar");
    file.getParentDirectory().createDirectory();
    // The file has the right folder and suffix, so the menu lists it; only loading it shows that
    // the content is no preset for this amp.
    file.replaceWithText ("<state chain=\"0\"/>");
    const auto m = rig.console->presetMenu();
    ASSERT_EQ (m.names, juce::StringArray ("Guitar"));
    rig.console->presetChosen (100, m.names, m.current, m.existed);
    EXPECT_EQ (rig.recorder.notices,
               juce::StringArray ("Not loaded|Guitar\n\nThis preset is another amp's, or no preset at all."));
}

TEST (ConsolePresets, DeleteRemovesTheFileAndForgetsTheName)
{
    PresetRig rig;
    rig.recorder.answer = "Gone";
    rig.choose (2);
    // The recorder says yes to the confirmation at once, so the file is gone when this returns.
    rig.choose (4);
    EXPECT_FALSE (rig.lineup->presetFile ("Gone").exists());
    EXPECT_TRUE (rig.lineup->currentPresetName().isEmpty());
}

TEST (ConsolePresets, InitKeepsTheTrimSetsTheDefaultsAndIsOneUndoStep)
{
    PresetRig rig;
    rig.set ("in_trim", 4.0f);
    // Both mixes are set away from the values expected after Init, 30 and 0, so the checks cannot
    // pass on untouched parameters.
    rig.set ("reverb_mix", 77.0f);
    rig.set ("delay_mix", 40.0f);
    rig.recorder.answer = "Before";
    rig.choose (2);
    // Closes the edits made so far into the history before the steps are counted, so that the one
    // extra step below is Init's own.
    rig.processor->workspace.commit();
    const auto steps = rig.processor->workspace.currentHistory().undo.size();

    rig.choose (5);
    EXPECT_NEAR (rig.real ("in_trim"), 4.0f, 0.01f);
    EXPECT_NEAR (rig.real ("reverb_mix"), 30.0f, 0.01f);
    EXPECT_NEAR (rig.real ("delay_mix"), 0.0f, 0.01f);
    // The index is looked up by name, so the check holds if the list of types is reordered.
    EXPECT_EQ (juce::roundToInt (rig.real ("reverb_type")), vantrellamp::reverbTypeNames.indexOf ("Plate"));
    EXPECT_TRUE (rig.lineup->currentPresetName().isEmpty()); // the lineup's node went with its memories
    ASSERT_EQ (rig.processor->workspace.currentHistory().undo.size(), steps + 1);
    EXPECT_EQ (rig.processor->workspace.currentHistory().undo.back().label, "Init");

    // One undo has to bring back the sound and the preset name together.
    rig.console->undo();
    EXPECT_NEAR (rig.real ("reverb_mix"), 77.0f, 0.01f);
    EXPECT_EQ (rig.lineup->currentPresetName(), "Before");
}
} // namespace
