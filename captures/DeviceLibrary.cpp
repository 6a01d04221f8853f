/*
 * Builds a product's device list from its factory folder and the devices found in the user's
 * folder. One recursive walk turns each child into a device, either from a pack's description or
 * from a single capture's metadata, and the merge step then joins both sources, removes
 * duplicates, filters by slot and puts the result in menu order. Two process-wide tables, each
 * behind its own mutex, remember what was read from packs and captures, so repeated scans mostly
 * cost file-system queries. A mutex is held for the lookup and again for the store but not for the
 * file read between them: two threads may read the same file at once, and the later store replaces
 * the earlier.
 */
#include "captures/DeviceLibrary.h"

#include "cabir/TomlUtf8.h"
#include "captures/Container.h"
#include "captures/RigMember.h"
#include "captures/StrictJson.h"
#include "catalogue/Product.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

namespace vantrellamp::device
{
namespace
{
// The user's devices folder is searched this many folder levels down.
constexpr int userFolderDepth = 8;

// Resolves links and relative parts so that two routes to one folder compare equal. An empty path
// means it could not be resolved, for example because the folder vanished or may not be read.
std::filesystem::path realPathOf (const juce::File& file)
{
    std::error_code error;
#if JUCE_WINDOWS
    // The wide form keeps characters outside the active code page, which a narrow path would lose
    // on Windows.
    auto path = std::filesystem::canonical (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error);
#else
    auto path = std::filesystem::canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);
#endif
    return error ? std::filesystem::path() : path;
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// A missing key and an empty value give the same empty string, which is what the fallbacks in
// addModelFile test for.
juce::String metadataText (const std::map<std::string, std::string>& metadata, const char* key)
{
    const auto found = metadata.find (key);
    return found == metadata.end() ? juce::String() : fromUtf8 (found->second);
}

// Links are followed, so a link to a regular file counts. A file whose state cannot be read counts
// as not regular.
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
#if JUCE_WINDOWS
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error);
#else
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toStdString()), error);
#endif
}

bool isPackZip (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (".vantrellrig.zip");
}

// The pack's description, read once per process and again only when the zip or the folder's
// "rig.json" changes size or modification time: every instance scans the same folders.
Rig knownRig (const Device& device, bool& ok)
{
    // Failed reads are kept too, with ok false, so a broken pack is not opened again on each scan.
    struct Known
    {
        juce::int64 size = -1;
        juce::int64 modified = 0;
        Rig rig;
        bool ok = false;
    };
    static std::mutex mutex;
    static std::map<juce::String, Known> known;

    // For a pack folder the stamp comes from the "rig.json" inside it, as editing that file need
    // not change the folder's own time. The key stays the path of the pack itself.
    const auto described = device.isZip ? device.file : device.file.getChildFile ("rig.json");
    const auto path = device.file.getFullPathName();
    const auto size = described.getSize();
    const auto modified = described.getLastModificationTime().toMilliseconds();
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (const auto found = known.find (path); found != known.end() && found->second.size == size && found->second.modified == modified)
        {
            ok = found->second.ok;
            return found->second.rig;
        }
    }

    // The stamp was taken before this read. If the file changes meanwhile, the entry is stored
    // under the old stamp, and the next call sees a mismatch and reads again.
    Rig rig;
    ok = false;
    if (const auto bytes = readRigMember (device, "rig.json"); ! bytes.isEmpty())
        rig = readRig (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), &ok);

    const std::lock_guard<std::mutex> guard (mutex);
    known[path] = { size, modified, rig, ok };
    return rig;
}

// Appends nothing when the description is unreadable or its chain is empty; the scan notices that
// by the unchanged list size.
void addPack (const juce::File& child, bool isFactory, DeviceList& list, const juce::StringArray& folders)
{
    Device device;
    device.file = child;
    device.isZip = ! child.isDirectory();
    device.isFactory = isFactory;
    device.folders = folders;
    device.version = child.getLastModificationTime();

    bool ok = false;
    device.rig = knownRig (device, ok);
    if (! ok || device.rig.chain.empty())
        return;

    // Cuts at the first dot, so "Plexi.vantrellrig.zip" becomes "Plexi". A name that starts with a
    // dot leaves nothing, and the alias from the description steps in.
    device.name = child.getFileName().upToFirstOccurrenceOf (".", false, false).trim();
    device.alias = fromUtf8 (device.rig.name).trim();
    device.rigId = fromUtf8 (device.rig.rig_id).trim();
    device.familyId = fromUtf8 (device.rig.family_id).trim();
    if (device.name.isEmpty())
        device.name = device.alias;

    // The first chain item whose kind is not 3 decides tone and slot for the whole pack. If every
    // item is of kind 3, the defaults stay: tone 0 and slot 2, unspecified.
    for (const auto& item : device.rig.chain)
        if (item.kind != 3)
        {
            device.toneType = toneTypeOf (fromUtf8 (item.tone_type));
            device.slotType = slotTypeOf (fromUtf8 (item.slot));
            break;
        }

    list.add (std::move (device));
}

// Lists the file even when its metadata is empty: the name then comes from the file name. Wraps
// the capture in a rig with a one-item chain, so later code can treat it like a pack.
void addModelFile (const juce::File& child, bool isFactory, DeviceList& list, const juce::StringArray& folders)
{
    const auto metadata = readDeviceMetadata (child);

    Device device;
    device.file = child;
    device.isModelFile = true;
    device.isFactory = isFactory;
    device.folders = folders;
    device.version = juce::Time (0);
    device.toneType = toneTypeOf (metadataText (metadata, "tone_type"));
    const auto slot = metadataText (metadata, "slot");
    // "slot" wins over "gear_type", which is consulted only when "slot" is missing or empty.
    device.slotType = slotTypeOf (slot.isNotEmpty() ? slot : metadataText (metadata, "gear_type"));
    const auto model = metadataText (metadata, "gear_model");
    device.name = model.isNotEmpty() ? model : child.getFileNameWithoutExtension();
    device.alias = metadataText (metadata, "alias").trim();

    // Must follow the name and alias assignments, since label() chooses between them.
    const auto label = device.label().toStdString();
    ChainItem item;
    item.kind = 0;
    item.kindText = "nam";
    item.tone_type = metadataText (metadata, "tone_type").toStdString();
    item.circuit = metadataText (metadata, "device").toStdString();
    item.models.name = label;
    ModelFile file;
    file.file = child.getFileName().toStdString();
    item.models.files.push_back (std::move (file));
    device.rig.name = label;
    device.rig.chain.push_back (std::move (item));

    list.add (std::move (device));
}

// The set list filters the direct children of the first folder only, because the recursion passes
// none. "above" holds the resolved paths from the first folder down to this one; each call pushes
// one and pops it before returning, so the leave-early cases inside the loop must not return.
void scanInto (const juce::File& folder, bool isFactory, DeviceList& list, const juce::StringArray& folders, int depth,
               const juce::StringArray* setList, std::vector<std::filesystem::path>& above, const ScanWatch* watch)
{
    if (! folder.isDirectory())
        return;

    above.push_back (realPathOf (folder));

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::yes))
    {
        // Breaks instead of returning so that the pop at the end still runs. The callers up the
        // recursion ask again at their next child.
        if (watch != nullptr && watch->stopped && watch->stopped())
            break;
        const auto child = entry.getFile();
        const auto fileName = child.getFileName();

        if (setList != nullptr && ! setList->contains (fileName))
            continue;
        if (watch != nullptr && watch->before)
            watch->before (child);
        // Remembered to tell whether this child added anything, be it one device or a whole
        // subtree.
        const int had = list.size();

        if (entry.isDirectory())
        {
            // A folder with "rig.json" is taken as a pack at any depth, even 0, and is never
            // searched for further devices, whether or not its description can be read.
            if (child.getChildFile ("rig.json").existsAsFile())
            {
                addPack (child, isFactory, list, folders);
            }
            else if (depth > 0)
            {
                // A link back to a folder above would list the same devices again and again.
                const auto real = realPathOf (child);
                // With "Devices/A/loop" linking to "Devices", the resolved path is already in the
                // stack and the link is skipped. A link to a sibling folder is followed, so its
                // devices can appear twice in the raw list. An unresolvable folder is skipped
                // because it could not be checked for a loop.
                if (real.empty() || std::find (above.begin(), above.end(), real) != above.end())
                    continue;

                auto inner = folders;
                inner.add (fileName);
                // Starting at depth 8, the first subfolder is scanned with 7 and the eighth level
                // with 0, where plain folders are no longer entered.
                scanInto (child, isFactory, list, inner, depth - 1, nullptr, above, watch);
            }
        }
        // Only files the system keeps as bytes: a pipe or a device named like a capture would
        // keep the scan waiting for ever.
        else if (! isRegularFile (child))
        {
            continue;
        }
        else if (isPackZip (child))
        {
            addPack (child, isFactory, list, folders);
        }
        else if (child.hasFileExtension ("nam;fern"))
        {
            addModelFile (child, isFactory, list, folders);
        }

        // Hands over the whole list so far, not only the new devices. After a nested folder it can
        // report again what the inner call already reported.
        if (watch != nullptr && watch->found && list.size() > had)
            watch->found (list);
    }

    above.pop_back();
}
} // namespace

juce::File firstExistingFolder (const juce::Array<juce::File>& candidates)
{
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;

    // Falling back to a folder that does not exist gives callers a path to work with; scanning it
    // simply finds nothing.
    return candidates.isEmpty() ? juce::File() : candidates.getFirst();
}

juce::File factoryFolder (const juce::String& productCode)
{
    return firstExistingFolder (factoryFolderCandidates (productCode));
}

// An empty result does not mean "no filter": mergeKnownDevices passes it on as a set list, and
// then no factory child matches.
juce::StringArray readSetList (const juce::File& factory, const juce::String& setName)
{
    const auto file = factory.getChildFile ("sets").getChildFile (setName + ".txt");
    juce::StringArray result;
    if (! file.existsAsFile())
        return result;

    // Set files are a few hundred bytes; a larger one is no set file of ours, and neither is
    // one that is not UTF-8 by the strict rule.
    const auto bytes = readCappedFile (file, rigDescriptionMaxBytes);
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (! cabir::isValidUtf8 (text))
        return result;
    // "  Plexi.nam " yields "Plexi.nam", while "# amps" is dropped. The entries are compared with
    // complete file names, extension and letter case included.
    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size())))
    {
        const auto trimmed = line.trim();
        if (trimmed.isNotEmpty() && ! trimmed.startsWithChar ('#'))
            result.add (trimmed);
    }
    return result;
}

juce::File userAmpsFolder (const juce::String& productCode)
{
    return userProductFolder (productCode);
}

juce::File devicesFolder (const juce::String& productCode)
{
    auto folder = userAmpsFolder (productCode).getChildFile ("Devices");
    // A failed creation is ignored; the path is returned anyway and a scan of it stays empty.
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

DeviceList readDeviceLibrary (const juce::String& productCode, int slotFilter)
{
    const auto devices = devicesFolder (productCode);
    const auto factory = factoryFolder (productCode);
    // The product code doubles as the name of the set.
    const auto setList = readSetList (factory, productCode);
    return mergeKnownDevices (slotFilter, factory, setList, knownUserDevices (devices));
}

DeviceList mergeDeviceFolders (int slotFilter, const juce::File& factory, const juce::File& devices,
                               const juce::StringArray& setList)
{
    return mergeKnownDevices (slotFilter, factory, setList, scanUserDevices (devices));
}

DeviceList scanUserDevices (const juce::File& devices, const ScanWatch* watch)
{
    DeviceList list;
    std::vector<std::filesystem::path> above;
    scanInto (devices, false, list, {}, userFolderDepth, nullptr, above, watch);
    return list;
}

DeviceList mergeKnownDevices (int slotFilter, const juce::File& factory, const juce::StringArray& setList,
                              const DeviceList& user)
{
    DeviceList list;
    // Depth 0 keeps the factory scan to the folder's direct children.
    scanDeviceFolder (factory, true, list, {}, 0, &setList);
    list.addArray (user);

    // Removed before duplicates are settled, so devices of slot type 3 take no part in that
    // choice.
    list.removeIf ([] (const Device& d) { return d.slotType == 3; });
    dedupeDevices (list);
    // As a filter, 2 means every slot type, whereas on a device it means unspecified, so the
    // filter step is skipped altogether.
    if (slotFilter != 2)
        keepSlotType (list, slotFilter);
    buildDeviceMenu (list);
    return list;
}

void scanDeviceFolder (const juce::File& folder, bool isFactory, DeviceList& list, const juce::StringArray& folders,
                       int depth, const juce::StringArray* setList)
{
    std::vector<std::filesystem::path> above;
    scanInto (folder, isFactory, list, folders, depth, setList, above, nullptr);
}

std::map<std::string, std::string> readNamMetadata (juce::InputStream& stream)
{
    // Read strictly, as the capture loader reads it (a recursive parser would overflow the
    // stack of the thread that builds the processor, and the framework's own overflows signed
    // integers on long digit runs), and only up to the end of the metadata, which comes
    // before the weights. The values then take the framework's text forms.
    std::map<std::string, std::string> result;
    const auto document = readStrictJsonMember (stream, captureFileMaxBytes, containerMaxJsonDepth, "metadata");
    // Points into the parsed document, which therefore has to stay alive until the loop below is
    // done. Anything but an object gives null and so an empty result.
    auto* metadata = document ? document->getDynamicObject() : nullptr;
    if (metadata == nullptr)
        return result;

    for (const auto& member : metadata->getProperties())
    {
        const auto& value = member.value;
        // Nested objects and arrays become JSON on a single line; plain values use their ordinary
        // text, without quotes for strings.
        const auto shown = value.isObject() || value.isArray() ? juce::JSON::toString (value, true) : value.toString();
        result[member.name.toString().toStdString()] = shown.toStdString();
    }
    return result;
}

std::map<std::string, std::string> readNamMetadata (const char* text, std::size_t size)
{
    if (text == nullptr)
        return {};
    // The stream reads the caller's memory without copying it, which suffices because it is gone
    // before this function returns.
    juce::MemoryInputStream stream (text, size, false);
    return readNamMetadata (stream);
}

std::map<std::string, std::string> readDeviceMetadata (const juce::File& modelFile)
{
    // Every instance of the product scans the same folders: a file's metadata is read once
    // per process, and again only when its size or modification time changes.
    struct Known
    {
        juce::int64 size = -1;
        juce::int64 modified = 0;
        std::map<std::string, std::string> metadata;
    };
    static std::mutex mutex;
    static std::map<juce::String, Known> known;

    const auto path = modelFile.getFullPathName();
    const auto size = modelFile.getSize();
    const auto modified = modelFile.getLastModificationTime().toMilliseconds();
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (const auto found = known.find (path); found != known.end() && found->second.size == size && found->second.modified == modified)
            return found->second.metadata;
    }

    std::map<std::string, std::string> metadata;
    // The sign is tested first, since a negative size would turn into a huge number in the cast.
    // Empty and oversized files are not opened, and their empty result is remembered like any
    // other.
    if (size > 0 && (std::uint64_t) size <= captureFileMaxBytes)
    {
        if (modelFile.hasFileExtension ("fern"))
        {
            const auto bytes = readCappedFile (modelFile, captureFileMaxBytes);
            metadata = readContainerMetadata (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        }
        else if (juce::FileInputStream stream (modelFile); stream.openedOk())
        {
            metadata = readNamMetadata (stream);
        }
    }

    const std::lock_guard<std::mutex> guard (mutex);
    // Replaces the entry of an older state of the file, so the table holds one entry per path.
    known[path] = { size, modified, metadata };
    return metadata;
}
} // namespace vantrellamp::device
