#pragma once

// The factory impulse responses shipped in the product's data folder: "IRs/<group>/<file>",
// offered by the product's set list. Read once per process and shared by every processor.
// Any thread: each of the three caches has its own mutex.

#include <juce_core/juce_core.h>

#include <memory>

namespace vantrellamp
{
struct Product;

// A factory IR as the caches know it. The bytes belong to the caches and stay valid until
// the process ends; null when they were not read.
struct FactoryIr
{
    const void* bytes = nullptr;
    std::int32_t size = 0;
    juce::String group;
    bool offered = false;

    bool hasBytes() const noexcept { return bytes != nullptr && size > 0; }
};

// One row of a product's factory pack.
struct FactoryIrEntry
{
    juce::String group;
    juce::String file;
    const void* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<juce::MemoryBlock> owner; // null when not read
    bool offered = false;
};

// The factory IR of row n: n below 0 gives row 0; a row that does not fit the product gives
// nothing; an offered row without bytes is looked up in the load cache; a row neither read
// nor offered falls back to row 29 when that fits.
FactoryIr loadFactoryIr (const Product& product, int n);

// Reads row n's file into the load cache; true when it was read (or was there already).
bool cacheFactoryIr (const Product& product, int n);

// The same over a given factory folder (the public functions pass the product's). The caches
// are keyed by product code, so the first folder used for a code is the one it keeps.
FactoryIr loadFactoryIrFrom (const Product& product, const juce::File& factory, int n);
bool cacheFactoryIrFrom (const Product& product, const juce::File& factory, int n);
} // namespace vantrellamp
