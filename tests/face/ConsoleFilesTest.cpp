// The console's file actions over a test console: the drawn-cabinet menu and drops on a
// lineup that draws its cabinets, and on a fixture lineup that plays files from a folder of
// the test's home the cabinet slider's steps, adding, removing, renaming and copying. The
// desktop's choosers, alerts and prompts are answered by a recorder.

#include "appkit/Dialogs.h"
#include "irfolder/IrFolder.h"
#include "console/DesktopServices.h"
#include "processor/SettingsStore.h"
#include "tests/face/ConsoleFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrellamp::face;
using qdtest::ConsoleRig;

// Stands in for the desktop: each request is written down with its callback and nothing is
// answered by itself. The test calls the stored callback when it wants to, and may call it more
// than once to try several answers to the same question.
struct Recorder : DesktopServices
{
    struct Chooser
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0;
        std::function<void (const juce::Array<juce::File>&)> result;
    };
    // A reference to an entry holds only until the next request of that kind, since a growing
    // vector may move its elements.
    std::vector<Chooser> choosers;
    juce::StringArray notices; // title + ": " + message
    std::vector<std::pair<juce::String, std::function<void (bool)>>> questions;
    std::vector<std::pair<juce::String, std::function<void (const juce::String&)>>> prompts;
    juce::Array<juce::File> notSaved;

    // Registers itself for the whole process and the destructor clears the registration, so only
    // one recorder may live at a time: the end of a second would leave the first uninstalled.
    Recorder() { installDesktopServices (this); }
    ~Recorder() override { installDesktopServices (nullptr); }

    // The console's chooser pointer is left untouched, as no real chooser is opened.
    void chooseFiles (std::unique_ptr<juce::FileChooser>&, const juce::String& title, const juce::File& start,
                      const juce::String& patterns, int flags, std::function<void (const juce::Array<juce::File>&)> result) override
    {
        choosers.push_back ({ title, start, patterns, flags, std::move (result) });
    }
    void showNotice (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) override
    {
        notices.add (title + ": " + message);
    }
    // The button text and the parent component are dropped, so tests can check only the title and
    // the message.
    void confirm (const juce::String& title, const juce::String& message, const juce::String&, juce::Component*,
                  std::function<void (bool)> answer) override
    {
        questions.emplace_back (title + ": " + message, std::move (answer));
    }
    void textPrompt (const juce::String& title, const juce::String& text, std::function<void (const juce::String&)> action) override
    {
        prompts.emplace_back (title + ": " + text, std::move (action));
    }
    void showNotSaved (const juce::File& file) override { notSaved.add (file); }
};

// A lineup whose cabinet stage plays files: two factory files, then the files of the user IR
// folder, sorted by name; the selection is an index.
struct FileChannels : ConsoleChannels
{
    juce::File factory;
    // The folder comes from the product name and not from a rig's scratch folder, so tests that
    // run one after another meet the same folder.
    juce::File user = vantrellamp::userIrFolder ("QuillmereDavi");
    juce::Array<juce::File> files;
    int factoryCount = 0;
    int selected = -1;
    bool cabOn = false;
    bool draws = false;
    // Every slot set, in order; the last entry is the current one, and an empty list counts as
    // slot 0.
    std::vector<int> slots;

    int channelCount() const override { return 1; }
    int currentChannel() const override { return 0; }
    void selectChannel (int) override {}
    juce::String toneParameterId (int, int) const override { return {}; }
    juce::StringArray toneNames (int) const override { return {}; }
    std::vector<ToneControl> toneControls (int) const override { return {}; }
    std::vector<ChannelSelector> defaultSelections (int) const override { return {}; }
    bool drawsCabinets() const override { return draws; }
    int cabinetCount() const override { return draws ? 12 : 0; }
    int cabinetSlot() const override { return slots.empty() ? 0 : slots.back(); }
    juce::String factoryCabName (int s) const override { return "Box " + juce::String (s + 1); }
    bool isCabOn() const override { return cabOn; }
    // JUCE's Array returns a default value for an index out of range, so -1 gives the text of an
    // empty File and reads no foreign memory.
    juce::String irDisplayText (int i) const override { return vantrellamp::irDisplayText (files[i]); }
    void setCabinetSlot (int s) override { slots.push_back (s); }
    void setCabOn (bool on) override { cabOn = on; }

    int irCount() const override { return files.size(); }
    int factoryIrCount() const override { return factoryCount; }
    juce::File irFile (int i) const override { return files[i]; }
    int selectedIrIndex() override { return selected; }
    void selectIr (int i) override { selected = i; }
    // Rebuilds the list but leaves selected alone. An index may afterwards name another file or
    // none, and it is up to the caller to choose again.
    void rescanIrs() override
    {
        files.clear();
        if (factory.isDirectory())
        {
            auto shipped = factory.findChildFiles (juce::File::findFiles, false, "*.wav");
            shipped.sort();
            files.addArray (shipped);
        }
        // Counted between the two halves: indices below this are factory files, the rest are the
        // user's. Renaming relies on that border.
        factoryCount = files.size();
        auto own = user.findChildFiles (juce::File::findFiles, false, "*.wav");
        own.sort();
        files.addArray (own);
    }
    // Works in two passes, because a file's index is known only after the folder has been scanned
    // and sorted again. With two factory files and "Take 1" present, adding "B room" and "A room"
    // finds them at 3 and 2, which gives firstIndex 2 and count 2.
    IrImport importIrFiles (const juce::Array<juce::File>& incoming) override
    {
        IrImport result;
        for (const auto& f : incoming)
        {
            if (f.getSize() > vantrellamp::maxIrFileBytes)
            {
                result.tooLarge.add (f.getFileName());
                continue;
            }
            f.copyFileTo (user.getChildFile (f.getFileName()));
        }
        rescanIrs();
        // A file that was too large is left out by name here, since an older file of the same name
        // may be in the folder and would otherwise count as added.
        for (const auto& f : incoming)
            if (const int i = files.indexOf (user.getChildFile (f.getFileName())); i >= 0 && ! result.tooLarge.contains (f.getFileName()))
            {
                // A negative firstIndex means that none has been found yet; after that the lowest
                // index wins, whatever the order of the incoming files.
                result.firstIndex = result.firstIndex < 0 ? i : std::min (result.firstIndex, i);
                ++result.count;
            }
        return result;
    }
    bool renameUserIr (int i, const juce::String& name) override
    {
        // Factory files and indices past the end are refused before anything on disk is touched.
        if (i < factoryCount || i >= files.size())
            return false;
        const auto target = user.getChildFile (name + files[i].getFileExtension());
        // The check for an existing target has to come first, as JUCE's moveFileTo replaces a file
        // that is already there.
        if (target.exists() || ! files[i].moveFileTo (target))
            return false;
        rescanIrs();
        return true;
    }
};

// Writes zero bytes under the given name and makes the folders above it. There is no WAV header,
// so these files serve where only name, place and size count, not where audio is decoded.
juce::File writeWav (const juce::File& file, size_t bytes = 64)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock data (bytes, true);
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

// Prepares the folders, scans them and only then hands the lineup to the console. With files the
// list starts with "01 - Closed" and "02 - Open" at 0 and 1, and "Take 1" follows at 2; a lineup
// that draws its cabinets gets no factory files.
struct FilesRig : ConsoleRig
{
    FileChannels lineup;
    Recorder desktop;
    // The random part of the name keeps rigs that run side by side out of each other's folders.
    juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("files-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    explicit FilesRig (int userFiles = 0, bool draws = false)
    {
        lineup.draws = draws;
        lineup.factory = scratch.getChildFile ("factory");
        // The user folder outlives a rig, so files of an earlier test are cleared here; otherwise
        // the indices and counts would shift.
        lineup.user.deleteRecursively();
        lineup.user.createDirectory();
        if (! draws)
        {
            writeWav (lineup.factory.getChildFile ("01 - Closed.wav"));
            writeWav (lineup.factory.getChildFile ("02 - Open.wav"));
        }
        for (int i = 0; i < userFiles; ++i)
            writeWav (lineup.user.getChildFile ("Take " + juce::String (i + 1) + ".wav"));
        lineup.rescanIrs();
        console->setChannels (&lineup);
    }
    // Removes the scratch folder only; the user folder is emptied when the next rig starts.
    ~FilesRig() { scratch.deleteRecursively(); }

    // The cabinet slider is the third of the console's plate sliders.
    PlateSlider& slider() { return *console->plateSliders[2]; }
};

// Finds an item by its exact text and returns a pointer into the menu itself, valid only while
// that menu lives and is not assigned anew. Gives nullptr if no item has the text.
juce::PopupMenu::Item* itemNamed (juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

//==============================================================================
TEST (ConsoleFiles, TheDrawnCabinetMenuTicksTheSlotInUseAndPicksOne)
{
    FilesRig r (0, true);
    // Slots count from 0 and the names from 1, so slot 2 is "Box 3".
    r.lineup.slots = { 2 };
    for (const bool on : { true, false })
    {
        r.lineup.cabOn = on;
        auto menu = r.console->drawnCabsMenu();
        juce::StringArray texts, ticked;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            // Separators have no text and would spoil the count and the positions checked below.
            if (it.getItem().isSeparator)
                continue;
            texts.add (it.getItem().text);
            if (it.getItem().isTicked)
                ticked.add (it.getItem().text);
        }
        // One heading, twelve cabinets and the item that switches the cabinet off.
        EXPECT_EQ (texts.size(), 14) << texts.joinIntoString ("|");
        EXPECT_EQ (texts[0], "CABINET");
        EXPECT_EQ (texts[1], "Box 1");
        EXPECT_EQ (texts[12], "Box 12");
        EXPECT_EQ (texts[13], "CABINET OFF");
        // Comparing the whole list also proves that nothing else is ticked: with the cabinet off,
        // the slot that is kept loses its tick.
        EXPECT_EQ (ticked, juce::StringArray (on ? "Box 3" : "CABINET OFF"));
    }

    auto menu = r.console->drawnCabsMenu(); // the cabinet is off
    itemNamed (menu, "Box 4")->action();
    EXPECT_EQ (r.lineup.slots.back(), 3);
    EXPECT_TRUE (r.lineup.cabOn);
    // Twelve slots leave eleven steps between the ends, so slot 3 sits at 3 / 11.
    EXPECT_FLOAT_EQ (r.slider().value, 3.0f / 11.0f); // rebound onto the slot
    EXPECT_EQ (r.console->cabinetLegend.value, "Box 4");

    menu = r.console->drawnCabsMenu();
    itemNamed (menu, "CABINET OFF")->action();
    EXPECT_FALSE (r.lineup.cabOn);
    EXPECT_EQ (r.console->cabinetLegend.value, "OFF");
    // The same item of the same menu now switches the cabinet on again, so the action looks at the
    // state when it runs and not when the menu was built.
    itemNamed (menu, "CABINET OFF")->action();
    EXPECT_TRUE (r.lineup.cabOn);

    // A slot below the range is brought up to the first one.
    r.console->pickDrawnCab (-4);
    EXPECT_EQ (r.lineup.slots.back(), 0);
}

TEST (ConsoleFiles, ALineupThatDrawsItsCabinetsRefusesEveryDrag)
{
    FilesRig r (0, true);
    const auto wav = writeWav (r.scratch.getChildFile ("drop.wav"));
    const auto zip = writeWav (r.scratch.getChildFile ("drop.zip"));
    for (const auto& drag : { juce::StringArray (wav.getFullPathName()), juce::StringArray (zip.getFullPathName()),
                              juce::StringArray (r.scratch.getFullPathName()) })
        EXPECT_FALSE (r.console->isInterestedInFileDrag (drag));

    // The same paths are tried again with this flag alone changed, which shows that the refusals
    // above came from the drawn cabinets and not from the files.
    r.lineup.draws = false;
    EXPECT_TRUE (r.console->isInterestedInFileDrag (juce::StringArray (wav.getFullPathName())));
    EXPECT_TRUE (r.console->isInterestedInFileDrag (juce::StringArray (r.scratch.getFullPathName())));
    // The extension would fit, but there is no such file.
    EXPECT_FALSE (r.console->isInterestedInFileDrag (juce::StringArray (r.scratch.getChildFile ("none.zip").getFullPathName())));
}

TEST (ConsoleFiles, TheSliderStepsFollowTheList)
{
    struct Case
    {
        int factory, user;
        int steps;
        bool enabled;
    };
    // The slider keeps at least two steps even with no file or one, but is then disabled, dimmed
    // and without a handler, as there is nothing to choose between.
    for (const auto c : { Case { 0, 0, 2, false }, Case { 0, 1, 2, false }, Case { 0, 2, 2, true }, Case { 2, 3, 5, true } })
    {
        FilesRig r (c.user);
        if (c.factory == 0)
        {
            // The rig has written two factory files, so the cases without any delete them and let
            // the console read the shorter list.
            r.lineup.factory.deleteRecursively();
            r.lineup.rescanIrs();
            r.console->cabinetsChanged();
        }
        EXPECT_EQ (r.slider().steps, c.steps) << c.user;
        EXPECT_EQ (r.slider().isEnabled(), c.enabled) << c.user;
        // JUCE keeps a component's alpha in a byte, so 0.35 comes back slightly rounded.
        EXPECT_NEAR (r.slider().getAlpha(), c.enabled ? 1.0f : 0.35f, 0.003f);
        EXPECT_EQ ((bool) r.slider().onStep, c.enabled);
    }

    // Step 7 of 9 ends on step 4 of 5.
    FilesRig r (7);
    ASSERT_EQ (r.slider().steps, 9);
    // Index 6 of 0 to 8, set by hand, so the position belongs to no selected file.
    r.slider().value = 6.0f / 8.0f;
    // Removes the takes 7 down to 4, which leaves three user files and the two factory files.
    for (int i = 7; i > 3; --i)
        r.lineup.user.getChildFile ("Take " + juce::String (i) + ".wav").deleteFile();
    r.lineup.rescanIrs();
    // With no selection the slider has to go by its own position. Index 6 lies past the end of
    // five files, so it lands on the last, 4 / 4 = 1.0; keeping the fraction would have left it at
    // 0.75.
    r.lineup.selected = -1;
    r.console->cabinetsChanged();
    EXPECT_EQ (r.slider().steps, 5);
    EXPECT_FLOAT_EQ (r.slider().value, 1.0f);

    // A step of the slider both selects the file and switches the cabinet on.
    r.slider().onStep (2);
    EXPECT_EQ (r.lineup.selected, 2);
    EXPECT_TRUE (r.lineup.cabOn);
}

TEST (ConsoleFiles, AddingKeepsTheFilesThatFitAndSaysWhichDidNot)
{
    FilesRig r (1);
    // One byte over the limit, the smallest size that has to be refused.
    const auto big = writeWav (r.scratch.getChildFile ("in/Huge.wav"), (size_t) vantrellamp::maxIrFileBytes + 1);
    const auto a = writeWav (r.scratch.getChildFile ("in/A room.wav"));
    const auto b = writeWav (r.scratch.getChildFile ("in/B room.wav"));

    r.console->chooseCabsToAdd();
    ASSERT_EQ (r.desktop.choosers.size(), 1u);
    const auto& chooser = r.desktop.choosers[0];
    EXPECT_EQ (chooser.title, "Add cabinets");
    EXPECT_EQ (chooser.patterns, "*.wav;*.aif;*.aiff;*.zip");
    EXPECT_EQ (chooser.start, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_NE (chooser.flags & juce::FileBrowserComponent::canSelectMultipleItems, 0);
    EXPECT_NE (chooser.flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    // Given out of order, with the refused file first, so the selection cannot simply be the first
    // file handed in.
    chooser.result ({ big, b, a });

    EXPECT_EQ (r.desktop.notices, juce::StringArray ("Not added: Huge.wav\n\nA cabinet is kept inside the session it "
                                                     "plays in, and an IR over 8 MB does not fit."));
    // Two factory files, the one take and the two rooms; the large file is not among them.
    EXPECT_EQ (r.lineup.irCount(), 5);
    EXPECT_EQ (r.lineup.selected, 2); // "A room", the first of them in the list
    EXPECT_TRUE (r.lineup.cabOn);
    EXPECT_EQ (r.slider().steps, 5);
    // Index 2 of 0 to 4 is the middle of the slider.
    EXPECT_FLOAT_EQ (r.slider().value, 0.5f);

    // Nothing of this drop is added: the user is told again, and the earlier selection stays.
    r.console->filesDropped (juce::StringArray (big.getFullPathName()), 0, 0);
    EXPECT_EQ (r.desktop.notices.size(), 2);
    EXPECT_EQ (r.lineup.selected, 2);
}

// A lineup whose import runs on: it lands when the test says, with the result the test gives.
struct SlowImportChannels : FileChannels
{
    // Holds the console's callback while an import is under way. Being set is also what
    // irImportProgress reports as running, so a test has to clear it before it lets the import
    // land.
    std::function<void (const IrImport&)> landing;
    int written = 0, met = 0, cancels = 0;

    void startIrImport (const juce::Array<juce::File>&, std::function<void (const IrImport&)> done) override
    {
        landing = std::move (done);
    }
    void cancelIrImport() override { ++cancels; }
    bool irImportProgress (int& w, int& m) const override
    {
        w = written;
        m = met;
        return landing != nullptr;
    }
};

// While an import runs the name tag tells how far it is and Escape stops it; a second drop
// waits for the first; when it lands the tag goes and the files refused are named.
TEST (ConsoleFiles, AnImportOnItsWayShowsItsProgressAndEscapeStopsIt)
{
    // Declared before the rig and so destroyed after it: the console holds the lineup's address
    // for as long as it lives.
    SlowImportChannels lineup;
    Recorder desktop;
    ConsoleRig rig;
    lineup.rescanIrs();
    rig.console->setChannels (&lineup);
    const auto a = writeWav (lineup.user.getParentDirectory().getChildFile ("in/A.wav"));

    rig.console->filesDropped (juce::StringArray (a.getFullPathName()), 0, 0);
    ASSERT_NE (lineup.landing, nullptr);
    EXPECT_TRUE (rig.console->importingCabinets);
    lineup.written = 1;
    lineup.met = 3;
    rig.console->showCabinetImport();
    EXPECT_EQ (rig.console->nameTag.text, "ADDING CABINETS: 1 OF 3 - ESC STOPS");

    // The callback is put aside and landing is cleared, so that a second import, if one were
    // started, would show up as a new callback there.
    auto first = lineup.landing;
    lineup.landing = nullptr;
    // At this moment the lineup reports no import, and still the drop is not started: the console
    // goes by its own importingCabinets mark, which falls only when the first import lands.
    rig.console->filesDropped (juce::StringArray (a.getFullPathName()), 0, 0);
    EXPECT_EQ (lineup.landing, nullptr); // not started while the first runs
    // Put back so that the lineup reports a running import again before Escape is pressed.
    lineup.landing = first;

    EXPECT_TRUE (rig.console->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Escape only asks the lineup to stop. The import still ends through its callback, which comes
    // below.
    EXPECT_EQ (lineup.cancels, 1);

    ConsoleChannels::IrImport result;
    result.refused.add ("noise.wav");
    result.cancelled = true;
    // Cleared first, so that the import already counts as finished when the console handles the
    // result.
    lineup.landing = nullptr;
    first (result);
    EXPECT_FALSE (rig.console->importingCabinets);
    EXPECT_TRUE (rig.console->nameTag.text.isEmpty());
    // A stopped import still names the files it had refused by then.
    ASSERT_EQ (desktop.notices.size(), 1);
    EXPECT_TRUE (desktop.notices[0].startsWith ("Not added: noise.wav\n\n")) << desktop.notices[0];
    (void) rig.console->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (lineup.cancels, 1); // nothing runs to stop
}

TEST (ConsoleFiles, RemovingTheLastUserFileSelectsTheNewLastAndTrashesIt)
{
    FilesRig r (3);
#if JUCE_LINUX
    // The desktop trash of the test's own home; elsewhere the system's recycle bin takes the
    // file, outside any folder a test owns.
    const auto trash = juce::File ("~/.local/share/Trash/files");
    // The folder is made beforehand so that the file has a place to land, whose content is checked
    // below.
    ASSERT_TRUE (trash.createDirectory());
    ASSERT_TRUE (trash.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
#endif

    r.lineup.selected = 0; // a factory file: nothing is asked
    r.console->removeCab();
    EXPECT_TRUE (r.desktop.questions.empty());

    r.lineup.selected = 4; // "Take 3", the last
    r.console->removeCab();
    ASSERT_EQ (r.desktop.questions.size(), 1u);
    EXPECT_EQ (r.desktop.questions[0].first, "Remove the cabinet?: Take 3\n\nIts file goes to the Trash.");
    // An answer of no leaves the files and the list as they are.
    r.desktop.questions[0].second (false);
    EXPECT_EQ (r.lineup.irCount(), 5);

    // The recorder keeps the callback, so the same question can now be answered with yes. Index 4
    // no longer exists afterwards, and the selection moves to 3, the new last file.
    r.desktop.questions[0].second (true);
    EXPECT_EQ (r.lineup.irCount(), 4);
    EXPECT_EQ (r.lineup.selected, 3);
#if JUCE_LINUX
    EXPECT_TRUE (trash.getChildFile ("Take 3.wav").existsAsFile());
#endif
    EXPECT_EQ (r.slider().steps, 4);

    // In the middle of the list the index stays and the next file moves up to it: "Take 2" takes
    // the place of "Take 1" at 2.
    r.lineup.selected = 2; // "Take 1": the entry that now has its index
    r.console->removeCab();
    r.desktop.questions.back().second (true);
    EXPECT_EQ (r.lineup.selected, 2);
    EXPECT_EQ (r.lineup.irFile (2).getFileName(), "Take 2.wav");
}

TEST (ConsoleFiles, RenamingIsForUserFilesAndATakenNameIsRefused)
{
    FilesRig r (2);
    // Index 1 is a factory file, so not even the prompt appears.
    r.lineup.selected = 1;
    r.console->renameCab();
    EXPECT_TRUE (r.desktop.prompts.empty());

    r.lineup.selected = 2;
    r.console->renameCab();
    ASSERT_EQ (r.desktop.prompts.size(), 1u);
    EXPECT_EQ (r.desktop.prompts[0].first, "Rename the cabinet: Take 1");
    // The name belongs to the other take. The user is told, and both files stay as they were.
    r.desktop.prompts[0].second ("Take 2");
    EXPECT_EQ (r.desktop.notices, juce::StringArray ("Not renamed: Take 2\n\nThere is a cabinet of that name already, "
                                                     "or the file would not move."));
    EXPECT_TRUE (r.lineup.user.getChildFile ("Take 1.wav").existsAsFile());

    // A blank answer never reaches the action.
    EXPECT_FALSE (tollvane::appkit::promptAnswer (1, "   ").has_value());
    // The same prompt is answered again after the refusal, and now the rename goes through without
    // a further notice.
    r.desktop.prompts[0].second ("Warm");
    EXPECT_TRUE (r.lineup.user.getChildFile ("Warm.wav").existsAsFile());
    EXPECT_EQ (r.desktop.notices.size(), 1);
}

TEST (ConsoleFiles, SavingACopyProposesANameAndStoresTheFolder)
{
    // Leading digits and the separators after them are cut, so "12 - Word" becomes "Word" and
    // "7_-.x" becomes "x". A name made only of digits is kept whole, as nothing would be left of
    // it, and the extension stays the source's own.
    const std::pair<const char*, const char*> names[] = { { "12 - Word.wav", "QuillmereDavi-IR-Word.wav" },
                                                          { "0815.wav", "QuillmereDavi-IR-0815.wav" },
                                                          { "Plain.aiff", "QuillmereDavi-IR-Plain.aiff" },
                                                          { "7_-.x.wav", "QuillmereDavi-IR-x.wav" } };
    for (const auto& [file, copy] : names)
        EXPECT_EQ (Console::cabCopyName ("QuillmereDavi", juce::File ("/x").getChildFile (file)), copy) << file;

    FilesRig r (1);
    // With nothing selected there is nothing to copy, so no chooser opens.
    r.lineup.selected = -1;
    r.console->saveCab();
    EXPECT_TRUE (r.desktop.choosers.empty());

    r.lineup.selected = 0; // a factory file can be saved
    r.console->saveCab();
    ASSERT_EQ (r.desktop.choosers.size(), 1u);
    EXPECT_EQ (r.desktop.choosers[0].title, "Save the cabinet");
    EXPECT_EQ (r.desktop.choosers[0].start.getFileName(), "QuillmereDavi-IR-Closed.wav");
    EXPECT_EQ (r.desktop.choosers[0].patterns, "*.wav");
    const auto target = r.scratch.getChildFile ("out/Copy.wav");
    target.getParentDirectory().createDirectory();
    r.desktop.choosers[0].result ({ target });
    EXPECT_TRUE (target.existsAsFile());
    auto& settings = tollvane::appkit::SettingsStore::forProduct (r.processor->getProduct());
    EXPECT_EQ (settings.get ("cab_folder", {}).toString(), target.getParentDirectory().getFullPathName());

    r.console->saveCab(); // the stored folder is where the next chooser starts
    EXPECT_EQ (r.desktop.choosers[1].start.getParentDirectory(), target.getParentDirectory());
    // The folder of this target does not exist, so the copy fails and the file is reported as not
    // saved.
    const auto nowhere = r.scratch.getChildFile ("gone/deeper/Copy.wav");
    r.desktop.choosers[1].result ({ nowhere });
    EXPECT_EQ (r.desktop.notSaved, juce::Array<juce::File> (nowhere));

    // A copy that fails leaves the file it was to replace as it was, and nothing beside it.
    ASSERT_TRUE (target.replaceWithText ("the cabinet saved before"));
    // The chooser is opened while the source is still a proper file; it is spoilt only afterwards,
    // so the failure falls in the copying itself.
    r.console->saveCab();
    ASSERT_EQ (r.desktop.choosers.size(), 3u);
    const auto source = r.lineup.irFile (0);
    ASSERT_TRUE (source.deleteFile());
    // A folder of the same name passes a test for existence but cannot be copied as a file.
    ASSERT_TRUE (source.createDirectory()); // there, but no file to read
    r.desktop.choosers[2].result ({ target });
    EXPECT_EQ (target.loadFileAsString(), "the cabinet saved before");
    EXPECT_EQ (r.desktop.notSaved.getLast(), target);
    // Adds the visible entries and the hidden files, so that a temporary file left beside the
    // target would be counted as well. The one entry allowed is the target.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
                   + target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"),
               1);
}

TEST (ConsoleFiles, NothingToExportOpensNoChooser)
{
    FilesRig r;
    // Empties the list of captured devices, so that there is nothing to save and the console has
    // to return before it asks for a place.
    r.processor->capturedBlock.devices.clear();
    r.console->saveCapture();
    EXPECT_TRUE (r.desktop.choosers.empty());
}
} // namespace
