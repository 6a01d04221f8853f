// The two built-in resource sets: their files in order, the identifiers made of the file
// names, exact look-ups, and the preset texts by name.

#include "cabir/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace cabir
{
namespace
{
// The four arrays run in parallel: index i means the same file in each, for i from 0 to count - 1.
// The family also picks the allowed styles further down, as family - 1, so it has to start at 1.
struct Set
{
    const char* name;
    int family;
    const char* const* identifiers;
    const char* const* fileNames;
    const char* const* bytes;
    const int* sizes;
    int count;
    EmbeddedResource (*find) (std::string_view) noexcept;
};

// The order matters: tests below use sets[0] for bass and sets[1] for guitar.
const Set sets[] = {
    { "bass", 1, davidata::namedResourceList, davidata::originalFilenames, davidata::resourceBytes, davidata::resourceSizes,
      davidata::namedResourceListSize, &davidata::findEmbeddedResource },
    { "guitar", 2, guitardata::namedResourceList, guitardata::originalFilenames, guitardata::resourceBytes,
      guitardata::resourceSizes, guitardata::namedResourceListSize, &guitardata::findEmbeddedResource },
};

std::vector<std::string> fileNamesOf (const Set& set)
{
    // The braces pick the constructor that takes a range, because a pointer to const char* cannot
    // become a string. Each file name in the range is copied into a string of its own.
    return { set.fileNames, set.fileNames + set.count };
}

std::string identifierOf (const Set& set, std::string_view fileName)
{
    for (int i = 0; i < set.count; ++i)
        if (fileName == set.fileNames[i])
            return set.identifiers[i];
    // A visible marker instead of an empty string, so that a missing file shows plainly in the
    // failure message.
    return "<absent>";
}

// Another text of the same hash: one character up, the next one 31 down.
std::string sameHash (std::string identifier)
{
    // In a hash that multiplies by 31 for each character, one more at position i weighs as much as
    // 31 more at the next, so the two changes cancel out: "Aa" becomes "BB", and 65 * 31 + 97 = 66
    // * 31 + 66 = 2112. The limit keeps the lowered character at '0' or above. In "_1x12open_toml"
    // the first fitting pair is "1x", which turns into "2Y".
    for (std::size_t i = 0; i + 1 < identifier.size(); ++i)
        if (identifier[i + 1] >= '0' + 31)
        {
            ++identifier[i];
            identifier[i + 1] = static_cast<char> (identifier[i + 1] - 31);
            return identifier;
        }
    // No character was high enough to lower, or the text has fewer than two characters. Callers
    // must check for the empty result.
    return {};
}
} // namespace

// The program looks its files up by these names, in this order.
TEST (EmbeddedResources, EachSetHoldsItsFilesInOrder)
{
    // The files that are not presets come first, then the style presets, then the ones whose names
    // start with a size. Adding, removing or moving a resource means changing this list and the
    // counts below.
    std::vector<std::string> bass = { "foldlogo.svg", "notice.txt", "disclaimer.txt", "cabinets.txt" };
    for (const char* preset : {
        "blues-01-1x15-fliptop.toml", "blues-02-2x15-southside.toml", "blues-03-4x10-tweed.toml", "blues-04-1x12-tavern.toml",
        "blues-05-2x12-bayou.toml", "blues-06-2x10-shuffle.toml", "blues-07-1x15-midnight.toml", "blues-08-2x15-rambler.toml",
        "blues-09-1x12-porch.toml", "blues-10-4x10-maxwell.toml", "metal-03-8x10-doom.toml", "metal-04-8x10-steel.toml",
        "metal-09-2x10-bite.toml", "metal-13-6x10-forge.toml", "metal-14-2x12-torque.toml", "metal-16-1x15-sludge.toml",
        "metal-18-2x15-titan.toml", "modern-02-4x10-sheen.toml", "modern-13-4x6-neo.toml", "modern-18-1x15-extended.toml",
        "punk-01-4x10-raw.toml", "punk-03-4x10-spit.toml", "punk-07-2x10-gutter.toml", "punk-09-2x12-thrash.toml",
        "punk-14-8x10-slam.toml", "punk-16-1x15-pit.toml", "punk-17-1x12-squat.toml", "punk-18-2x15-dirt.toml",
        "punk-19-4x6-box.toml", "punk-20-8x8-rattle.toml", "rock-02-8x10-arena.toml", "rock-03-8x10-stack.toml",
        "rock-07-4x10-bark.toml", "rock-08-4x10-crunch.toml", "rock-09-6x10-wall.toml", "rock-12-2x12-warm.toml",
        "rock-14-1x15-thump.toml", "rock-15-2x10-snarl.toml", "rock-17-1x12-club.toml", "rock-18-2x15-heavy.toml",
        "1x12-closed-horn.toml", "1x12-open.toml", "1x12-ported-horn.toml", "1x12-ported.toml",
        "1x15-closed-horn.toml", "1x15-ported-horn.toml", "1x15-ported.toml", "2x10-closed-horn.toml",
        "2x10-closed.toml", "2x10-ported-horn.toml", "2x10-ported.toml", "2x12-closed-horn.toml",
        "2x12-closed.toml", "2x12-ported-horn.toml", "2x12-ported.toml", "2x15-ported-horn.toml",
        "2x15-ported.toml", "4x10-closed-horn.toml", "4x10-closed.toml", "4x10-open.toml",
        "4x10-ported-horn.toml", "4x10-ported.toml", "4x6-ported-horn.toml", "6x10-closed-horn.toml",
        "6x10-closed.toml", "6x10-ported-horn.toml", "8x10-closed-horn.toml", "8x10-closed.toml",
        "8x10-ported-horn.toml", "8x8-ported-horn.toml",
         })
        bass.push_back (preset);
    std::vector<std::string> guitar = { "guitar-cabinets.txt" };
    for (const char* preset : {
        "blues-01-2x12-delta.toml", "blues-02-1x12-soul.toml", "blues-03-4x12-burn.toml", "blues-04-2x10-harp.toml",
        "blues-05-2x12-mojo.toml", "blues-06-4x10-juke.toml", "blues-07-1x12-gravel.toml", "blues-08-2x12-slide.toml",
        "blues-09-1x10-shack.toml", "blues-10-4x12-texas.toml", "metal-01-4x12-forge.toml", "metal-02-4x12-venom.toml",
        "metal-03-4x12-anvil.toml", "metal-04-4x12-spike.toml", "metal-05-4x12-prism.toml", "metal-06-4x12-shadow.toml",
        "metal-07-2x12-quake.toml", "metal-08-2x12-havoc.toml", "metal-09-2x12-fang.toml", "metal-10-2x12-helix.toml",
        "punk-01-4x10-pogo.toml", "punk-02-4x12-sneer.toml", "punk-03-2x12-mosh.toml", "punk-04-1x12-basement.toml",
        "punk-05-2x12-spark.toml", "punk-06-2x10-diy.toml", "punk-07-2x12-squat.toml", "punk-08-4x12-riot.toml",
        "punk-09-1x12-fanzine.toml", "punk-10-2x12-garage.toml", "rock-01-2x12-invasion.toml", "rock-02-4x12-grit.toml",
        "rock-03-4x10-haymaker.toml", "rock-04-2x12-snarl.toml", "rock-05-2x10-bark.toml", "rock-06-4x12-shine.toml",
        "rock-07-1x10-giant.toml", "rock-08-1x12-kick.toml", "rock-09-2x12-tower.toml", "rock-10-2x12-blaze.toml",
        "top12-01-4x12-selfish-gene.toml", "top12-02-4x12-ancestors-tale.toml", "top12-03-4x12-green-mars.toml", "top12-04-4x12-moonbow.toml",
        "top12-05-4x12-neptunes-arcs.toml", "top12-06-2x12-red-spot.toml", "top12-07-1x12-tiktaalik.toml", "top12-08-1x10-beagle-2.toml",
        "top12-09-4x12-titan-lakes.toml", "top12-10-4x12-kuiper-belt.toml", "top12-11-4x12-quantum-leap.toml", "top12-12-4x12-superstring.toml",
        "1x10-open.toml", "1x12-closed.toml", "1x12-half.toml", "1x12-open.toml",
        "1x12-ported.toml", "2x10-closed.toml", "2x10-open.toml", "2x12-closed.toml",
        "2x12-half.toml", "2x12-open.toml", "2x12-vertical-closed.toml", "2x12-vertical-half.toml",
        "2x12-vertical-open.toml", "4x10-half.toml", "4x10-open.toml", "4x12-closed.toml",
        "4x12-half.toml",
         })
        guitar.push_back (preset);

    // These counts guard the lists written out above: 4 + 70 names for bass and 1 + 69 for guitar.
    // The comparisons that follow then check content and order together.
    ASSERT_EQ (bass.size(), 74u);
    ASSERT_EQ (guitar.size(), 70u);
    EXPECT_EQ (fileNamesOf (sets[0]), bass);
    EXPECT_EQ (fileNamesOf (sets[1]), guitar);
}

TEST (EmbeddedResources, IdentifiersFromFileNames)
{
    // The cases show the rule: hyphens vanish, the dot becomes an underscore, and a name that
    // starts with a digit gets an underscore in front, as an identifier may not begin with one.
    // "1x12-open.toml" is in both sets and gives the same identifier in each, kept apart by their
    // namespaces.
    const struct
    {
        int set;
        const char* fileName;
        const char* identifier;
    } cases[] = {
        { 0, "blues-01-1x15-fliptop.toml", "blues011x15fliptop_toml" },
        { 0, "1x12-open.toml", "_1x12open_toml" },
        { 1, "1x12-open.toml", "_1x12open_toml" },
        { 1, "top12-08-1x10-beagle-2.toml", "top12081x10beagle2_toml" },
        { 1, "2x12-vertical-half.toml", "_2x12verticalhalf_toml" },
        { 0, "foldlogo.svg", "foldlogo_svg" },
        { 0, "cabinets.txt", "cabinets_txt" },
        { 1, "guitar-cabinets.txt", "guitarcabinets_txt" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (identifierOf (sets[c.set], c.fileName), c.identifier) << c.fileName;

    // Within a set no two identifiers share a hash, so the hash alone tells them apart.
    for (const auto& set : sets)
    {
        // A set drops repeated values, so its size reaches the file count only if all the hashes
        // differ.
        std::set<std::uint32_t> hashes;
        for (int i = 0; i < set.count; ++i)
            hashes.insert (resourceHash (set.identifiers[i]));
        EXPECT_EQ (hashes.size(), (std::size_t) set.count) << set.name;
    }
    EXPECT_EQ (resourceHash (""), 0u);
    // Holds the hash to a form in which sameHash works: this is the smallest example of its swap.
    EXPECT_EQ (resourceHash ("Aa"), resourceHash ("BB"));
}

// Every identifier finds its own bytes; an absent, empty or merely same-hash identifier finds
// nothing, and one set does not answer for the other.
TEST (EmbeddedResources, LookupsAreExact)
{
    for (const auto& set : sets)
    {
        for (int i = 0; i < set.count; ++i)
        {
            const auto found = set.find (set.identifiers[i]);
            // Both sides are plain character pointers, so this compares addresses: the look-up
            // must return the built-in array itself and not a copy.
            EXPECT_EQ (found.data, set.bytes[i]) << set.identifiers[i];
            // Must stop the test on failure, because the size is used as an index two lines
            // further on.
            ASSERT_EQ (found.size, set.sizes[i]) << set.identifiers[i];
            EXPECT_GT (found.size, 0) << set.identifiers[i];
            // A zero byte follows the data and is not counted in the size, so the bytes can also
            // be read as a C string.
            EXPECT_EQ (found.data[found.size], '\0') << set.identifiers[i];

            const auto twin = sameHash (set.identifiers[i]);
            // An empty twin would only repeat the look-up of "" made below. Together with the
            // equal hash asserted next, this makes sure that the miss comes from comparing the
            // text and not from a differing hash.
            ASSERT_FALSE (twin.empty()) << set.identifiers[i];
            ASSERT_EQ (resourceHash (twin), resourceHash (set.identifiers[i]));
            const auto none = set.find (twin);
            EXPECT_EQ (none.data, nullptr) << twin;
            EXPECT_EQ (none.size, 0) << twin;
        }
        // Near misses: the empty text, a file name in place of its identifier, the wrong case, and
        // an identifier with one character too many.
        for (const char* absent : { "", "nothing_toml", "cabinets.txt", "CABINETS_TXT", "cabinets_txt2" })
        {
            const auto none = set.find (absent);
            EXPECT_EQ (none.data, nullptr) << absent;
            EXPECT_EQ (none.size, 0) << absent;
        }
    }
    // Each of these identifiers exists, but in the other set.
    EXPECT_EQ (guitardata::findEmbeddedResource ("cabinets_txt").data, nullptr);
    EXPECT_EQ (davidata::findEmbeddedResource ("guitarcabinets_txt").data, nullptr);
    EXPECT_EQ (davidata::findEmbeddedResource ("cabinets_txt").data, davidata::cabinets_txt);
    EXPECT_EQ (davidata::findEmbeddedResource ("notice_txt").size, davidata::notice_txtSize);
    EXPECT_NE (std::string_view (davidata::foldlogo_svg, (std::size_t) davidata::foldlogo_svgSize).find ("viewBox=\"0 0 850 865\""),
               std::string_view::npos);
}

TEST (EmbeddedResources, PresetTextsByName)
{
    const auto stack = factoryFileText (1, "rock-03-8x10-stack");
    // The bytes C2 B7 are the UTF-8 form of the middle dot. The blank after them also ends the hex
    // escape, which would otherwise take in any hex digits that follow.
    EXPECT_TRUE (stack.starts_with ("name = \"ROCK \xC2\xB7 8x10 STACK\"\r\nstyle = \"Rock\"\r\ncabir = 1\r\n")) << stack;
    const auto found = davidata::findEmbeddedResource ("rock038x10stack_toml");
    EXPECT_EQ (stack, std::string (found.data, (std::size_t) found.size));
    // Families 0 and -3 fall back to the bass set, as cabinetTable does for its tables.
    EXPECT_EQ (factoryFileText (0, "rock-03-8x10-stack"), stack);
    EXPECT_EQ (factoryFileText (-3, "rock-03-8x10-stack"), stack);

    // The name is given without its extension, and case counts. "cabinets" finds nothing although
    // cabinets.txt is in the set, as only presets are served here. A name from the other family
    // gives an empty text too, with no second search in that set.
    EXPECT_EQ (factoryFileText (1, "rock-03-8x10-stack.toml"), "");
    EXPECT_EQ (factoryFileText (1, "cabinets"), "");
    EXPECT_EQ (factoryFileText (1, "Rock-03-8x10-stack"), "");
    EXPECT_EQ (factoryFileText (1, ""), "");
    EXPECT_EQ (factoryFileText (2, "rock-03-8x10-stack"), "");
    EXPECT_EQ (factoryFileText (1, "top12-01-4x12-selfish-gene"), "");
    EXPECT_TRUE (factoryFileText (2, "top12-01-4x12-selfish-gene").starts_with ("name = \"TOP 12: 4x12 SELFISH GENE\"\r\n"));
    // This name exists in both sets, so the family decides which of two different texts comes
    // back.
    EXPECT_NE (factoryFileText (2, "1x12-open"), factoryFileText (1, "1x12-open"));
}

// The presets are built in byte for byte: every line ends in CR LF, and the first two lines
// are the display name and the style in their set's forms.
TEST (EmbeddedResources, PresetsStartWithNameAndStyleAndEndLinesInCrLf)
{
    // Indexed by family - 1, so bass comes first; only guitar has "Top 12". The style is read from
    // the text and not from the file name, so the bass files that start with "modern" must also
    // carry one of the styles listed here.
    const std::set<std::string> styles[] = { { "Blues", "Metal", "Punk", "Rock", "Typical" },
                                             { "Blues", "Metal", "Punk", "Rock", "Top 12", "Typical" } };
    for (const auto& set : sets)
        for (int i = 0; i < set.count; ++i)
        {
            const std::string fileName = set.fileNames[i];
            if (! fileName.ends_with (".toml"))
                continue;
            const std::string text (set.bytes[i], (std::size_t) set.sizes[i]);
            ASSERT_TRUE (text.starts_with ("name = \"")) << fileName;
            ASSERT_TRUE (text.ends_with ("\r\n")) << fileName;
            // Looking at the character before a line feed cannot run off the front, because the
            // text was just found to start with the name key and so no line feed is at position 0.
            for (std::size_t at = text.find ('\n'); at != std::string::npos; at = text.find ('\n', at + 1))
                ASSERT_EQ (text[at - 1], '\r') << fileName << " at " << at;

            // The opening name = " is 8 characters long, and nameEnd is the position of the
            // closing quote. Adding 3 steps over that quote, CR and LF to the start of the style
            // line.
            const auto nameEnd = text.find ("\"\r\n");
            const auto name = text.substr (8, nameEnd - 8);
            const auto styleLine = text.substr (nameEnd + 3, text.find ("\r\n", nameEnd + 3) - nameEnd - 3);
            ASSERT_TRUE (styleLine.starts_with ("style = \"") && styleLine.ends_with ("\"")) << fileName;
            // Drops the 9 characters of style = " and the closing quote, 10 in all. For style =
            // "Rock", which is 14 long, that leaves 4 characters from position 9: Rock.
            const auto style = styleLine.substr (9, styleLine.size() - 10);
            EXPECT_EQ (styles[set.family - 1].count (style), 1u) << fileName << ": " << style;

            // A style preset's name is its style in capitals, the set's separator, then the
            // size and the words of its file name.
            const bool typical = fileName[0] >= '0' && fileName[0] <= '9';
            // Has to hold in both directions: a file name that starts with a digit means the style
            // "Typical", and no other file may use it. The "top12" files start with a letter and
            // so count as style presets.
            EXPECT_EQ (typical, style == "Typical") << fileName;
            // Typical bass names need the middle dot somewhere, with no fixed text before it.
            // Typical guitar names have no further check.
            if (typical && set.family == 1)
            {
                EXPECT_NE (name.find (" \xC2\xB7 "), std::string::npos) << fileName << ": " << name;
            }
            if (typical)
                continue;
            std::string upper;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF, which a plain char may hold.
            for (const char c : style)
                upper += (char) std::toupper ((unsigned char) c);
            // "Rock" in the bass set asks for a name that starts with "ROCK" and the spaced middle
            // dot, "Top 12" in the guitar set for one that starts with "TOP 12: ".
            const auto separator = set.family == 1 ? std::string (" \xC2\xB7 ") : std::string (": ");
            EXPECT_TRUE (name.starts_with (upper + separator)) << fileName << ": " << name;
        }
}
} // namespace cabir
