#include "processor/StateBlob.h"

#include "cabir/TomlUtf8.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <utility>
#include <vector>

namespace vantrellamp::stateblob
{
namespace
{
constexpr juce::uint32 blobMagic = 0x21324356; // "VC2!" little-endian

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

bool startsWith (const char* p, const char* prefix) noexcept
{
    return std::strncmp (p, prefix, std::strlen (prefix)) == 0;
}

// Moves p past the next occurrence of the terminator; false when there is none.
bool skipPast (const char*& p, const char* terminator) noexcept
{
    if (const char* found = std::strstr (p, terminator))
    {
        p = found + std::strlen (terminator);
        return true;
    }
    return false;
}

void skipSpace (const char*& p) noexcept
{
    while (isSpace (*p))
        ++p;
}

// A character reference the framework reads back to exactly one character: the five named
// ones (as it writes them) and decimal or hexadecimal code points 1..0x10ffff.
bool skipReference (const char*& p) noexcept
{
    ++p; // '&'
    for (const char* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
    {
        if (startsWith (p, named))
        {
            p += std::strlen (named);
            return true;
        }
    }

    if (*p != '#')
        return false;
    ++p;

    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;

    juce::int64 code = 0;
    int digits = 0;
    for (; *p != ';'; ++p, ++digits)
    {
        const int value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                              : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (value < 0 || digits >= (hex ? 8 : 12))
            return false;
        code = code * (hex ? 16 : 10) + value;
    }
    ++p; // ';'

    return digits > 0 && code >= 1 && code <= 0x10ffff;
}
} // namespace

bool isPlainXmlWithin (const char* p, int maxLevels)
{
    if (p == nullptr)
        return false;

    // Prolog: white space, processing instructions (the header) and comments.
    for (;;)
    {
        skipSpace (p);
        if (startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return false;
        }
        else if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return false;
        }
        else
        {
            break;
        }
    }

    int depth = 0;
    for (;;)
    {
        skipSpace (p);

        if (*p != '<')
            return false; // text, or the end of the input inside an element

        if (p[1] == '/')
        {
            if (depth == 0)
                return false;
            // The framework ends the element at the next '>' whatever lies between.
            p += 2;
            if (! skipPast (p, ">"))
                return false;
            if (--depth == 0)
                return true;
            continue;
        }

        if (! isNameChar (p[1]))
            return false;

        if (++depth > maxLevels)
            return false;

        for (++p; isNameChar (*p); ++p) {}

        for (;;)
        {
            skipSpace (p);

            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                if (--depth == 0)
                    return true;
                break;
            }

            if (*p == '>')
            {
                ++p;
                break;
            }

            if (! isNameChar (*p))
                return false;

            for (; isNameChar (*p); ++p) {}
            skipSpace (p);
            if (*p != '=')
                return false;
            ++p;
            skipSpace (p);

            const char quote = *p;
            if (quote != '"' && quote != '\'')
                return false;

            for (++p; *p != quote; )
            {
                if (*p == 0)
                    return false;
                if (*p == '&')
                {
                    if (! skipReference (p))
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            ++p;
        }
    }
}

juce::ValueTree read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != blobMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* start = static_cast<const char*> (data) + 8;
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
