#include "processor/FactoryIrs.h"

#include "captures/DeviceLibrary.h"
#include "engine/CabIrBlock.h"
#include "processor/Product.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace vantrellamp
{
namespace
{
struct FactoryIrCache
{
    std::mutex lock;
    // A failed read is remembered as null, so a missing file costs one look per process
    // rather than one per timer tick.
    std::map<std::pair<juce::String, int>, FactoryIrBytes> entries;
};

FactoryIrCache& cache()
{
    static FactoryIrCache instance;
    return instance;
}

FactoryIrBytes readFactoryIr (const Product& product, int index)
{
    const auto folder = device::factoryFolder (product.code);
    const auto file = folder.getChildFile ("IRs").getChildFile (cabIrTable[(std::size_t) index].file);
    // The header says how large a usable file can be, so an oversized one is never read whole.
    if (! file.existsAsFile() || file.getSize() <= 0 || (std::uint64_t) file.getSize() > irFileByteBound (file))
        return {};

    auto bytes = std::make_shared<juce::MemoryBlock>();
    if (! file.loadFileAsData (*bytes) || bytes->getSize() == 0)
        return {};
    return bytes;
}
} // namespace

FactoryIrBytes loadFactoryIr (const Product& product, int index)
{
    if (! product.factoryIrFits (index))
        return {};

    auto& c = cache();
    const std::lock_guard<std::mutex> held (c.lock);
    const auto key = std::make_pair (juce::String (product.code), index);
    if (const auto found = c.entries.find (key); found != c.entries.end())
        return found->second;

    auto bytes = readFactoryIr (product, index);
    c.entries.emplace (key, bytes);
    return bytes;
}

bool cacheFactoryIr (const Product& product, int index)
{
    return loadFactoryIr (product, index) != nullptr;
}
} // namespace vantrellamp
