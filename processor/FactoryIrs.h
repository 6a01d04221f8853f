#pragma once

// The factory impulse responses shipped in the product's data folder ("IRs"), read once per
// process and shared by every processor. Any thread: a mutex guards the cache.

#include <juce_core/juce_core.h>

#include <memory>

namespace vantrellamp
{
struct Product;

using FactoryIrBytes = std::shared_ptr<const juce::MemoryBlock>;

// Reads factory IR index into the cache when it fits the product; true when its bytes are there.
bool cacheFactoryIr (const Product& product, int index);

// The bytes of factory IR index, read on first use; null when the row does not fit the
// product, or its file is missing, empty, larger than its header allows (irFileByteBound) or
// unreadable.
FactoryIrBytes loadFactoryIr (const Product& product, int index);
} // namespace vantrellamp
