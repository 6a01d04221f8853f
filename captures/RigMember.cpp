/*
 * Fetches the bytes of a pack member from a single file, an archive or a folder. readRigMember
 * picks the source; names looked up in an archive or folder pass isInsideName first, and the reads
 * end in readCapped, which counts bytes as they arrive. A failure gives an empty block, so callers
 * cannot tell a missing member from an empty one.
 */
#include "captures/RigMember.h"

#include "platform/FilePaths.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace vantrellamp::device
{
namespace
{
using platform::liesWithin;
using platform::nativePath;

// Real path of a file that may not exist in full; empty when it cannot be worked out.
std::filesystem::path realPath (const juce::File& file)
{
    // Resolves links in the part of the path that exists; the error_code overload reports file
    // system errors without throwing.
    std::error_code error;
    auto path = std::filesystem::weakly_canonical (nativePath (file), error);
    return error ? std::filesystem::path() : path;
}

// Reads a stream to its end, giving up past maxBytes.
juce::MemoryBlock readCapped (juce::InputStream& in, std::size_t maxBytes)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    constexpr int chunk = 65536;
    juce::HeapBlock<char> buffer (chunk);
    std::size_t total = 0;

    for (;;)
    {
        const int n = in.read (buffer.get(), chunk);
        if (n <= 0)
            break;
        // Counted before writing, so the block never holds more than maxBytes of data.
        total += (std::size_t) n;
        if (total > maxBytes)
            return {};
        out.write (buffer.get(), (std::size_t) n);
    }
    out.flush();
    bytes.setSize (out.getDataSize());
    return bytes;
}

// Ignores case like the archive lookup, so "RIG.JSON" gets the description's cap too.
std::size_t capFor (const juce::String& memberName)
{
    return memberName.equalsIgnoreCase ("rig.json") ? rigDescriptionMaxBytes : captureFileMaxBytes;
}
} // namespace

bool isInsideName (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    // Bytes, not the framework's tokeniser: archive names need not be valid UTF-8.
    auto text = name.toStdString();
    std::replace (text.begin(), text.end(), '\\', '/');
    if (text.front() == '/' || (text.size() >= 2 && text[1] == ':'))
        return false;

    // Compares whole parts: "a/../b" has the part ".." and fails, while "a..b" passes. After the
    // last part start is size + 1, which ends the loop.
    for (std::size_t start = 0; start <= text.size();)
    {
        const auto end = std::min (text.find ('/', start), text.size());
        if (text.compare (start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

juce::MemoryBlock readCappedFile (const juce::File& file, std::size_t maxBytes)
{
    if (! file.existsAsFile() || file.getSize() < 0 || (std::uint64_t) file.getSize() > maxBytes)
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    // readCapped still counts, as the file may grow after the size check.
    return readCapped (in, maxBytes);
}

juce::MemoryBlock readZipMember (juce::ZipFile& zip, const juce::String& name, std::size_t maxBytes)
{
    if (! isInsideName (name))
        return {};

    const int index = zip.getIndexOfFileName (name, true);
    // A name that is not found gives index -1, for which getEntry returns null.
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr || entry->isSymbolicLink || entry->uncompressedSize < 0
        || (std::uint64_t) entry->uncompressedSize > maxBytes)
        return {};

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return {};
    return readCapped (*in, maxBytes);
}

juce::MemoryBlock readFolderMember (const juce::File& folder, const juce::String& name, std::size_t maxBytes)
{
    if (! isInsideName (name) || ! folder.isDirectory())
        return {};

    const auto file = platform::childOf (folder, name.replaceCharacter ('\\', '/'));
    // The name alone cannot show a link that leads out of the folder, so the resolved paths are
    // compared.
    if (! liesWithin (realPath (file), realPath (folder)))
        return {};
    return readCappedFile (file, maxBytes);
}

juce::MemoryBlock readRigMember (const Device& device, const juce::String& memberName)
{
    if (device.isModelFile)
        return readCappedFile (device.file, captureFileMaxBytes);

    if (device.isZip)
    {
        if (! device.file.existsAsFile())
            return {};
        juce::ZipFile zip (device.file);
        return readZipMember (zip, memberName, capFor (memberName));
    }

    return readFolderMember (device.file, memberName, capFor (memberName));
}
} // namespace vantrellamp::device
