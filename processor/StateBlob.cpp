/*
 * Converts between a value tree and the host's binary state blob, and walks trees without
 * recursion. Reading goes from the frame through the UTF-8 and depth checks to the parser, and the
 * first stage that refuses gives an invalid tree; writing leaves the framing to the framework. No
 * state is kept between calls.
 */
#include "processor/StateBlob.h"

#include "cabir/TomlUtf8.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace vantrellamp::stateblob
{
namespace
{
constexpr juce::uint32 blobMagic = 0x21324356; // "VC2!" little-endian
} // namespace

juce::ValueTree read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != blobMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* start = static_cast<const char*> (data) + 8;
    // The smaller length wins, so a length field beyond the buffer cannot carry the read past its
    // end: 100 bytes claiming 500 give 92.
    const int bytes = std::min (sizeInBytes - 8, length);
    // Strictly: the framework's own check lets overlong forms and surrogates through, which its
    // string functions then misread.
    if (! cabir::isValidUtf8 ({ start, (size_t) bytes }))
        return {};

    const auto text = juce::String::fromUTF8 (start, bytes);
    if (! isPlainXmlWithin (text.toRawUTF8(), maxDepth))
        return {};

    if (auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);

    return {};
}

juce::MemoryBlock write (const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

void forEachNode (const juce::ValueTree& root, const std::function<bool (juce::ValueTree&)>& visit)
{
    std::vector<std::pair<juce::ValueTree, int>> pending;
    if (root.isValid())
        pending.emplace_back (root, 1);

    while (! pending.empty())
    {
        // Moved out first, because pop_back destroys the slot and the pushes below may reallocate
        // the vector.
        auto [node, level] = std::move (pending.back());
        pending.pop_back();

        if (! visit (node) || level >= maxDepth)
            continue;

        // Pushed last to first, so children are visited in their order.
        for (int i = node.getNumChildren(); --i >= 0;)
            pending.emplace_back (node.getChild (i), level + 1);
    }
}
} // namespace vantrellamp::stateblob
