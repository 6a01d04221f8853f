// The IR file list of the channel facade: the factory IRs the product's set offers, then the
// user's own files, with the operations that import, select, rename and recognise them.
// Message thread.

#include "channels/Channels.h"

#include "captures/DeviceLibrary.h"
#include "irfolder/IrFolder.h"
#include "channels/LineupKeys.h"
#include "engine/CabIrBlock.h"
#include "processor/AmpProcessor.h"
#include "processor/CabChoice.h"
#include "processor/IrBlobCache.h"
#include "processor/StateKeys.h"

#include <algorithm>

namespace vantrellamp::channels
{
namespace
{
// The bytes of a file of at most maxIrFileBytes, read whole; nothing otherwise.
std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file)
{
    // Checking the size before loading keeps an oversized file out of memory. A file of exactly
    // maxIrFileBytes still passes.
    if (! file.existsAsFile() || file.getSize() > maxIrFileBytes)
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return std::nullopt;
    return bytes;
}
} // namespace

// Rebuilds the list from nothing, so indices from before a rescan no longer hold. Factory entries
// take 0 to factoryIrCount - 1 and user entries follow: with 3 factory and 2 user files, the
// user's are 3 and 4. The other methods tell the two kinds apart by this order alone.
void Channels::rescanIrs()
{
    irFiles.clear();
    factoryIrCount = 0;
    contentIds.clear();

    if (lineup.drawsCabinets)
        return;

    const auto code = juce::String (processor.getProduct().code);
    const auto factory = device::factoryFolder (code);
    const auto factoryIrs = factory.getChildFile ("IRs");

    juce::Array<juce::File> offered;
    for (const auto& name : device::readSetList (factory, code))
    {
        if (! name.startsWith ("IRs/"))
            continue;
        const auto file = factory.getChildFile (name);
        // The prefix was tested on the text, this tests the resolved path: "IRs/../x.wav" passes
        // the first and is dropped here. Names without a file on disk are skipped too.
        if (file.isAChildOf (factoryIrs) && file.existsAsFile())
            offered.add (file);
    }
    irFiles = acceptedIrFiles (offered, factoryIrs);
    // Taken before the user's files are appended, while the list holds factory entries only.
    factoryIrCount = irFiles.size();

    const auto folder = userIrFolder (code);
    if (folder.isDirectory())
    {
        juce::Array<juce::File> found;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
            if (! file.getFileName().startsWith ("."))
                found.add (file);
        irFiles.addArray (acceptedIrFiles (found, {}));
    }

    contentIds.clear();
}

// Compares by path with the list as it stood before, so it must run after rescanIrs. With 3
// factory entries and a user list going from "b" to "a", "b", "c", count is 2 and firstIndex 3. A
// file that reached the folder in another way since the earlier scan counts as well.
Channels::ImportResult Channels::resultOf (const juce::Array<juce::File>& before, const IrImportReport& report) const
{
    ImportResult result;
    result.tooLarge = report.tooLarge;
    result.refused = report.refused;
    result.cancelled = report.cancelled;
    for (int i = factoryIrCount; i < irFiles.size(); ++i)
    {
        if (before.contains (irFiles.getReference (i)))
            continue;
        ++result.count;
        if (result.firstIndex < 0)
            result.firstIndex = i;
    }
    return result;
}

Channels::ImportResult Channels::importIrFiles (const juce::Array<juce::File>& files)
{
    // A copy, because rescanIrs clears irFiles.
    const auto before = irFiles;
    const auto report = importIntoIrFolder (files, userIrFolder (processor.getProduct().code));
    rescanIrs();
    return resultOf (before, report);
}

bool Channels::startIrImport (const juce::Array<juce::File>& files, std::function<void (const ImportResult&)> done)
{
    if (importingIrs())
        return false;
    // The job lives in this facade, which it calls back: it is stopped and waited for before
    // the facade goes, and its result is then never delivered.
    irImport.reset();
    irImport = std::make_unique<IrImportJob> (files, userIrFolder (processor.getProduct().code),
                                              [this, before = irFiles, done = std::move (done)] (IrImportReport report) {
                                                  // The rescan precedes done, so that firstIndex
                                                  // refers to the list the callback will find.
                                                  rescanIrs();
                                                  if (done)
                                                      done (resultOf (before, report));
                                              });
    return true;
}

void Channels::cancelIrImport()
{
    // Only asks the job to stop. The job is kept, and importingIrs stays true until it counts as
    // delivered.
    if (irImport != nullptr)
        irImport->cancel();
}

bool Channels::importingIrs() const
{
    return irImport != nullptr && ! irImport->delivered();
}

// A finished job is kept so that its progress can still be read. Don't hold the pointer across
// startIrImport, which destroys the previous job.
const IrImportProgress* Channels::irImportProgress() const
{
    return irImport != nullptr ? &irImport->status() : nullptr;
}

void Channels::selectIr (int n)
{
    if (n < 0 || n >= irFiles.size() || n == selectedIrIndex())
        return;

    const auto file = irFiles[n];
    auto bytes = readSmallFile (file);
    // The bytes must open as an IR before the store or the state is touched, so a file that fails
    // leaves the current selection as it was.
    if (! bytes.has_value() || openIrReader (bytes->getData(), bytes->getSize()) == nullptr)
        return;

    const auto key = processor.irBlobCache.add (std::move (*bytes));
    if (key.isEmpty())
        return;

    recordUserIr (processor.parameters.state, file, userIrFolder (processor.getProduct().code), key);
    // The selection is no parameter, so the host has to be told separately that the state changed.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void Channels::selectUserIrFile (const juce::File& file)
{
    auto& state = processor.parameters.state;
    const auto folder = userIrFolder (processor.getProduct().code);
    state.setProperty (statekeys::cabIrNameKey, file.getFileNameWithoutExtension(), nullptr);
    // Stored with forward slashes, so "Rooms\Big.wav" on Windows reads the same on other
    // platforms.
    state.setProperty (statekeys::cabIrFromKey, file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'), nullptr);
}

// Every refusal comes before the records are touched, so false means that neither the channels nor
// the selection changed. The rescan comes last, when the file has its new name.
bool Channels::renameUserIr (int n, const juce::String& newName)
{
    if (n < factoryIrCount || n >= irFiles.size())
        return false;

    const auto file = irFiles[n];
    const auto oldName = file.getFileNameWithoutExtension();

    const auto legal = juce::File::createLegalFileName (newName.trim());
    // Whatever follows the last dot is dropped, as the old extension is put back below: "Warm.wav"
    // typed for an .aif file gives "Warm.aif".
    const auto stem = legal.containsChar ('.') ? legal.upToLastOccurrenceOf (".", false, false) : legal;
    // A name starting with "." would hide the file from the list while the channels name it.
    if (stem.isEmpty() || stem.startsWithChar ('.'))
        return false;

    const auto folder = userIrFolder (processor.getProduct().code);
    if (! file.exists() || file == folder || ! file.isAChildOf (folder))
        return false;

    const auto target = file.getSiblingFile (stem + file.getFileExtension());
    // An unchanged name skips the move, since the target would then be the file itself and be
    // refused as existing.
    if (target != file)
    {
        if (target.exists() || ! file.moveFileTo (target))
            return false;
    }

    const auto renamed = target.getFileNameWithoutExtension();
    // Records name a cabinet by file name without folder or extension, so each channel record
    // holding the old name is rewritten.
    if (auto node = findLineupNode(); node.isValid())
        for (auto child : node)
            if (child.hasType (channelType) && child.getProperty (recordCabinetKey).toString() == oldName)
                child.setProperty (recordCabinetKey, renamed, nullptr);

    // The bytes are the same after a rename, so the stored key still fits and only name and path
    // are updated.
    if (selectedUserIrName() == oldName)
        selectUserIrFile (target);

    rescanIrs();
    return true;
}

// The key decides whether a user IR is selected: without one, a name left in the state is ignored.
juce::String Channels::selectedUserIrName() const
{
    const auto& state = processor.parameters.state;
    if (state.getProperty (statekeys::cabIrUserKey).toString().isEmpty())
        return {};
    return state.getProperty (statekeys::cabIrNameKey).toString();
}

// Hashes a file only when first asked for. The index must be valid, and the returned reference
// holds until the next rescan.
const juce::String& Channels::contentIdOf (int i)
{
    contentIds.resize ((std::size_t) irFiles.size());
    auto& id = contentIds[(std::size_t) i];
    if (! id.has_value())
    {
        // Read once per rescan, also when it fails: an unreadable file is not tried again.
        const auto bytes = readSmallFile (irFiles.getReference (i));
        id = bytes.has_value() ? irBlobKey (*bytes) : juce::String();
    }
    return *id;
}

// The name is tried first because it needs no file access; the key finds a file renamed outside
// the program. The key can't be empty here, so an unreadable file, whose id is empty, never
// matches. Among duplicates the first wins, factory entries before the user's.
int Channels::selectedIrIndex()
{
    const auto name = selectedUserIrName();
    if (name.isEmpty())
        return -1;

    for (int i = 0; i < irFiles.size(); ++i)
        if (irFiles.getReference (i).getFileNameWithoutExtension() == name)
            return i;

    const auto key = processor.parameters.state.getProperty (statekeys::cabIrUserKey).toString();
    for (int i = 0; i < irFiles.size(); ++i)
        if (contentIdOf (i) == key)
            return i;
    return -1;
}

bool Channels::selectionDiffers()
{
    const int i = selectedIrIndex();
    if (i < 0)
        return false;

    // A different name means the entry was found by its bytes.
    if (irFiles.getReference (i).getFileNameWithoutExtension() != selectedUserIrName())
        return true;

    const auto& id = contentIdOf (i);
    // Found by name, so the bytes are compared. An unreadable file has an empty id and isn't
    // reported as different.
    return id.isNotEmpty() && id != processor.parameters.state.getProperty (statekeys::cabIrUserKey).toString();
}

int Channels::defaultFactoryIr() const
{
    const int factory = std::min (irFiles.size(), (int) factoryIrCount);
    for (int i = 0; i < factory; ++i)
        if (lineup.defaultCab != nullptr && irDisplayName (irFiles.getReference (i)).equalsIgnoreCase (lineup.defaultCab))
            return i;
    // Without a match the first entry serves, which is a user file when there are no factory ones.
    return irFiles.isEmpty() ? -1 : 0;
}

juce::String Channels::factoryIrPath (int n) const
{
    if (n < 0 || n >= std::min (irFiles.size(), (int) factoryIrCount))
        return {};

    const auto irs = device::factoryFolder (processor.getProduct().code).getChildFile ("IRs");
    const auto parent = irFiles.getReference (n).getParentDirectory();
    // A file directly in "IRs" has no subfolder to report: "IRs/Bass/A.wav" gives "Bass",
    // "IRs/A.wav" gives an empty string.
    if (! parent.isAChildOf (irs))
        return {};
    return parent.getRelativePathFrom (irs).replaceCharacter ('\\', '/');
}
} // namespace vantrellamp::channels
