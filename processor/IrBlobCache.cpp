/*
 * Stores impulse response bytes under a key computed from their content, so equal files share one
 * entry. States carry the key; the store turns a list of keys into a tree of embedded bytes for
 * saving, and drops entries that no kept key names.
 */
#include "processor/IrBlobCache.h"

#include "processor/StateKeys.h"

#include <cstdint>

namespace vantrellamp
{
juce::String irBlobKey (const void* data, size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    for (size_t i = 0; i < size; ++i)
    {
        // The xor comes before the multiplication, as FNV-1a requires; saved keys depend on that
        // order. The product wraps modulo 2 to the 64.
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }

    // Hex conversion drops leading zeros, so the padding keeps the hash part 16 digits wide.
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16) + "-" + juce::String ((juce::uint64) size);
}

juce::String irBlobKey (const juce::MemoryBlock& bytes)
{
    return irBlobKey (bytes.getData(), bytes.getSize());
}

IrBlobCache::~IrBlobCache() = default;

juce::String IrBlobCache::add (juce::MemoryBlock bytes)
{
    if (bytes.getSize() == 0 || bytes.getSize() > maxBytes)
        return {};

    auto key = irBlobKey (bytes);

    const juce::ScopedLock held (lock);
    // An entry already stored is left untouched, so pointers to it stay valid.
    entries.try_emplace (key, std::move (bytes));
    return key;
}

bool IrBlobCache::contains (const juce::String& key) const
{
    const juce::ScopedLock held (lock);
    return entries.find (key) != entries.end();
}

size_t IrBlobCache::releaseAllBut (const std::set<juce::String>& kept, std::atomic<const juce::MemoryBlock*>& inUse)
{
    size_t released = 0;
    const juce::ScopedLock held (lock);
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (kept.count (it->first) == 0)
        {
            // A copy, because a failed exchange overwrites its first argument. inUse is cleared
            // before the erase frees the block.
            const juce::MemoryBlock* going = &it->second;
            inUse.compare_exchange_strong (going, nullptr);
            released += it->second.getSize();
            it = entries.erase (it);
        }
        else
        {
            ++it;
        }
    }
    return released;
}

juce::ValueTree IrBlobCache::buildEmbeddedIrs (const juce::StringArray& keys) const
{
    using namespace statekeys;

    juce::ValueTree embedded (embeddedIrsType);
    juce::StringArray added;

    for (const auto& key : keys)
    {
        if (added.contains (key))
            continue;

        // Filled with a copy under the lock, so the tree is built without holding it.
        juce::var bytes;
        {
            const juce::ScopedLock held (lock);
            if (const auto found = entries.find (key); found != entries.end())
                bytes = found->second;
        }

        if (bytes.isVoid())
            continue;

        juce::ValueTree ir (irType);
        ir.setProperty (dataKey, std::move (bytes), nullptr);
        embedded.appendChild (ir, nullptr);
        added.add (key);
    }

    return embedded.getNumChildren() > 0 ? embedded : juce::ValueTree();
}
} // namespace vantrellamp
