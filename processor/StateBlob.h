#pragma once

#include "appkit/StrictXml.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace vantrellamp
{
// The host's state blob: the framework's binary-wrapped XML ("VC2!", a 32-bit length, the
// text, a zero byte). Blobs travel between people inside projects, so reading one trusts
// nothing: the text is checked before the framework's recursive parser sees it.
namespace stateblob
{
// Deeper than anything this product writes (a "Workspace" is five levels deep), far below
// what would exhaust a host thread's stack in the framework's recursive parser and copies.
constexpr int maxDepth = 64;

// Whether the UTF-8 text is one well-formed element nesting at most maxLevels deep, in the
// plain subset the framework writes (the shared check of outside XML): anything outside it (a
// DOCTYPE with its entities, CDATA, comments inside elements) is refused, so the framework's
// parser meets exactly the structure checked here. Linear; never recursive.
using tollvane::appkit::isPlainXmlWithin;

// The tree of a blob, or an invalid tree when the framing, the text or its depth is refused.
juce::ValueTree read (const void* data, int sizeInBytes);

// The blob of a tree.
juce::MemoryBlock write (const juce::ValueTree& tree);

// Visits the tree and its descendants depth first, parents before children, never below
// maxDepth levels. The visitor returns whether to descend into the node it was given.
void forEachNode (const juce::ValueTree& root, const std::function<bool (juce::ValueTree&)>& visit);
} // namespace stateblob
} // namespace vantrellamp
