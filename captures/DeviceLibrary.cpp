#include "captures/DeviceLibrary.h"

#include "captures/Container.h"
#include "captures/RigMember.h"
#include "catalogue/Product.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

namespace vantrellamp::device
{
namespace
{
// The user's devices folder is searched this many folder levels down.
constexpr int userFolderDepth = 8;

std::filesystem::path realPathOf (const juce::File& file)
{
    std::error_code error;
#if JUCE_WINDOWS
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

juce::String metadataText (const std::map<std::string, std::string>& metadata, const char* key)
{
    const auto found = metadata.find (key);
    return found == metadata.end() ? juce::String() : fromUtf8 (found->second);
}

// The framework's value of a JSON value; depth is bounded by the caller's check.
juce::var toVar (const nlohmann::json& v)
{
    switch (v.type())
    {
        case nlohmann::json::value_t::string:
        {
            const auto& t = v.get_ref<const std::string&>();
            return juce::var (juce::String::fromUTF8 (t.data(), (int) t.size()));
        }
        case nlohmann::json::value_t::boolean: return juce::var (v.get<bool>());
        case nlohmann::json::value_t::number_integer:
        {
            const auto n = v.get<std::int64_t>();
            return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? juce::var ((int) n) : juce::var ((juce::int64) n);
        }
        case nlohmann::json::value_t::number_unsigned:
        {
            const auto n = v.get<std::uint64_t>();
            return n <= (std::uint64_t) std::numeric_limits<int>::max() ? juce::var ((int) n)
                 : n <= (std::uint64_t) std::numeric_limits<juce::int64>::max() ? juce::var ((juce::int64) n)
                                                                                 : juce::var ((double) n);
        }
        case nlohmann::json::value_t::number_float: return juce::var (v.get<double>());
        case nlohmann::json::value_t::array:
        {
            juce::Array<juce::var> items;
            for (const auto& item : v)
                items.add (toVar (item));
            return juce::var (items);
        }
        case nlohmann::json::value_t::object:
        {
            auto* object = new juce::DynamicObject();
            for (auto it = v.begin(); it != v.end(); ++it)
                if (! it.key().empty()) // the framework has no empty property names
                    object->setProperty (juce::Identifier (juce::String::fromUTF8 (it.key().data(), (int) it.key().size())),
                                         toVar (it.value()));
            return juce::var (object);
        }
        default: return {};
    }
}

bool isPackZip (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (".vantrellrig.zip");
}

void addPack (const juce::File& child, bool isFactory, DeviceList& list, const juce::StringArray& folders)
{
    Device device;
    device.file = child;
    device.isZip = ! child.isDirectory();
    device.isFactory = isFactory;
    device.folders = folders;
    device.version = child.getLastModificationTime();

    const auto bytes = readRigMember (device, "rig.json");
    if (bytes.isEmpty())
        return;

    bool ok = false;
    device.rig = readRig (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), &ok);
    if (! ok || device.rig.chain.empty())
        return;

    device.name = child.getFileName().upToFirstOccurrenceOf (".", false, false).trim();
    device.alias = fromUtf8 (device.rig.name).trim();
    device.rigId = fromUtf8 (device.rig.rig_id).trim();
    device.familyId = fromUtf8 (device.rig.family_id).trim();
    if (device.name.isEmpty())
        device.name = device.alias;

    for (const auto& item : device.rig.chain)
        if (item.kind != 3)
        {
            device.toneType = toneTypeOf (fromUtf8 (item.tone_type));
            device.slotType = slotTypeOf (fromUtf8 (item.slot));
            break;
        }

    list.add (std::move (device));
}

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
    device.slotType = slotTypeOf (slot.isNotEmpty() ? slot : metadataText (metadata, "gear_type"));
    const auto model = metadataText (metadata, "gear_model");
    device.name = model.isNotEmpty() ? model : child.getFileNameWithoutExtension();
    device.alias = metadataText (metadata, "alias").trim();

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

void scanInto (const juce::File& folder, bool isFactory, DeviceList& list, const juce::StringArray& folders, int depth,
               const juce::StringArray* setList, std::vector<std::filesystem::path>& above)
{
    if (! folder.isDirectory())
        return;

    above.push_back (realPathOf (folder));

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::yes))
    {
        const auto child = entry.getFile();
        const auto fileName = child.getFileName();

        if (setList != nullptr && ! setList->contains (fileName))
            continue;

        if (entry.isDirectory())
        {
            if (child.getChildFile ("rig.json").existsAsFile())
            {
                addPack (child, isFactory, list, folders);
            }
            else if (depth > 0)
            {
                // A link back to a folder above would list the same devices again and again.
                const auto real = realPathOf (child);
                if (real.empty() || std::find (above.begin(), above.end(), real) != above.end())
                    continue;

                auto inner = folders;
                inner.add (fileName);
                scanInto (child, isFactory, list, inner, depth - 1, nullptr, above);
            }
        }
        else if (isPackZip (child))
        {
            addPack (child, isFactory, list, folders);
        }
        else if (child.hasFileExtension ("nam;fern"))
        {
            addModelFile (child, isFactory, list, folders);
        }
    }

    above.pop_back();
}
} // namespace

juce::File firstExistingFolder (const juce::Array<juce::File>& candidates)
{
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;

    return candidates.isEmpty() ? juce::File() : candidates.getFirst();
}

juce::File factoryFolder (const juce::String& productCode)
{
    return firstExistingFolder (factoryFolderCandidates (productCode));
}

juce::StringArray readSetList (const juce::File& factory, const juce::String& setName)
{
    const auto file = factory.getChildFile ("sets").getChildFile (setName + ".txt");
    juce::StringArray result;
    if (! file.existsAsFile())
        return result;

    // Set files are a few hundred bytes; a larger one is no set file of ours.
    const auto bytes = readCappedFile (file, rigDescriptionMaxBytes);
    for (const auto& line : juce::StringArray::fromLines (bytes.toString()))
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
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

DeviceList readDeviceLibrary (const juce::String& productCode, int slotFilter)
{
    const auto devices = devicesFolder (productCode);
    const auto factory = factoryFolder (productCode);
    const auto setList = readSetList (factory, productCode);
    return mergeDeviceFolders (slotFilter, factory, devices, setList);
}

DeviceList mergeDeviceFolders (int slotFilter, const juce::File& factory, const juce::File& devices,
                               const juce::StringArray& setList)
{
    DeviceList list;
    scanDeviceFolder (factory, true, list, {}, 0, &setList);
    scanDeviceFolder (devices, false, list, {}, userFolderDepth, nullptr);

    list.removeIf ([] (const Device& d) { return d.slotType == 3; });
    dedupeDevices (list);
    if (slotFilter != 2)
        keepSlotType (list, slotFilter);
    buildDeviceMenu (list);
    return list;
}

void scanDeviceFolder (const juce::File& folder, bool isFactory, DeviceList& list, const juce::StringArray& folders,
                       int depth, const juce::StringArray* setList)
{
    std::vector<std::filesystem::path> above;
    scanInto (folder, isFactory, list, folders, depth, setList, above);
}

std::map<std::string, std::string> readNamMetadata (const char* text, std::size_t size)
{
    std::map<std::string, std::string> result;
    if (text == nullptr || size > captureFileMaxBytes)
        return result;
    // Checked before any parser sees it: a recursive one would overflow the stack of the
    // thread that builds the processor.
    if (! jsonDepthWithin (text, text + size, containerMaxJsonDepth))
        return result;

    // Parsed strictly, as the capture loader parses it; the framework's own parser overflows
    // signed integers on long digit runs. The values then take the framework's text forms.
    const auto document = nlohmann::json::parse (text, text + size, nullptr, false);
    if (document.is_discarded() || ! document.is_object())
        return result;
    const auto metadata = document.find ("metadata");
    if (metadata == document.end() || ! metadata->is_object())
        return result;

    for (auto it = metadata->begin(); it != metadata->end(); ++it)
    {
        const auto value = toVar (it.value());
        const auto shown = value.isObject() || value.isArray() ? juce::JSON::toString (value, true) : value.toString();
        result[it.key()] = shown.toStdString();
    }
    return result;
}

std::map<std::string, std::string> readDeviceMetadata (const juce::File& modelFile)
{
    const auto bytes = readCappedFile (modelFile, captureFileMaxBytes);
    if (bytes.isEmpty())
        return {};

    if (modelFile.hasFileExtension ("fern"))
        return readContainerMetadata (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());

    return readNamMetadata (static_cast<const char*> (bytes.getData()), bytes.getSize());
}
} // namespace vantrellamp::device
