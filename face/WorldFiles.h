#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantrellamp::worlds
{
// Access to the shipped art by name, for code that knows nothing of the file system (the
// underwater scene's loaders). A plain value whose functions capture only copied values, so a
// Files may be handed to another thread and called there. Plain C++, so code without the
// framework's graphics can hold one.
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
} // namespace vantrellamp::worlds
