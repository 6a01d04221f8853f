#include "processor/CabChoice.h"

#include "channels/IrFolder.h"
#include "engine/CabIrBlock.h"
#include "processor/AmpProcessor.h"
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

constexpr int defaultCabRow = 29;
// States saved before "cab_opening" was written had this row as their default cabinet.
constexpr int legacyDefaultCabRow = 21;

juce::String baseName (int row)
{
    return juce::String (cabIrTable[(std::size_t) row].file).upToLastOccurrenceOf (".", false, false);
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
        if (file.getSize() > (juce::int64) IrBlobCache::maxBytes)
            continue;

        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || openIrReader (bytes.getData(), bytes.getSize()) == nullptr)
            continue;

        if (auto key = store.add (std::move (bytes)); key.isNotEmpty())
            return PickedIr { key, file.getFileNameWithoutExtension(),
                              file.getRelativePathFrom (folder).replaceCharacter ('\\', '/') };
    }

    return std::nullopt;
}
} // namespace

juce::String CabChoice::key() const
{
    if (missingName.isNotEmpty())
        return "missing:" + missingName;
    if (storedEntry != nullptr)
        return "user:" + userKey;
    return "factory:" + juce::String (factoryIndex);
}

CabChoice AmpProcessor::cabChoice()
{
    CabChoice choice;

    if (auto* parameter = parameters.getParameter ("cab_ir"))
        choice.factoryIndex = juce::jlimit (0, cabIrCount - 1, nearestIndex (parameter->convertFrom0to1 (parameter->getValue()), 0));

    const auto& state = parameters.state;
    if (const auto key = state.getProperty (cabIrUserKey).toString(); key.isNotEmpty())
    {
        {
            const juce::ScopedLock held (irBlobCache.lock);
            if (const auto found = irBlobCache.entries.find (key); found != irBlobCache.entries.end())
                choice.storedEntry = &found->second;
        }

        if (choice.storedEntry != nullptr)
        {
            choice.userKey = key;
            choice.name = state.getProperty (cabIrNameKey).toString();
            choice.from = state.getProperty (cabIrFromKey).toString();
        }
        else
        {
            const auto name = state.getProperty (cabIrNameKey).toString();
            choice.missingName = name.isNotEmpty() ? name : key;
        }
        return choice;
    }

    if (engine == nullptr || ! engine->drawsCabinets())
        if (loadFactoryIr (product, choice.factoryIndex) == nullptr && product.factoryIrFits (choice.factoryIndex))
            choice.missingName = cabIrTable[(std::size_t) choice.factoryIndex].file;

    return choice;
}

void AmpProcessor::preloadCabIr()
{
    // Missing without a user key in the state: a factory row that fits but was not read.
    const auto choice = cabChoice();
    if (choice.missingName.isNotEmpty() && parameters.state.getProperty (cabIrUserKey).toString().isEmpty())
        (void) cacheFactoryIr (product, choice.factoryIndex);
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
                    if (const auto bytes = loadFactoryIr (product, defaultCabRow))
                        key = irBlobCache.add (*bytes);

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
} // namespace vantrellamp
