/*
 * Finds a product's art on disk, lets a folder named by an environment variable override it, and
 * reads or decodes what it finds. shippedFiles builds two locators from the lookup rules and hands
 * them to juceFiles, which wraps them as read, exists and list functions. loadPicture takes the
 * single-file route through resolveArtFile instead. The override is looked up anew on each
 * request, and the locators hold copies of their settings, so they can outlive the call that made
 * them.
 */
#include "face/ArtFiles.h"

#include "captures/DeviceLibrary.h"
#include "face/WebPicture.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vantrellamp::worlds
{
Files juceFiles (Locator fileAt, Locator folderAt)
{
    Files files;

    files.read = [fileAt] (const std::string& name, std::vector<unsigned char>& bytes) {
        bytes.clear();
        const auto file = fileAt (name);

        if (! file.existsAsFile())
            return false;

        juce::FileInputStream stream (file);
        if (! stream.openedOk())
            return false;

        // A negative length counts as empty, and an empty file is a successful read with no bytes.
        const auto length = std::max<juce::int64> (stream.getTotalLength(), 0);
        bytes.resize ((size_t) length);

        if (length == 0)
            return true;

        // One read takes at most the largest int, so a longer file comes back short. Any short
        // read fails and empties bytes, so the caller never gets a truncated file.
        const auto got = stream.read (bytes.data(), (int) std::min<juce::int64> (length, std::numeric_limits<int>::max()));
        if (got != length)
        {
            bytes.clear();
            return false;
        }

        return true;
    };

    files.exists = [fileAt] (const std::string& name) { return fileAt (name).existsAsFile(); };

    files.list = [folderAt] (const std::string& folderName) {
        std::vector<Files::Entry> entries;
        const auto folder = folderAt (folderName);

        if (! folder.isDirectory())
            return entries;

        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            entries.push_back ({ child.getFileName().toStdString(), child.isDirectory() });

        // The file system promises no order, so sorting makes the list repeatable. Names compare
        // byte by byte: "B" comes before "a".
        std::sort (entries.begin(), entries.end(),
                   [] (const Files::Entry& a, const Files::Entry& b) { return a.name < b.name; });
        return entries;
    };

    return files;
}
} // namespace vantrellamp::worlds

namespace vantrellamp::face
{
namespace
{
// The folder the override variable names; none when it is unset, empty or relative.
std::optional<juce::File> overrideFolder (const char* envVar)
{
    if (envVar == nullptr)
        return {};

    const auto value = juce::SystemStats::getEnvironmentVariable (envVar, {});
    if (value.isEmpty() || ! juce::File::isAbsolutePath (value))
        return {};

    return juce::File (value);
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The override counts only when it holds this whole folder; otherwise the art folder's path is
// returned, whether or not it exists. Unlike resolveArtFile, the choice is made for the folder and
// not for each file.
juce::File folderFor (const juce::String& productCode, const char* envVar, const juce::String& name)
{
    if (const auto folder = overrideFolder (envVar))
        if (const auto inside = folder->getChildFile (name); inside.isDirectory())
            return inside;

    return artFolder (productCode).getChildFile (name);
}

// The prefix rule: a name inside one of the listed folders, located through that folder.
std::optional<juce::File> inListedFolder (const juce::String& productCode, const char* envVar,
                                          const std::vector<std::string>& folders, const std::string& name)
{
    const auto slash = name.find ('/');
    if (slash == std::string::npos)
        return {};

    const auto first = name.substr (0, slash);
    if (std::find (folders.begin(), folders.end(), first) == folders.end())
        return {};

    // With "knobs" listed, "knobs/big/a.png" splits into "knobs" and "big/a.png". Only the first
    // part decides the place, so a file absent from an override's "knobs" is not sought in the art
    // folder.
    return folderFor (productCode, envVar, fromUtf8 (first)).getChildFile (fromUtf8 (name.substr (slash + 1)));
}
} // namespace

juce::File artFolder (const juce::String& productCode)
{
    return device::factoryFolder (productCode).getChildFile ("Faces").getChildFile (productCode);
}

juce::File resolveArtFile (const juce::String& productCode, const char* fileName, const char* envVar)
{
    const auto name = juce::String::fromUTF8 (fileName != nullptr ? fileName : "");

    // A directory of that name in the override does not count as the file, so the lookup goes on
    // to the art folder.
    if (const auto folder = overrideFolder (envVar))
        if (const auto file = folder->getChildFile (name); file.existsAsFile())
            return file;

    return artFolder (productCode).getChildFile (name);
}

worlds::Files shippedFiles (const char* productCode, const char* envVar, std::vector<std::string> folders)
{
    const auto code = juce::String::fromUTF8 (productCode != nullptr ? productCode : "");
    // Copied into a string because the lambdas keep it after the caller's pointer may have gone.
    const std::string variable = envVar != nullptr ? envVar : "";

    auto fileAt = [code, variable, folders] (const std::string& name) {
        if (auto listed = inListedFolder (code, variable.c_str(), folders, name))
            return *listed;
        return resolveArtFile (code, name.c_str(), variable.c_str());
    };

    // An unlisted folder is tested for in the override by its full name: "x/y" needs "x/y" there,
    // while a listed "x" would settle the matter by itself.
    auto folderAt = [code, variable, folders] (const std::string& name) {
        if (auto listed = inListedFolder (code, variable.c_str(), folders, name))
            return *listed;
        return folderFor (code, variable.c_str(), fromUtf8 (name));
    };

    return worlds::juceFiles (std::move (fileAt), std::move (folderAt));
}

juce::Image loadPicture (const juce::String& productCode, const char* fileName)
{
    const auto file = resolveArtFile (productCode, fileName, "RURIDODERI_VAV_IVE");
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};

    // The name's ending picks the decoder, not the content, so WebP data under another ending goes
    // to the framework's loaders.
    if (juce::String::fromUTF8 (fileName != nullptr ? fileName : "").endsWithIgnoreCase (".webp"))
        return decodeWebp (bytes.getData(), bytes.getSize());

    // Four bytes or fewer give a null image without trying the loaders.
    if (bytes.getSize() <= 4)
        return {};

    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}
} // namespace vantrellamp::face
