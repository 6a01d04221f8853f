#pragma once

// The files built into the program, in two resource sets: the bass set (the maker's logo and
// notices, the bass cabinet table, the bass drawn-cabinet presets) and the guitar set (the
// guitar cabinet table and its presets). Each file has an identifier made of its name
// ("blues-01-1x15-fliptop.toml" is blues011x15fliptop_toml, "1x12-open.toml" _1x12open_toml).
// The bytes are generated at build time from resources/ (see EmbedTexts.cmake); a terminating
// zero follows them and is not counted in the size. Constant for the process's life; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace cabir
{
struct EmbeddedResource
{
    const char* data = nullptr; // null when not found
    int size = 0;
};

// The identifier's hash, as the sets tell their files apart: h = 31 h + byte, in unsigned
// 32-bit arithmetic. The identifiers of each set have distinct hashes.
std::uint32_t resourceHash (std::string_view identifier) noexcept;

namespace davidata
{
extern const char foldlogo_svg[]; // the maker's logo, an SVG drawing
extern const int foldlogo_svgSize;
extern const char notice_txt[]; // the short notice of the about panel
extern const int notice_txtSize;
extern const char disclaimer_txt[];
extern const int disclaimer_txtSize;
extern const char cabinets_txt[]; // the bass cabinet table
extern const int cabinets_txtSize;

// Parallel lists, in set order.
extern const char* const namedResourceList[]; // identifiers
extern const char* const originalFilenames[];
extern const char* const resourceBytes[];
extern const int resourceSizes[];
extern const int namedResourceListSize;

// The file of that identifier (exactly: a different identifier of the same hash finds
// nothing); no data and size 0 for an absent or empty one.
EmbeddedResource findEmbeddedResource (std::string_view identifier) noexcept;
} // namespace davidata

namespace guitardata
{
extern const char guitarcabinets_txt[]; // the guitar cabinet table
extern const int guitarcabinets_txtSize;

extern const char* const namedResourceList[];
extern const char* const originalFilenames[];
extern const char* const resourceBytes[];
extern const int resourceSizes[];
extern const int namedResourceListSize;

EmbeddedResource findEmbeddedResource (std::string_view identifier) noexcept;
} // namespace guitardata

// The text of the preset presetName + ".toml" (".toml" is always added) from the guitar set
// for family 2, else from the bass set; empty when the set has no such file.
std::string factoryFileText (int family, std::string_view presetName);
} // namespace cabir
