#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrellamp::worlds
{
// Access to the shipped art by name, for code that knows nothing of the file system (the
// underwater scene's loaders). A plain value whose functions capture only copied values, so a
// Files may be handed to another thread and called there.
struct Files
{
    struct Entry
    {
        std::string name; // UTF-8, without its folder
        bool isFolder = false;
    };

    // Fills bytes with the whole named file; false (and no bytes) when it is not a readable file.
    std::function<bool (const std::string& name, std::vector<unsigned char>& bytes)> read;
    // Whether the named file exists as a plain file.
    std::function<bool (const std::string& name)> exists;
    // The entries of a named folder (hidden ones too), sorted by the bytes of their UTF-8
    // names; empty when the folder is missing.
    std::function<std::vector<Entry> (const std::string& folderName)> list;
};

using Locator = std::function<juce::File (const std::string&)>;

// Files over the real file system: fileAt turns a name into the file to read, folderAt into
// the folder to list.
Files juceFiles (Locator fileAt, Locator folderAt);
} // namespace vantrellamp::worlds

namespace vantrellamp::face
{
// The product's art folder: "Faces" and the product code in its shipped data folder.
juce::File artFolder (const juce::String& productCode);

// The file to use for one art file: the one in the folder that envVar names when that holds
// it (the override wins file by file), else the art folder's, whether it exists or not. A
// variable that is empty or not an absolute path counts as unset. Any thread.
juce::File resolveArtFile (const juce::String& productCode, const char* fileName, const char* envVar);

// The art of a product as Files, with the override variable envVar. A name whose first
// component is one of folders comes whole from the one place that folder is found in (the
// override when it has that folder, else the art folder), so a folder's files never mix.
worlds::Files shippedFiles (const char* productCode, const char* envVar, std::vector<std::string> folders);

// One picture of the product's art (RURIDODERI_VAV_IVE overriding), decoded: WebP by
// decodeWebp, anything else by the framework's loaders; a null image when it cannot be read.
// Any thread.
juce::Image loadPicture (const juce::String& productCode, const char* fileName);
} // namespace vantrellamp::face
