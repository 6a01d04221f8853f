// The console's file actions: the drawn-cabinet menu, the cabinet panel and the cabinet
// slider's steps, adding, dropping, removing, renaming and copying cabinet files, and saving
// the capture heard as a model file.

#include "irfolder/IrFolder.h"
#include "console/Console.h"
#include "console/DesktopServices.h"
#include "platform/FilePaths.h"
#include "processor/AmpProcessor.h"
#include "processor/SettingsStore.h"

namespace vantrellamp::face
{
namespace
{
// saveCab and saveCapture keep this store's address in callbacks that never look at the console,
// so the reference has to stay valid after the console is gone.
tollvane::appkit::SettingsStore& settingsOf (AmpProcessor& processor)
{
    return tollvane::appkit::SettingsStore::forProduct (processor.getProduct());
}

// The overwrite question belongs to the chooser: the save callbacks replace whatever file comes
// back without asking again.
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;

// The file of the cabinet in use when it is one of the user's (not a factory file); none otherwise.
juce::File selectedUserIr (ConsoleChannels* lineup)
{
    // The list holds the factory entries first and the user's after them, so with 10 factory
    // entries of 14 in all, only 10 to 13 pass. A selection of -1 fails the first test as well.
    if (lineup == nullptr)
        return {};
    const int i = lineup->selectedIrIndex();
    if (i < lineup->factoryIrCount() || i >= lineup->irCount())
        return {};
    return lineup->irFile (i);
}

// Where the file stands in the list now (the list may have been rescanned since it was
// picked); -1 when it is gone.
int irIndexOf (const ConsoleChannels& lineup, const juce::File& file)
{
    // The search runs to the end, so if the same file stood at 3 and 7 the answer would be 7.
    int k = -1;
    for (int j = 0; j < lineup.irCount(); ++j)
        if (lineup.irFile (j) == file)
            k = j;
    return k;
}
} // namespace

// The stored text is used only if it still names a folder. The absolute-path test comes before a
// juce::File is built, because juce::File is not meant to be made from a relative path. A folder
// that was deleted or unmounted since falls back to the user's documents.
juce::File Console::storedFolder (const char* key) const
{
    const auto path = settingsOf (processor).get (key, juce::String()).toString();
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        return juce::File (path);
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

// Choosing a cabinet while the section is off has to make it heard, so the pick paths call this
// after selecting. It writes nothing when the cabinet is already on.
void Console::switchCabinetOn()
{
    if (channels != nullptr && ! channels->isCabOn())
        channels->setCabOn (true);
}

// With no lineup this still goes to the drawn menu, which then holds just its header; showCabs
// would return without showing anything.
void Console::openCabinetMenu (const juce::MouseEvent&)
{
    if (channels == nullptr || channels->drawsCabinets())
        showDrawnCabs();
    else
        showCabs();
}

//==============================================================================
juce::PopupMenu Console::drawnCabsMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("CABINET");
    if (channels == nullptr)
        return menu;
    // A cabinet is marked only while the section is on. With it off, CABINET OFF carries the mark
    // alone, though the slot is still remembered.
    const bool on = channels->isCabOn();
    const int slot = channels->cabinetSlot();
    // Each entry captures its index by value, since the menu is shown and answered after this loop
    // has ended.
    for (int i = 0; i < channels->cabinetCount(); ++i)
        addChoice (menu, channels->factoryCabName (i), on && i == slot, [i] (Console& c) { c.pickDrawnCab (i); });
    menu.addSeparator();
    addChoice (menu, "CABINET OFF", ! on, [] (Console& c) { c.toggleCabinet(); });
    return menu;
}

void Console::showDrawnCabs()
{
    finishTapTempo();
    showMenu (drawnCabsMenu(), juce::PopupMenu::Options().withMousePosition());
}

void Console::pickDrawnCab (int slot)
{
    if (channels == nullptr)
        return;
    // The upper bound is held at 0 or more because jlimit needs its limits in order. With 4
    // cabinets a slot of 7 becomes 3; with none, any slot becomes 0.
    channels->setCabinetSlot (juce::jlimit (0, std::max (0, channels->cabinetCount() - 1), slot));
    switchCabinetOn();
    rebindChannelKnobs();
}

void Console::toggleCabinet()
{
    if (channels == nullptr)
        return;
    channels->setCabOn (! channels->isCabOn());
    syncCabinetReadout();
}

void Console::showCabs()
{
    finishTapTempo();
    if (channels == nullptr)
        return;
    // The panel keeps these actions and may call them later, so they hold the console weakly and
    // do nothing once it has gone.
    auto weak = juce::WeakReference<Console> (this);
    // Wraps a plain console action in that weak check. Only pick stays outside it, since it takes
    // an index.
    const auto with = [weak] (std::function<void (Console&)> f) {
        return [weak, f = std::move (f)] {
            if (auto* c = weak.get())
                f (*c);
        };
    };
    ConsoleChannels::CabPanelActions actions;
    actions.pick = [weak] (int index) {
        if (auto* c = weak.get(); c != nullptr && c->channels != nullptr)
        {
            // Select first, then switch on, then rebind, so that the slider and the readout are
            // set from the final state.
            c->channels->selectIr (index);
            c->switchCabinetOn();
            c->rebindChannelKnobs();
        }
    };
    actions.add = with ([] (Console& c) { c.chooseCabsToAdd(); });
    actions.save = with ([] (Console& c) { c.saveCab(); });
    actions.rename = with ([] (Console& c) { c.renameCab(); });
    actions.remove = with ([] (Console& c) { c.removeCab(); });
    // OK closes through the sheet's own onClose, so the sheet is taken down in one place whichever
    // way it ends.
    actions.ok = with ([] (Console& c) {
        if (c.sheet != nullptr && c.sheet->onClose)
            c.sheet->onClose();
    });
    actions.bypass = with ([] (Console& c) {
        if (c.channels != nullptr)
            c.channels->setCabOn (! c.channels->isCabOn());
    });
    // The panel is offered the console's size less 72 each way, so an 800 by 600 console gives 728
    // by 528. When no panel comes back, no sheet is shown.
    if (auto panel = channels->makeCabPanel ({ getWidth() - 72, getHeight() - 72 }, std::move (actions)))
        showSheet (std::move (panel));
}

// Fits the cabinet slider to the lineup as it stands: its number of steps, what a step does and
// whether it can be moved. Call it after anything that alters the list; it ends by rebinding, so
// callers need not do that for the slider unless they change the selection afterwards.
void Console::cabinetsChanged()
{
    if (channels == nullptr || plateSliders[2] == nullptr)
        return;
    auto& slider = *plateSliders[2];
    const bool draws = channels->drawsCabinets();
    const int entries = draws ? channels->cabinetCount() : channels->irCount();
    // Never fewer than two steps, because positions are divided by n - 1 below.
    const int n = std::max (2, entries);
    if (slider.steps != n)
    {
        // Keeps the step number, not the position, when the count changes. With 5 steps a value of
        // 0.5 is step 2; with 9 steps that same step lies at 2 / 8 = 0.25. A step past the new end
        // is limited to the last one.
        const int k = slider.steps < 2 ? 0 : juce::roundToInt ((float) (slider.steps - 1) * slider.value);
        slider.steps = n;
        slider.value = (float) juce::jlimit (0, n - 1, k) / (float) (n - 1);
        slider.repaint();
    }

    // Drawn cabinets keep the slider live whatever their count. An IR list with fewer than two
    // entries has nothing to choose between, so the slider is dimmed and loses its hook.
    if (draws || entries >= 2)
    {
        // The kind of lineup is captured here while the cabinet count is read at each step, so the
        // hook must be set again when a lineup of the other kind arrives. setChannels does that by
        // calling this method.
        slider.onStep = [this, draws] (int k) {
            if (channels == nullptr)
                return;
            if (draws)
                channels->setCabinetSlot (juce::jlimit (0, std::max (0, channels->cabinetCount() - 1), k));
            else
                channels->selectIr (k);
            switchCabinetOn();
            syncCabinetReadout();
        };
        slider.setEnabled (true);
        slider.setAlpha (1.0f);
    }
    else
    {
        slider.onStep = nullptr;
        slider.setEnabled (false);
        slider.setAlpha (0.35f);
    }
    // Comes last because it places the slider by the step count set above.
    rebindChannelKnobs();
}

//==============================================================================
void Console::chooseCabsToAdd()
{
    // The chooser answers later, so the callback checks that the console still exists. It opens in
    // the folder that saveCab stored and stores none itself.
    auto weak = juce::WeakReference<Console> (this);
    desktopServices().chooseFiles (
        cabinetChooser, "Add cabinets", storedFolder ("cab_folder"), "*.wav;*.aif;*.aiff;*.zip",
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems,
        [weak] (const juce::Array<juce::File>& files) {
            auto* console = weak.get();
            if (console == nullptr || files.isEmpty())
                return;
            juce::StringArray paths;
            for (const auto& f : files)
                paths.add (f.getFullPathName());
            console->addCabinetFiles (paths);
        });
}

// Both the chooser and a file drop end here. A call made while an import runs is dropped, not
// queued.
void Console::addCabinetFiles (const juce::StringArray& paths)
{
    // One import at a time: the list it lands in is the one it started from.
    if (channels == nullptr || importingCabinets)
        return;
    juce::Array<juce::File> files;
    // Relative paths are skipped before a juce::File is made from them.
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            files.add (juce::File (path));
    // Set before the import starts, because the callback may run inside startIrImport. Setting it
    // afterwards would mark as running an import that has already landed, and block later ones.
    importingCabinets = true;
    channels->startIrImport (files, [weak = juce::WeakReference<Console> (this)] (const ConsoleChannels::IrImport& result) {
        if (auto* console = weak.get())
            console->cabinetImportLanded (result);
    });
    // Still set only if the import has not landed yet; otherwise there is no progress to show.
    if (importingCabinets)
        showCabinetImport();
}

void Console::cabinetImportLanded (const ConsoleChannels::IrImport& result)
{
    // Takes down the progress text, and leaves the name tag alone when no import was marked as
    // running.
    if (importingCabinets)
        nameTag.say ({}, {});
    importingCabinets = false;
    // The slider gets its new step count before the selection below, so that the rebind can place
    // it on the added entry.
    cabinetsChanged();
    // A negative index means there is no new entry to select, and the cabinet in use stays.
    if (result.firstIndex >= 0)
    {
        // selectCabinet does not refresh the controls, hence the rebind after it.
        selectCabinet (result.firstIndex);
        rebindChannelKnobs();
    }
    // One import can bring both kinds of refusal, and each gets its own notice. The 8 is only
    // wording here: the sorting into tooLarge is done before this method, so a changed limit must
    // be changed in this text too.
    if (! result.tooLarge.isEmpty())
        desktopServices().showNotice (juce::MessageBoxIconType::WarningIcon, "Not added",
                                      result.tooLarge.joinIntoString ("\n")
                                          + "\n\nA cabinet is kept inside the session it plays in, and an IR over "
                                          + juce::String (8) + " MB does not fit.");
    if (! result.refused.isEmpty())
        desktopServices().showNotice (juce::MessageBoxIconType::WarningIcon, "Not added",
                                      result.refused.joinIntoString ("\n")
                                          + "\n\nThe cabinet plays WAV and AIFF files of up to 5 seconds, "
                                            "and these are not such files, or are damaged.");
}

// Shows the count only while an import is marked as running and progress can be read. It reads the
// numbers once, so each further update needs another call.
void Console::showCabinetImport()
{
    int written = 0, met = 0;
    if (! importingCabinets || channels == nullptr || ! channels->irImportProgress (written, met))
        return;
    const auto box = cabinetLegend.getBounds().toFloat();
    // Centred on the cabinet legend and 22 above it, the same spot the drop hint uses.
    nameTag.say ({ box.getX() + box.getWidth() * 0.5f, box.getY() - 22.0f },
                 "ADDING CABINETS: " + juce::String (written) + " OF " + juce::String (met) + " - ESC STOPS");
}

// Only asks for the stop. importingCabinets stays set until cabinetImportLanded clears it, so no
// second import can begin in between.
void Console::stopCabinetImport()
{
    if (importingCabinets && channels != nullptr)
        channels->cancelIrImport();
}

void Console::selectCabinet (int index)
{
    if (channels == nullptr)
        return;
    channels->selectIr (index);
    switchCabinetOn();
}

// One usable path is enough to accept the whole drag: a sound file, a folder or a zip. The other
// paths are passed on with it and sorted out by the import. A lineup of drawn cabinets takes no
// files.
bool Console::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (channels == nullptr || channels->drawsCabinets())
        return false;
    for (const auto& path : files)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File f (path);
        if (isIrFile (f) || f.isDirectory() || (f.existsAsFile() && f.hasFileExtension ("zip")))
            return true;
    }
    return false;
}

void Console::fileDragEnter (const juce::StringArray&, int, int)
{
    const auto box = cabinetLegend.getBounds().toFloat();
    nameTag.say ({ box.getX() + box.getWidth() * 0.5f, box.getY() - 22.0f }, "DROP TO ADD A CABINET");
}

void Console::fileDragExit (const juce::StringArray&)
{
    nameTag.say ({}, {});
}

void Console::filesDropped (const juce::StringArray& files, int, int)
{
    // The hint is cleared before the import starts, since the import may put its progress in the
    // same tag.
    nameTag.say ({}, {});
    addCabinetFiles (files);
}

//==============================================================================
void Console::removeCab()
{
    // A factory entry, or no selection, gives an empty file and ends it here, before any question
    // is asked.
    const auto file = selectedUserIr (channels);
    if (file == juce::File())
        return;
    // The two character sets are matched one to one, so both - and _ become a space: "Old_Cab-2"
    // is shown as "Old Cab 2".
    const auto name = irDisplayName (file).replaceCharacters ("-_", "  ").trim();
    auto weak = juce::WeakReference<Console> (this);
    // The question is answered later, so the callback carries the file and not its index, which a
    // rescan could have moved.
    desktopServices().confirm ("Remove the cabinet?", name + "\n\nIts file goes to the Trash.", "Remove", nullptr,
                               [weak, file] (bool remove) {
                                   auto* c = weak.get();
                                   if (! remove || c == nullptr || c->channels == nullptr)
                                       return;
                                   auto& lineup = *c->channels;
                                   const int k = irIndexOf (lineup, file);
                                   const auto folder = userIrFolder (c->processor.getProduct().code);
                                   // All is checked again at the moment of removal: the file must
                                   // still be listed among the user's entries, exist on disk and
                                   // lie in the user's folder. A file gone from the list has k =
                                   // -1 and fails the first test.
                                   if (k < lineup.factoryIrCount() || k >= lineup.irCount() || ! file.existsAsFile()
                                       || ! file.isAChildOf (folder))
                                       return;
                                   // If the move fails, the list and the selection stay as they
                                   // were.
                                   if (! desktopServices().moveToTrash (file))
                                       return;
                                   // The rescan comes before cabinetsChanged, which reads the
                                   // count from the list.
                                   lineup.rescanIrs();
                                   c->cabinetsChanged();
                                   if (lineup.irCount() > 0)
                                       lineup.selectIr (std::min (lineup.irCount() - 1, k));
                                   c->rebindChannelKnobs();
                               });
}

void Console::renameCab()
{
    const auto file = selectedUserIr (channels);
    if (file == juce::File())
        return;
    auto weak = juce::WeakReference<Console> (this);
    desktopServices().textPrompt ("Rename the cabinet", file.getFileNameWithoutExtension(), [weak, file] (const juce::String& newName) {
        auto* c = weak.get();
        if (c == nullptr || c->channels == nullptr)
            return;
        // Looked up again by file, as the list may have changed while the prompt was open.
        const int k = irIndexOf (*c->channels, file);
        bool renamed = false;
        {
            // The change covers the rename alone; it ends with this block, before the controls are
            // refreshed or a notice appears.
            Workspace::Change change (c->processor.workspace);
            renamed = c->channels->renameUserIr (k, newName);
        }
        if (renamed)
            c->cabinetsChanged();
        else
            desktopServices().showNotice (juce::MessageBoxIconType::WarningIcon, "Not renamed",
                                          newName + "\n\nThere is a cabinet of that name already, or the file would not move.");
    });
}

// Drops an ordering number from the front of the name and puts the product code there instead.
// With code XY, "03-Brit.wav" becomes "XY-IR-Brit.wav". A name of digits alone keeps them, so
// "412.wav" becomes "XY-IR-412.wav".
juce::String Console::cabCopyName (const juce::String& productCode, const juce::File& file)
{
    auto stem = file.getFileNameWithoutExtension();
    const int k = stem.initialSectionContainingOnly ("0123456789").length();
    if (k > 0 && k < stem.length())
        stem = stem.substring (k).trimCharactersAtStart ("-_. ");
    return productCode + "-IR-" + stem + file.getFileExtension();
}

// Unlike removing and renaming, this works for factory entries too, since the source is only read.
void Console::saveCab()
{
    if (channels == nullptr)
        return;
    const int i = channels->selectedIrIndex();
    if (i < 0 || i >= channels->irCount())
        return;
    const auto source = channels->irFile (i);
    const auto start = storedFolder ("cab_folder").getChildFile (cabCopyName (juce::String (processor.getProduct().code), source));
    // The result carries what it writes and needs no console.
    auto* settings = &settingsOf (processor);
    desktopServices().chooseFiles (cabinetChooser, "Save the cabinet", start, "*" + source.getFileExtension(), saveFlags,
                                   [settings, source] (const juce::Array<juce::File>& files) {
                                       if (files.isEmpty() || files[0] == juce::File())
                                           return;
                                       // The folder is remembered before the copy, so it is kept
                                       // even when the copy fails.
                                       const auto target = files[0];
                                       settings->set ("cab_folder", target.getParentDirectory().getFullPathName());
                                       if (! platform::copyFileReplacing (source, target))
                                           desktopServices().showNotSaved (target);
                                   });
}

void Console::saveCapture()
{
    // The capture is exported before the chooser opens, so the file holds what was in use when
    // saving was asked for, even if the controls move while a name is chosen.
    auto capture = processor.capturedBlock.exportNearestCapture();
    if (capture.bytes.isEmpty())
        return;
    const auto name = juce::String (processor.getProduct().code) + "-NamA2-" + capture.name + CapturedBlock::clockSuffix (capture.clock) + ".nam";
    auto* settings = &settingsOf (processor);
    // Shared because the callback is stored in a copyable function; copies of it then share one
    // block of bytes. The bytes are known not to be empty, which matters as replaceWithData
    // deletes the target when given none.
    auto bytes = std::make_shared<juce::MemoryBlock> (std::move (capture.bytes));
    desktopServices().chooseFiles (captureChooser, "Save the capture", storedFolder ("capture_folder").getChildFile (name),
                                   "*.nam", saveFlags, [settings, bytes] (const juce::Array<juce::File>& files) {
                                       if (files.isEmpty() || files[0] == juce::File())
                                           return;
                                       const auto target = files[0];
                                       settings->set ("capture_folder", target.getParentDirectory().getFullPathName());
                                       if (! target.replaceWithData (bytes->getData(), bytes->getSize()))
                                           desktopServices().showNotSaved (target);
                                   });
}
} // namespace vantrellamp::face
