/*
 * Checks the values a product is built from: its names and data folders, the factory cabinet
 * table, the channel lineup with its defaults, and the conversion from decibels to gain. Many
 * expectations are literal values, so a deliberate change to a table or default has to be repeated
 * here. The folder tests differ by platform and read the environment of the running process, which
 * one of them changes for a moment.
 */
#include "cabir/FactoryDrawnCabs.h"
#include "processor/LayoutDefaults.h"
#include "catalogue/Product.h"
#include "processor/SmallHelpers.h"
#include "targets/product/QuillmereDaviProduct.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cmath>
#include <limits>
#include <utility>

namespace vantrellamp
{
// Only an exact match is translated. A code in the wrong case or one letter short comes back
// unchanged, so callers get readable text even for an unknown product.
TEST (Catalogue, DisplayNameMatchesTheCodeExactly)
{
    EXPECT_EQ (catalogueDisplayNameOfCode ("QuillmereDavi"), "Quillmere Davi");
    EXPECT_EQ (catalogueDisplayName ("QuillmereDavi"), "Quillmere Davi");
    EXPECT_EQ (catalogueDisplayName ("quillmeredavi"), "quillmeredavi");
    EXPECT_EQ (catalogueDisplayName ("QuillmereDav"), "QuillmereDav");
    EXPECT_EQ (catalogueDisplayNameOfCode ("NoSuchProduct"), "NoSuchProduct");

    const auto* info = findProductInfo ("QuillmereDavi");
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->accentColour, 0xff9778ffu);
    EXPECT_TRUE (juce::String (info->pageUrl.data(), info->pageUrl.size()).endsWith ("/tollvane/davi-amps/quillmere-bass"));
}

TEST (Catalogue, FactoryFolderCandidatesEndInTheCommonApplicationData)
{
    const auto folders = factoryFolderCandidates ("QuillmereDavi");
    // The folder carries the display name with its space, not the code, so renaming a product also
    // moves the place where its factory data is looked up.
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                            .getChildFile ("Brackenfold/Riri/Quillmere Davi/Factory");
#if JUCE_LINUX
    // The user's own data folder comes first, so an install without root is found.
    ASSERT_EQ (folders.size(), 2);
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An unset variable reads as empty and fails here, before the comparison below could mislead.
    ASSERT_TRUE (juce::File::isAbsolutePath (dataHome)) << "the test home sets XDG_DATA_HOME";
    EXPECT_EQ (folders[0], juce::File (dataHome).getChildFile ("Brackenfold/Riri/Quillmere Davi/Factory"));
    EXPECT_EQ (folders[1], common);
#else
    ASSERT_EQ (folders.size(), 1);
    EXPECT_EQ (folders[0], common);
#endif
}

#if JUCE_LINUX
TEST (Catalogue, WithoutXdgDataHomeTheUserFactoryFolderLiesInLocalShare)
{
    // An empty value and a relative path both count as no setting at all.
    for (const char* value : { "", "relative/share" })
    {
        SCOPED_TRACE (value);
        const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        ::setenv ("XDG_DATA_HOME", value, 1);
        // The old value goes back before the ASSERT below, which leaves the function on failure
        // and would otherwise hand the altered variable to later tests in this process.
        const auto folders = factoryFolderCandidates ("QuillmereDavi");
        ::setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);

        ASSERT_EQ (folders.size(), 2);
        EXPECT_EQ (folders[0], juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile (".local/share/Brackenfold/Riri/Quillmere Davi/Factory"));
    }
}
#endif

#if defined(_WIN32)
// The Windows places themselves: the factory data under ProgramData, the user's folder in the
// roaming application data, both as full paths with a drive letter.
TEST (Catalogue, KnownFoldersAreTheWindowsPlaces)
{
    const auto programData = juce::SystemStats::getEnvironmentVariable ("ProgramData", {});
    const auto appData = juce::SystemStats::getEnvironmentVariable ("APPDATA", {});
    ASSERT_TRUE (programData.isNotEmpty() && appData.isNotEmpty());

    const std::pair<juce::File, juce::String> cases[] = {
        { factoryFolderCandidates ("QuillmereDavi")[0], programData + "\\Brackenfold\\Riri\\Quillmere Davi\\Factory" },
        { userProductFolder ("QuillmereDavi"), appData + "\\Brackenfold\\Riri\\Quillmere Davi" },
    };

    for (const auto& [folder, path] : cases)
    {
        SCOPED_TRACE (path);
        // Case is ignored because Windows paths may be spelled differently in the environment and
        // in the folder lookup.
        EXPECT_TRUE (folder.getFullPathName().equalsIgnoreCase (path)) << folder.getFullPathName();
        EXPECT_TRUE (juce::CharacterFunctions::isLetter (folder.getFullPathName()[0]));
        EXPECT_TRUE (folder.getFullPathName().substring (1).startsWith (":\\"));
    }
}
#endif

TEST (CabIrTable, RowsFollowTheNamingRule)
{
    for (std::size_t i = 0; i < cabIrTable.size(); ++i)
    {
        const auto& row = cabIrTable[i];
        SCOPED_TRACE (row.name);
        const juce::String name (row.name);
        EXPECT_EQ (name, name.toUpperCase());

        // Rows 0 to 20 are numbered 1 to 21. Later rows take their number from the list, which has
        // no 5: row 23 gives 4 and row 24 gives 6. Past row 30 juce::Array returns 0, so an added
        // row would be expected to start with "00-" until the list grows.
        const int number = i <= 20 ? (int) i + 1 : juce::Array<int> { 2, 3, 4, 6, 7, 8, 9, 10, 11, 12 }[(int) i - 21];
        // A row 0 named "A B" would need the file "01-a-b.wav".
        const auto expectedFile = juce::String (number).paddedLeft ('0', 2) + "-"
                                + name.toLowerCase().replaceCharacter (' ', '-') + ".wav";
        EXPECT_EQ (juce::String (row.file), expectedFile);
        // Numbers repeat across the two groups, so a number alone does not identify a row.
        EXPECT_EQ (juce::String (row.group), i <= 20 ? "Other" : "Closed 2x12 V");
    }
}

TEST (CabIrTable, NoFactoryRowFitsTheBassProduct)
{
    Product guitar = quillmereDaviProduct;
    // The copy differs from the bass product in this field alone, so the different answers below
    // come from it.
    guitar.chainKind = 0;

    for (int n = -2; n <= 32; ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_FALSE (quillmereDaviProduct.factoryIrFits (n));
        // The loop runs past both ends, so -1 and 31 are seen to be refused next to the valid 0
        // and 30.
        EXPECT_EQ (guitar.factoryIrFits (n), n >= 0 && n <= 30);
    }
    // The smallest int would overflow in a range check that subtracts from or negates the index
    // first.
    EXPECT_FALSE (guitar.factoryIrFits (std::numeric_limits<int>::min()));
}

TEST (Lineup, ChannelsAndTheirCabinets)
{
    const auto& lineup = underwaterLineup();
    ASSERT_EQ (lineup.channels.size(), 3u);
    EXPECT_STREQ (lineup.defaultRow().name, "DIRT");
    EXPECT_EQ (lineup.channels[0].cabIndex, 6);
    EXPECT_EQ (lineup.channels[1].cabIndex, 0);
    EXPECT_EQ (lineup.channels[2].cabIndex, 0);
    EXPECT_TRUE (lineup.channels[0].blendLocked);
    ASSERT_EQ (lineup.cabs.size(), 12u);
    EXPECT_STREQ (lineup.cabs[11].factoryId, "modern-13-4x6-neo");
    // The channels find a slot's factory drawn cabinet by its position: the lineup's ids are the
    // cabinet library's bass ids in the same order.
    for (std::size_t i = 0; i < lineup.cabs.size(); ++i)
        EXPECT_STREQ (lineup.cabs[i].factoryId, cabir::factoryDrawnCabIds (1)[i]) << i;

    // Plain auto makes a real copy, so the shared lineup keeps its default channel. An index
    // outside the three channels must still yield a row.
    auto copy = lineup;
    copy.defaultChannel = 7;
    EXPECT_STREQ (copy.defaultRow().name, "DRIVE");
    copy.defaultChannel = -1;
    EXPECT_STREQ (copy.defaultRow().name, "CLEAN");

    // comp_character holds the index of "Opto" in the character list.
    const auto character = std::find_if (lineup.defaults.begin(), lineup.defaults.end(),
                                         [] (const auto& d) { return std::string_view (d.first) == "comp_character"; });
    ASSERT_NE (character, lineup.defaults.end());
    // Defaults are stored as floats, and a small index such as 2 is exact in one.
    EXPECT_EQ (character->second, 2.0f);
}

TEST (LayoutDefaultsHook, SeedsFromTheDefaultChannel)
{
    LayoutDefaults defaults;
    quillmere::fillDefaults (quillmereDaviProduct, defaults, 2);

    EXPECT_STREQ (defaults.preferredDevice, "vadadu-bass-dirt-e9d4");
    EXPECT_STREQ (defaults.reverbType, "Plate");
    EXPECT_EQ (defaults.reverbMix, 0.0f);
    EXPECT_EQ (defaults.delayMix, 0.0f);
    EXPECT_EQ (defaults.compMix, 0.75f);
    EXPECT_TRUE (defaults.daviLpfOn);
    EXPECT_TRUE (defaults.compOn);
    EXPECT_FALSE (defaults.filterPresent);
    // Presence is separate from level: the reverb is present although its mix starts at 0.
    EXPECT_TRUE (defaults.reverbPresent);
    // Exact equality holds only if the stored value is the same float as the literal; one reached
    // by arithmetic could differ in the last bit.
    EXPECT_EQ (defaults.ampBlend, 0.8f);
    EXPECT_EQ (defaults.outBoost, 3.0f);
    EXPECT_EQ (defaults.bandOneHz, 400.0f);
    EXPECT_EQ (defaults.stereoMode, 0); // the hook leaves the stereo mode alone
}

TEST (DbToGainFloor, FloorIsSilence)
{
    EXPECT_EQ (dbToGainFloor (0.0f, -100.0f), 1.0f);
    EXPECT_NEAR (dbToGainFloor (-6.0f, -100.0f), 0.501187f, 1e-5f);
    // The floor itself gives exact silence, not the 0.00001 that 10^(-100/20) would yield.
    EXPECT_EQ (dbToGainFloor (-100.0f, -100.0f), 0.0f);
    // Just above the floor the usual formula still applies: 10^(-99.9/20) is about 1.0116e-5.
    EXPECT_NEAR (dbToGainFloor (-99.9f, -100.0f), 1.0116e-5f, 1e-8f);
    // Comparisons with NaN are false, so a plain "at or below the floor" test would let it through
    // into the gain.
    EXPECT_EQ (dbToGainFloor (std::numeric_limits<float>::quiet_NaN(), -100.0f), 0.0f);
    EXPECT_EQ (dbToGainFloor (-std::numeric_limits<float>::infinity(), -100.0f), 0.0f);
}
} // namespace vantrellamp
