#include "processor/CabChoice.h"

#include "irfolder/IrFolder.h"
#include "engine/CabIrBlock.h"
#include "processor/AmpProcessor.h"
#include "processor/CabSynth.h"
#include "processor/FactoryIrs.h"
#include "processor/SmallHelpers.h"
#include "processor/StateBlob.h"
#include "processor/StateKeys.h"

#include <cmath>
#include <optional>

namespace vantrellamp
{
namespace
{
using namespace statekeys;

static_assert ((std::uint64_t) maxIrFileBytes == CabIrBlock::maxFileBytes, "one IR file cap for the folder and the cabinet");

constexpr int defaultCabRow = 29;
// States saved before "cab_opening" was written had this row as their default cabinet.
constexpr int legacyDefaultCabRow = 21;

juce::String baseName (int row)
{
    return juce::String (cabIrTable[(std::size_t) row].file).upToLastOccurrenceOf (".", false, false);
}

juce::String relativeFrom (const juce::File& file, const juce::File& folder)
{
    return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
}

// The bytes of a file the cabinet can play: at most what the IR store keeps, read whole,
// a WAV or AIFF openIrReader takes.
std::optional<juce::MemoryBlock> playableIrBytes (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > (juce::int64) IrBlobCache::maxBytes)
        return std::nullopt;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || openIrReader (bytes.getData(), bytes.getSize()) == nullptr)
        return std::nullopt;
    return bytes;
}

// A file of the user's IR folder the cabinet can play: its key in the IR store, its name and
// its path inside the folder.
struct PickedIr
{
    juce::String key, name, from;
};

std::optional<PickedIr> firstUsableIr (IrBlobCache& store, const juce::String& productCode)
{
    const auto folder = userIrFolder (productCode);

    for (const auto& file : listUserIrFiles (folder))
    {
        // The size first: a file larger than the store keeps is never read. A file gone since
        // the listing fails the read.
        auto bytes = playableIrBytes (file);
        if (! bytes.has_value())
            continue;

        if (auto key = store.add (std::move (*bytes)); key.isNotEmpty())
            return PickedIr { key, file.getFileNameWithoutExtension(), relativeFrom (file, folder) };
    }

    return std::nullopt;
}
} // namespace

juce::String CabChoice::reference() const
{
    if (missing.isNotEmpty())
        return "missing:" + missing;
    if (entry != nullptr)
        return "user:" + userKey;
    return "factory:" + juce::String (index);
}

CabChoice AmpProcessor::cabChoice()
{
    CabChoice choice;

    if (auto* parameter = parameters.getParameter ("cab_ir"))
        choice.index = juce::jlimit (0, cabIrCount - 1, nearestIndex (parameter->convertFrom0to1 (parameter->getValue()), 0));

    const auto& state = parameters.state;
    if (const auto key = state.getProperty (cabIrUserKey).toString(); key.isNotEmpty())
    {
        {
            const juce::ScopedLock held (irBlobCache.lock);
            if (const auto found = irBlobCache.entries.find (key); found != irBlobCache.entries.end())
                choice.entry = &found->second;
        }

        if (choice.entry != nullptr)
        {
            choice.userKey = key;
            choice.name = state.getProperty (cabIrNameKey).toString();
            choice.from = state.getProperty (cabIrFromKey).toString();
        }
        else
        {
            const auto name = state.getProperty (cabIrNameKey).toString();
            choice.missing = name.isNotEmpty() ? name : key;
        }
        return choice;
    }

    // Only a row the set offers but whose file is absent is missing; one it does not offer
    // falls back to the default row.
    if (engine == nullptr || ! engine->drawsCabinets())
        if (const auto factory = loadFactoryIr (product, choice.index);
            product.factoryIrFits (choice.index) && ! factory.hasBytes() && factory.offered)
            choice.missing = cabIrTable[(std::size_t) choice.index].file;

    return choice;
}

void AmpProcessor::preloadCabIr()
{
    // Missing without a user key in the state: a factory row that fits but was not read.
    const auto choice = cabChoice();
    if (choice.missing.isNotEmpty() && parameters.state.getProperty (cabIrUserKey).toString().isEmpty())
        (void) cacheFactoryIr (product, choice.index);
}

void AmpProcessor::migrateCabOpening (juce::ValueTree& tree)
{
    stateblob::forEachNode (tree, [this] (juce::ValueTree& node) {
        if (! node.hasType (stateType))
            return true;

        const int opening = node.hasProperty (cabOpeningKey) ? (int) node.getProperty (cabOpeningKey) : legacyDefaultCabRow;

        if (opening >= 0 && opening < cabIrCount && opening != defaultCabRow)
        {
            // The cabinet was the default of its day: it becomes today's default.
            if (auto cab = node.getChildWithProperty (idKey, "cab_ir"); cab.isValid())
                if (nearestIndex ((double) cab.getProperty (valueKey), -1) == opening)
                    cab.setProperty (valueKey, (double) defaultCabRow, nullptr);

            // Channels name their cabinet, and a user IR may be the old default's file.
            if (product.makeEngine != nullptr)
            {
                const auto oldName = baseName (opening);
                const auto newName = baseName (defaultCabRow);

                if (node.getProperty (cabIrNameKey).toString() == oldName)
                {
                    juce::String key;
                    if (const auto factory = loadFactoryIr (product, defaultCabRow); factory.hasBytes())
                        key = irBlobCache.add (juce::MemoryBlock (factory.bytes, (size_t) factory.size));

                    if (key.isNotEmpty())
                    {
                        const auto from = node.getProperty (cabIrFromKey).toString()
                                              .replace (cabIrTable[(std::size_t) opening].file,
                                                        cabIrTable[(std::size_t) defaultCabRow].file);
                        node.setProperty (cabIrUserKey, key, nullptr);
                        node.setProperty (cabIrNameKey, newName, nullptr);
                        node.setProperty (cabIrFromKey, from, nullptr);
                    }
                }

                auto rename = [&] (juce::ValueTree channel) {
                    if (channel.getProperty (cabinetKey).toString() == oldName)
                        channel.setProperty (cabinetKey, newName, nullptr);
                };
                for (auto child : node)
                {
                    rename (child);
                    for (auto grandchild : child)
                        rename (grandchild);
                }
            }
        }

        node.setProperty (cabOpeningKey, defaultCabRow, nullptr);
        return true;
    });
}

void AmpProcessor::pickFallbackUserIr (juce::ValueTree& tree)
{
    if (! product.isBassChain())
        return;

    // The folder is read once per pass, and only when some state needs it.
    bool folderRead = false;
    std::optional<PickedIr> picked;

    stateblob::forEachNode (tree, [this, &folderRead, &picked] (juce::ValueTree& node) {
        if (! node.hasType (stateType))
            return true;

        if (node.getProperty (cabIrUserKey).toString().isNotEmpty())
            return false;

        // A drawn cabinet is drawn again on a product that draws them; no file replaces it.
        if (drawsCabinets() && parseCabDescription (node.getProperty (cabIrFromKey).toString()).has_value())
            return false;

        int row = defaultCabRow;
        if (node == parameters.state)
        {
            if (auto* parameter = parameters.getParameter ("cab_ir"))
                row = nearestIndex (parameter->convertFrom0to1 (parameter->getValue()), defaultCabRow);
        }
        else if (const auto cab = node.getChildWithProperty (idKey, "cab_ir"); cab.isValid())
        {
            row = nearestIndex ((double) cab.getProperty (valueKey), defaultCabRow);
        }

        if (row <= cabIrCount - 1 && product.factoryIrFits (row))
            return false;

        if (! folderRead)
        {
            picked = firstUsableIr (irBlobCache, product.code);
            folderRead = true;
        }

        if (picked.has_value())
        {
            node.setProperty (cabIrNameKey, picked->name, nullptr);
            node.setProperty (cabIrFromKey, picked->from, nullptr);
            node.setProperty (cabIrUserKey, picked->key, nullptr);
        }
        return false;
    });
}

void recordUserIr (juce::ValueTree& state, const juce::File& file, const juce::File& folder, const juce::String& key)
{
    state.setProperty (cabIrNameKey, file.getFileNameWithoutExtension(), nullptr);
    state.setProperty (cabIrFromKey, relativeFrom (file, folder), nullptr);
    state.setProperty (cabIrUserKey, key, nullptr);
}

bool AmpProcessor::importUserIr (const juce::File& file)
{
    auto bytes = playableIrBytes (file);
    if (! bytes.has_value())
        return false;

    const auto key = irBlobCache.add (std::move (*bytes));
    if (key.isEmpty())
        return false;

    recordUserIr (parameters.state, file, userIrFolder (product.code), key);
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    return true;
}
} // namespace vantrellamp
