/*
 * Finds built-in files by identifier or, for presets, by file name. Both sets pass through one
 * search over a view of their parallel lists, where one index means the same file in each list. A
 * preset's name is first matched to an index, whose identifier then goes through that same search,
 * and the bytes are copied into a string at the end.
 */
#include "cabir/EmbeddedResources.h"

namespace cabir
{
namespace
{
// Borrows the set's lists without copying them, so a view is cheap to build for each search.
struct SetView
{
    const char* const* identifiers;
    const char* const* fileNames;
    const char* const* bytes;
    const int* sizes;
    int count;
};

SetView daviSet() noexcept
{
    using namespace davidata;
    return { namedResourceList, originalFilenames, resourceBytes, resourceSizes, namedResourceListSize };
}

SetView guitarSet() noexcept
{
    using namespace guitardata;
    return { namedResourceList, originalFilenames, resourceBytes, resourceSizes, namedResourceListSize };
}

// The hash picks the candidate; the identifier itself must match too, or any text of the
// same hash would find a file.
EmbeddedResource find (const SetView& set, std::string_view identifier) noexcept
{
    if (identifier.empty())
        return {};
    const auto h = resourceHash (identifier);
    for (int i = 0; i < set.count; ++i)
        if (resourceHash (set.identifiers[i]) == h && identifier == set.identifiers[i])
            return { set.bytes[i], set.sizes[i] };
    return {};
}
} // namespace

std::uint32_t resourceHash (std::string_view identifier) noexcept
{
    std::uint32_t h = 0;
    // Bytes count as 0 to 255 whatever the sign of char: "ab" gives 31 * 97 + 98 = 3105.
    for (const char c : identifier)
        h = 31u * h + static_cast<unsigned char> (c);
    return h;
}

EmbeddedResource davidata::findEmbeddedResource (std::string_view identifier) noexcept
{
    return find (daviSet(), identifier);
}

EmbeddedResource guitardata::findEmbeddedResource (std::string_view identifier) noexcept
{
    return find (guitarSet(), identifier);
}

std::string factoryFileText (int family, std::string_view presetName)
{
    const auto set = family == 2 ? guitarSet() : daviSet();
    const std::string fileName = std::string (presetName) + ".toml";
    for (int i = 0; i < set.count; ++i)
        if (fileName == set.fileNames[i])
        {
            const auto found = family == 2 ? guitardata::findEmbeddedResource (set.identifiers[i])
                                           : davidata::findEmbeddedResource (set.identifiers[i]);
            // The length is passed on, so a zero byte inside the file would not cut the text
            // short.
            return found.data == nullptr ? std::string() : std::string (found.data, static_cast<std::size_t> (found.size));
        }
    return {};
}
} // namespace cabir
