/*
 * Reads the factory impulse responses of a product and hands out pointers to their bytes from
 * caches that live as long as the process. The first request for a product reads its set list and
 * the listed files into a pack, from which a lighter list of rows is made; later requests use that
 * list. A row that is offered but has no bytes needs cacheFactoryIr first, after which
 * loadFactoryIr finds it in the load cache. Entries are added and never erased, which is what
 * keeps the handed-out pointers valid.
 */
#include "processor/FactoryIrs.h"

#include "captures/DeviceLibrary.h"
#include "processor/IrBlobCache.h"
#include "catalogue/Product.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantrellamp
{
namespace
{
// Also the row the "cab_ir" parameter starts on.
constexpr int fallbackRow = 29;

juce::String relativePath (int row)
{
    const auto& r = cabIrTable[(std::size_t) row];
    return juce::String ("IRs/") + r.group + "/" + r.file;
}

std::shared_ptr<juce::MemoryBlock> readWhole (const juce::File& file)
{
    // Nothing larger than the IR store keeps could ever play, so it is never read.
    if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > (juce::int64) IrBlobCache::maxBytes)
        return {};

    auto bytes = std::make_shared<juce::MemoryBlock>();
    // An empty result counts as a failure, so a block returned from here holds at least one byte.
    if (! file.loadFileAsData (*bytes) || bytes->getSize() == 0)
        return {};
    return bytes;
}

// Product code to its 31 pack rows, built once from the set list.
struct PackCache
{
    std::mutex lock;
    std::map<std::string, std::vector<FactoryIrEntry>> packs;
};

PackCache& packCache()
{
    // Built on first use; C++ makes this initialisation safe when several threads arrive together.
    static PackCache instance;
    return instance;
}

// Product code to the 31 rows as loadFactoryIr hands them out.
struct ListCache
{
    std::mutex lock;
    std::map<std::string, std::vector<FactoryIr>> lists;
};

ListCache& listCache()
{
    static ListCache instance;
    return instance;
}

// Rows read on demand (cacheFactoryIr); an existing key is never overwritten.
struct LoadCache
{
    std::mutex lock;
    std::map<std::pair<std::string, int>, std::shared_ptr<juce::MemoryBlock>> entries;
};

LoadCache& loadCache()
{
    static LoadCache instance;
    return instance;
}

const std::vector<FactoryIrEntry>& packOf (const std::string& code, const juce::File& factory)
{
    auto& cache = packCache();
    // Held through the file reads below, so a product's pack is read once and a second thread
    // waits for it.
    const std::lock_guard<std::mutex> held (cache.lock);
    if (const auto found = cache.packs.find (code); found != cache.packs.end())
        return found->second;

    const auto listed = device::readSetList (factory, juce::String (code));
    std::vector<FactoryIrEntry> pack;
    pack.reserve ((std::size_t) cabIrCount);

    for (int row = 0; row < cabIrCount; ++row)
    {
        const auto path = relativePath (row);
        const bool inList = listed.contains (path);

        FactoryIrEntry entry;
        entry.group = cabIrTable[(std::size_t) row].group;
        entry.file = cabIrTable[(std::size_t) row].file;
        // With an empty set list every row is offered but none is read here; the bytes then come
        // from the load cache.
        entry.offered = inList || listed.isEmpty();
        if (inList)
        {
            if (auto bytes = readWhole (factory.getChildFile (path)))
            {
                // The pointer and size are taken before the move empties bytes. Moving the shared
                // pointer leaves the block where it is, so data stays valid while owner lives.
                entry.data = bytes->getData();
                entry.size = bytes->getSize();
                entry.owner = std::move (bytes);
            }
        }
        pack.push_back (std::move (entry));
    }

    return cache.packs.emplace (code, std::move (pack)).first->second;
}

// Entries are never removed and map nodes never move, so the list outlives the lock.
const std::vector<FactoryIr>& listOf (const std::string& code, const juce::File& factory)
{
    auto& cache = listCache();
    // The list's mutex is held while the pack's is taken: the one nesting of these caches.
    const std::lock_guard<std::mutex> held (cache.lock);
    if (const auto found = cache.lists.find (code); found != cache.lists.end())
        return found->second;

    std::vector<FactoryIr> list;
    // These rows carry bare pointers; the pack cache keeps the owners, so dropping a pack would
    // leave the list dangling.
    for (const auto& entry : packOf (code, factory))
        list.push_back ({ entry.data, (std::int32_t) entry.size, entry.group, entry.offered });

    return cache.lists.emplace (code, std::move (list)).first->second;
}
} // namespace

FactoryIr loadFactoryIrFrom (const Product& product, const juce::File& factory, int n)
{
    const std::string code (product.code);
    const auto& list = listOf (code, factory);
    if (list.empty())
        return {};

    // Clamps at both ends: with 31 rows, -1 gives row 0 and 40 gives row 30.
    const int g = n < 0 ? 0 : std::min (n, (int) list.size() - 1);
    if (g < 0 || g >= cabIrCount || ! product.factoryIrFits (g))
        return {};

    const auto& entry = list[(std::size_t) g];
    if (entry.hasBytes())
        return entry;

    if (entry.offered)
    {
        auto& cache = loadCache();
        const std::lock_guard<std::mutex> held (cache.lock);
        if (const auto found = cache.entries.find ({ code, g }); found != cache.entries.end())
            return { found->second->getData(), (std::int32_t) found->second->getSize(), entry.group, true };
        // Offered without bytes, which a caller can tell apart from the empty result of a row that
        // does not fit.
        return entry;
    }

    if (product.factoryIrFits (fallbackRow) && fallbackRow < (int) list.size())
        return list[(std::size_t) fallbackRow];
    return {};
}

bool cacheFactoryIrFrom (const Product& product, const juce::File& factory, int n)
{
    // Out-of-range rows are refused here, not clamped as in loadFactoryIrFrom, so nothing is
    // stored under a row nobody asked for.
    if (n < 0 || n >= cabIrCount || ! product.factoryIrFits (n))
        return false;

    // Read before the lock is taken, so a slow disk does not hold up lookups in the load cache.
    auto bytes = readWhole (factory.getChildFile (relativePath (n)));
    if (bytes == nullptr)
        return false;

    auto& cache = loadCache();
    const std::lock_guard<std::mutex> held (cache.lock);
    // When the key exists, emplace keeps the old block and drops the new one, so pointers already
    // handed out stay good.
    cache.entries.emplace (std::make_pair (std::string (product.code), n), std::move (bytes));
    return true;
}

FactoryIr loadFactoryIr (const Product& product, int n)
{
    return loadFactoryIrFrom (product, device::factoryFolder (product.code), n);
}

bool cacheFactoryIr (const Product& product, int n)
{
    return cacheFactoryIrFrom (product, device::factoryFolder (product.code), n);
}
} // namespace vantrellamp
