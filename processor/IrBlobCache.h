#pragma once

#include "irfolder/IrFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>
#include <set>

namespace vantrellamp
{
// The key of an impulse response's bytes: their FNV-1a 64-bit hash as 16 lower-case hex
// digits, "-", then the byte count ("abc" gives "e71fa2190541574b-3").
juce::String irBlobKey (const void* data, size_t size);
juce::String irBlobKey (const juce::MemoryBlock& bytes);

// The bytes of the user impulse responses the states refer to, by irBlobKey. A key names the
// same bytes for as long as it is stored; the owner releases what nothing refers to any more.
//
// Message thread, except that the lock makes single insertions and lookups safe from any
// thread. Whoever reads entries directly holds the lock for as long as it uses them.
class IrBlobCache
{
public:
    // The IR file cap: every file the cabinet plays can be stored, and so travel.
    static constexpr size_t maxBytes = (size_t) maxIrFileBytes;

    IrBlobCache() = default;
    ~IrBlobCache();

    // Stores the bytes under their key unless that key is stored already; the key, or empty
    // (nothing stored) for no bytes or more than maxBytes.
    juce::String add (juce::MemoryBlock bytes);

    bool contains (const juce::String& key) const;

    // Forgets every entry whose key is not kept; the bytes released. inUse points at an entry
    // that readers holding the lock may read: when that entry goes, it is set to null.
    size_t releaseAllBut (const std::set<juce::String>& kept, std::atomic<const juce::MemoryBlock*>& inUse);

    // An "EmbeddedIRs" tree with one "IR" child (property "data") per stored key, each key
    // once, in the given order; an invalid tree when none of the keys is stored.
    juce::ValueTree buildEmbeddedIrs (const juce::StringArray& keys) const;

    juce::CriticalSection lock;
    std::map<juce::String, juce::MemoryBlock> entries;

    JUCE_DECLARE_NON_COPYABLE (IrBlobCache)
};
} // namespace vantrellamp
