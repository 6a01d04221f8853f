/*
 * Builds folders of device packs and model files on disk, then checks which devices are listed, in
 * what order and with what properties. Most folder tests go through merged, which reads the
 * factory set list and hands it with both folders to mergeDeviceFolders. Removal of duplicates,
 * menu order, slot and tone types and default control positions are also tested on devices made in
 * memory. The remaining tests cover how metadata is read from model files, how far the reader goes
 * and when a cached result is replaced.
 */
#include "captures/DeviceLibrary.h"
#include "tests/captures/FernWriter.h"
#include "tests/captures/RigFixtures.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrellamp::device
{
namespace
{
using fixtures::PackSpec;

juce::File fileOf (const std::filesystem::path& p)
{
    return juce::File (juce::String (p.string()));
}

// Keeps the list's order, so comparing the labels with an expected vector checks both the content
// and the order.
std::vector<std::string> labelsOf (const DeviceList& list)
{
    std::vector<std::string> labels;
    for (const auto& d : list)
        labels.push_back (d.label().toStdString());
    return labels;
}

// Returns the first device with the label, or null. The pointer leads into the list, so the list
// must outlive it and stay unchanged while it is used.
const Device* find (const DeviceList& list, const char* label)
{
    for (const auto& d : list)
        if (d.label() == label)
            return &d;
    return nullptr;
}

// A factory folder and a user devices folder with every kind of device, built once per test.
class DeviceFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed time from which two packs below are dated, so the result does not depend on how
        // fast the files are written.
        const auto t0 = juce::Time (2024, 2, 1, 10, 0);

        // Mixes all three line endings, a blank line, outer spaces and comment lines. A factory
        // file is listed only when a line gives its full name, so NotSuffix, without the
        // extension, does not bring in its pack.
        fixtures::writeText (factory.getChildFile ("sets/QuillmereDavi.txt"),
                             "# factory set\r\n\r\n  Zeta Amp.vantrellrig.zip  \r\nShared.vantrellrig.zip\rListed.nam\nNotSuffix\r\n#Commented.nam\n");
        fixtures::writeZipPack (factory.getChildFile ("Zeta Amp.vantrellrig.zip"), { "zeta", "Zeta", "amp", "crunch" });
        fixtures::writeZipPack (factory.getChildFile ("Shared.vantrellrig.zip"), { "shared", "Shared Factory", "preamp" });
        fixtures::writeZipPack (factory.getChildFile ("NotSuffix.vantrellrig.zip"), { "ns", "NotSuffix" });
        fixtures::writeZipPack (factory.getChildFile ("Unlisted.vantrellrig.zip"), { "un", "Unlisted" });
        fixtures::writeText (factory.getChildFile ("Listed.nam"), fixtures::namText (""));
        fixtures::writeText (factory.getChildFile ("Commented.nam"), fixtures::namText (""));

        // The pack and the model file share the stem Deep.Amp but get different labels, Deep and
        // Deep.Amp, so both can be found in the list.
        fixtures::writeZipPack (devices.getChildFile ("Deep.Amp.vantrellrig.zip"), { "deep", "Deep Alias" });
        fixtures::writeText (devices.getChildFile ("Deep.Amp.nam"), fixtures::namText (""));
        // Has the same rig id as the factory pack Shared, so one of the two has to give way.
        fixtures::writeZipPack (devices.getChildFile ("Shared.vantrellrig.zip"), { "shared", "Shared User" });
        // Both have the rig id "same". They are written first and dated afterwards, a minute
        // apart, because writing would set the time again; the newer one is expected to stay.
        fixtures::writeZipPack (devices.getChildFile ("Old.vantrellrig.zip"), { "same", "Old" });
        fixtures::writeZipPack (devices.getChildFile ("New.vantrellrig.zip"), { "same", "New" });
        (void) devices.getChildFile ("Old.vantrellrig.zip").setLastModificationTime (t0);
        (void) devices.getChildFile ("New.vantrellrig.zip").setLastModificationTime (t0 + juce::RelativeTime::seconds (60));
        fixtures::writeZipPack (devices.getChildFile ("Spaced.vantrellrig.zip"), { "sp", "Spaced", "Preamp " });
        // A cabinet is left out of the list even with the default filter, whereas the pedal and
        // the pack without a slot are kept.
        fixtures::writeZipPack (devices.getChildFile ("Cab.vantrellrig.zip"), { "cab", "Cab", "cab" });
        fixtures::writeZipPack (devices.getChildFile ("Stomp.vantrellrig.zip"), { "stomp", "Stomp", "pedal" });
        fixtures::writeZipPack (devices.getChildFile ("Any.vantrellrig.zip"), { "any", "Any", "" });
        fixtures::writeFolderPack (devices.getChildFile ("Folder Pack"), { "fp", "Folder Alias", "amp", "edge" });
        // The format name is right but the chain is empty, which is enough to keep the pack out of
        // the list.
        fixtures::writeZip (devices.getChildFile ("Broken.vantrellrig.zip"), { { "rig.json", "{\"format\":\"vantrellrig\",\"chain\":[]}" } });
        // Once trimmed, both aliases are "twin", yet neither file hides the other. The names also
        // test number order: 2 must come before 10, which a plain text sort would reverse.
        fixtures::writeText (devices.getChildFile ("Amp 10.nam"), fixtures::namText (R"({"alias":"twin"})"));
        fixtures::writeText (devices.getChildFile ("Amp 2.nam"), fixtures::namText (R"({"alias":" twin ","tone_type":"Hi-Gain","gear_type":"Amp"})"));
        // The slot says preamp and gear_type says pedal, so the resulting slot type shows which
        // member is preferred. The gear model also replaces the file name as the label.
        fixtures::writeText (devices.getChildFile ("Crunch.nam"),
                             fixtures::namText (R"({"gear_model":"Brackenfold Crunch 88","tone_type":"crunch","slot":"preamp","gear_type":"pedal","device":"X88","loudness":-18.5})"));
        // Well-formed but 100000 levels deep, which could exhaust the stack of a recursive parser.
        // The next file puts deep nesting inside the metadata itself.
        fixtures::writeText (devices.getChildFile ("Nested.nam"), std::string (100000, '[') + std::string (100000, ']'));
        fixtures::writeText (devices.getChildFile ("Deep Nest.nam"),
                             R"({"metadata":)" + std::string (5000, '[') + std::string (5000, ']') + "}");
        // The name and alias are in the container's own metadata block, while the model text has
        // an empty metadata argument, so the label Fern Model must come from the header.
        const auto fern = fixtures::fernFromNam (nlohmann::json::parse (fixtures::namText ("")),
                                                 { 2, false, false, R"({"gear_model":"Fern Model","alias":"f"})" });
        (void) devices.getChildFile ("Tiny.fern").replaceWithData (fern.data(), fern.size());

        // Nine folders deep: the device in the eighth is found, the one in the ninth is not.
        auto folder = devices;
        for (int level = 1; level <= 9; ++level)
        {
            // Each pass goes one folder further down, so Level 3 lies in d1/d2/d3.
            folder = folder.getChildFile ("d" + juce::String (level));
            fixtures::writeText (folder.getChildFile ("Level " + juce::String (level) + ".nam"), fixtures::namText (""));
        }
        // B is created before A, so the expected order A, B has to come from sorting and not from
        // the order of creation.
        fixtures::writeZipPack (devices.getChildFile ("Packs/b/B.vantrellrig.zip"), { "pb", "PB" });
        fixtures::writeZipPack (devices.getChildFile ("Packs/a/A.vantrellrig.zip"), { "pa", "PA" });
        fixtures::writeText (devices.getChildFile ("Packs/Top.nam"), fixtures::namText (""));

#if ! JUCE_WINDOWS
        // A link back up: followed, it would list the whole tree again at every level.
        std::filesystem::create_directory_symlink (devices.getFullPathName().toStdString(),
                                                   (devices.getFullPathName() + "/d1/d2/loop").toStdString());
        // Set only once the link exists. Where links are not made, the loop test skips itself
        // instead of passing without having tested anything.
        links = true;
#endif
    }

    // Must stay above the two folders: members are initialised in order of declaration, and both
    // paths are derived from root.
    qdtest::TestFolder root { "device-folders" };
    juce::File factory = fileOf (root.path() / "Factory");
    juce::File devices = fileOf (root.path() / "Devices");
    bool links = false;

    // Filter 2 is the unspecified slot type and lets pedals, amps and packs without a slot
    // through. The set list is read again on each call.
    DeviceList merged (int slotFilter = 2) const
    {
        return mergeDeviceFolders (slotFilter, factory, devices, readSetList (factory, "QuillmereDavi"));
    }
};

TEST_F (DeviceFolders, SetListLinesAreTrimmedWithoutBlanksAndComments)
{
    // Four of the file's lines remain. The entry without an extension is kept here, since matching
    // names to files is left to the merge.
    EXPECT_EQ (readSetList (factory, "QuillmereDavi"),
               juce::StringArray ("Zeta Amp.vantrellrig.zip", "Shared.vantrellrig.zip", "Listed.nam", "NotSuffix"));
    EXPECT_TRUE (readSetList (factory, "NoSuchSet").isEmpty());

    // A set file that is not UTF-8 by the strict rule is none of ours: an overlong "/" in a
    // name, a surrogate.
    for (const std::string bad : { "Good.nam\nBad\xc0\xaf.nam\n", "Good.nam\n\xed\xa0\x80.nam\n" })
    {
        // The first line is good in both texts, so an empty result shows that one bad sequence
        // refuses the whole file and not just its own line.
        const auto file = factory.getChildFile ("sets/Odd.txt");
        ASSERT_TRUE (file.replaceWithData (bad.data(), bad.size()));
        EXPECT_TRUE (readSetList (factory, "Odd").isEmpty());
    }
}

TEST_F (DeviceFolders, MergedListInMenuOrder)
{
    const std::vector<std::string> expected {
        // factory groups first, each sorted by key
        "Listed", "Shared", "Zeta Amp",
        // user groups: natural order of the keys
        "Amp 2", "Amp 10", "Any", "Brackenfold Crunch 88", "Deep", "Deep Nest", "Deep.Amp", "Fern Model", "Folder Pack",
        "Nested", "New", "Spaced", "Stomp",
        // then the folder tree, devices before child nodes at every level
        "Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7", "Level 8",
        "Top", "A", "B",
    };
    EXPECT_EQ (labelsOf (merged()), expected);
}

TEST_F (DeviceFolders, DevicesCarryTheirNamesTypesAndOrigins)
{
    const auto list = merged();

    const auto* deep = find (list, "Deep");
    ASSERT_NE (deep, nullptr);
    EXPECT_TRUE (deep->isZip);
    EXPECT_EQ (deep->alias, "Deep Alias");
    EXPECT_EQ (deep->rigId, "deep");
    // A pack carries its modification time, which decides between duplicates. A model file gets 0,
    // as the check further down shows.
    EXPECT_GT (deep->version.toMilliseconds(), 0);

    const auto* deepModel = find (list, "Deep.Amp");
    ASSERT_NE (deepModel, nullptr);
    EXPECT_TRUE (deepModel->isModelFile);
    EXPECT_EQ (deepModel->version.toMilliseconds(), 0);
    // A model file has no rig of its own, so it is given a chain with one entry that points back
    // to the file.
    ASSERT_EQ (deepModel->rig.chain.size(), 1u);
    EXPECT_EQ (deepModel->rig.chain[0].models.files.at (0).file, "Deep.Amp.nam");

    const auto* crunch = find (list, "Brackenfold Crunch 88");
    ASSERT_NE (crunch, nullptr);
    EXPECT_EQ (crunch->slotType, 1); // "slot" before "gear_type"
    EXPECT_EQ (crunch->toneType, 2);
    EXPECT_EQ (crunch->rig.chain[0].circuit, "X88");
    EXPECT_EQ (crunch->rig.name, "Brackenfold Crunch 88");

    const auto* amp2 = find (list, "Amp 2");
    ASSERT_NE (amp2, nullptr);
    EXPECT_EQ (amp2->alias, "twin"); // both files of one alias are listed
    EXPECT_EQ (amp2->toneType, 3);
    EXPECT_NE (find (list, "Amp 10"), nullptr);

    const auto* folderPack = find (list, "Folder Pack");
    ASSERT_NE (folderPack, nullptr);
    EXPECT_FALSE (folderPack->isZip);
    EXPECT_EQ (folderPack->toneType, 1);

    EXPECT_EQ (find (list, "Spaced")->slotType, 1); // "Preamp " trimmed
    EXPECT_EQ (find (list, "Fern Model")->alias, "f");

    // Unreadable metadata, deeply nested included: listed as clean, slot unspecified, file name as name.
    for (const char* name : { "Nested", "Deep Nest" })
    {
        const auto* d = find (list, name);
        ASSERT_NE (d, nullptr) << name;
        EXPECT_EQ (d->toneType, 0);
        EXPECT_EQ (d->slotType, 2);
        EXPECT_EQ (d->alias, "");
    }

    const auto* shared = find (list, "Shared");
    ASSERT_NE (shared, nullptr);
    EXPECT_TRUE (shared->isFactory); // the factory copy wins over the user's
    EXPECT_EQ (find (list, "Old"), nullptr);
    EXPECT_EQ (find (list, "Cab"), nullptr);
    EXPECT_EQ (find (list, "Broken"), nullptr);
    EXPECT_EQ (find (list, "NotSuffix"), nullptr);
    EXPECT_EQ (find (list, "Unlisted"), nullptr);
    EXPECT_EQ (find (list, "Commented"), nullptr);
    EXPECT_EQ (find (list, "Level 9"), nullptr);

    const auto* level8 = find (list, "Level 8");
    ASSERT_NE (level8, nullptr);
    // Holds each folder name from the devices folder down to the file, outermost first, which is
    // what the menu tree is built from.
    EXPECT_EQ (level8->folders, juce::StringArray ("d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8"));
}

TEST_F (DeviceFolders, ALinkLoopListsEachDeviceOnce)
{
    if (! links)
        GTEST_SKIP() << "no links on this system";
    const auto list = merged();
    // Following the link would reach d1 again under d1/d2/loop, and Level 1 would be counted more
    // than once.
    int level1 = 0;
    for (const auto& d : list)
        level1 += d.label() == "Level 1" ? 1 : 0;
    EXPECT_EQ (level1, 1);
    // 3 factory devices, 13 at the top of the user folder, 8 in the nested levels and 3 under
    // Packs.
    EXPECT_EQ (list.size(), 27);
}

TEST_F (DeviceFolders, SlotFilterKeepsItsTypeAndTheUnspecified)
{
    // Filter 0 asks for pedals. Any has no slot and is kept, while Spaced and Zeta Amp have type 1
    // and drop out.
    const auto pedals = labelsOf (merged (0));
    EXPECT_NE (std::find (pedals.begin(), pedals.end(), "Stomp"), pedals.end());
    EXPECT_NE (std::find (pedals.begin(), pedals.end(), "Any"), pedals.end());
    EXPECT_EQ (std::find (pedals.begin(), pedals.end(), "Spaced"), pedals.end());
    EXPECT_EQ (std::find (pedals.begin(), pedals.end(), "Zeta Amp"), pedals.end());
}

TEST_F (DeviceFolders, WithoutASetListNoFactoryDeviceIsListed)
{
    // An empty set list admits no factory file, so the user's copy of Shared has nothing to lose
    // against and appears.
    const auto list = mergeDeviceFolders (2, factory, devices, {});
    for (const auto& d : list)
        EXPECT_FALSE (d.isFactory) << d.label();
    EXPECT_FALSE (find (list, "Shared")->isFactory);
}

// Digit runs too long for any integer type once made the framework's parser overflow.
TEST (ReadNamMetadata, ValuesTakeTheFrameworksTextForms)
{
    // The value of big does not fit in 64 bits, so the test asks just for some text and not for a
    // particular spelling. True becomes "1", null becomes empty text, and the object loses its
    // member with the empty name.
    const std::string text = R"({"metadata":{"big":42222222222222222222222,"n":-3,"u":4000000000,"x":1.5,"b":true,"z":null,"s":" a ","o":{"k":[1,"2"],"":1}},"weights":[]})";
    const auto metadata = readNamMetadata (text.data(), text.size());
    EXPECT_EQ (metadata.at ("n"), "-3");
    EXPECT_EQ (metadata.at ("u"), "4000000000");
    EXPECT_EQ (metadata.at ("x"), "1.5");
    EXPECT_EQ (metadata.at ("b"), "1");
    EXPECT_EQ (metadata.at ("z"), "");
    EXPECT_EQ (metadata.at ("s"), " a ");
    EXPECT_EQ (metadata.at ("o"), R"({"k": [1, "2"]})"); // the framework's one-line JSON
    EXPECT_FALSE (metadata.at ("big").empty());
    EXPECT_TRUE (readNamMetadata ("[1]", 3).empty());
    EXPECT_TRUE (readNamMetadata (R"({"metadata":[1]})", 16).empty());
}

//==============================================================================
Device pack (const char* name, const char* rigId, bool factory, juce::int64 version)
{
    // Touches no files. The version is in milliseconds, and the device counts as a pack because
    // isModelFile is left at its default.
    Device d;
    d.name = name;
    d.rigId = rigId;
    d.isFactory = factory;
    d.version = juce::Time (version);
    return d;
}

TEST (DedupeDevices, WinnersByOriginTimeAndName)
{
    struct Case { const char* name; DeviceList in; std::vector<std::string> expected; };
    // The models share a name, and modelB also shares its rig id with the pack P in the last case,
    // so three devices in and three out shows that model files take no part in the comparison.
    Device modelA = pack ("m", "", false, 0), modelB = pack ("m", "", false, 0);
    modelA.isModelFile = modelB.isModelFile = true;
    modelB.rigId = "x"; // a model file is never a duplicate

    // Origin is compared first, so a factory pack from time 1 beats a user pack from time 9. After
    // that the newer one wins, and at equal times the name that is lower in byte order, where Z
    // (0x5a) precedes a (0x61). A winner takes the place of the one it replaces: B, C, A becomes
    // A, C.
    const Case cases[] = {
        { "factory_beats_user", { pack ("U", "x", false, 9), pack ("F", "x", true, 1) }, { "F" } },
        { "user_loses_to_factory", { pack ("F", "x", true, 1), pack ("U", "x", false, 9) }, { "F" } },
        { "newer_wins", { pack ("Old", "x", false, 1), pack ("New", "x", false, 2) }, { "New" } },
        { "older_stays_out", { pack ("New", "x", false, 2), pack ("Old", "x", false, 1) }, { "New" } },
        { "same_time_byte_order_in_place", { pack ("B", "x", false, 1), pack ("C", "y", false, 1), pack ("A", "x", false, 1) }, { "A", "C" } },
        { "same_time_earlier_stays", { pack ("A", "x", false, 1), pack ("B", "x", false, 1) }, { "A" } },
        { "capitals_sort_first", { pack ("a", "x", false, 1), pack ("Z", "x", false, 1) }, { "Z" } },
        { "empty_rig_id_kept", { pack ("A", "", false, 1), pack ("B", "", false, 1) }, { "A", "B" } },
        { "model_files_kept", { modelA, modelB, pack ("P", "x", false, 1) }, { "m", "m", "P" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Works on a copy because dedupeDevices changes the list it is given and the cases are
        // const.
        auto list = c.in;
        dedupeDevices (list);
        EXPECT_EQ (labelsOf (list), c.expected);
    }
}

TEST (BuildDeviceMenu, FamiliesGroupAndFactoryComesFirst)
{
    auto with = [] (const char* name, const char* family, bool factory, int tone) {
        auto d = pack (name, "", factory, 0);
        d.familyId = family;
        d.toneType = tone;
        return d;
    };
    // Given out of order on purpose: the members of "fam" are split by Alpha, and the two of
    // "other" are reversed. The factory device must lead although its name sorts last.
    DeviceList list { with ("Zulu Lead", "", true, 0), with ("Bass Two", "fam", false, 2), with ("Alpha", "", false, 0),
                      with ("Bass One", "fam", false, 2), with ("Bass Clean", "fam", false, 0), with ("Yankee", "other", false, 0),
                      with ("Xray", "other", false, 0) };
    buildDeviceMenu (list);
    // "fam" has the key "Bass"; "other" shares no first word and is keyed by its family id.
    EXPECT_EQ (labelsOf (list), (std::vector<std::string> { "Zulu Lead", "Alpha", "Bass Clean", "Bass One", "Bass Two", "Xray", "Yankee" }));
}

TEST (SlotAndToneTypes, FromTheirTexts)
{
    // Case and outer spaces are ignored. No text gives 2, the unspecified slot, while an unknown
    // tone such as "warm" falls back to 0, the same value as clean.
    EXPECT_EQ (slotTypeOf (""), 2);
    EXPECT_EQ (slotTypeOf (" Pedal"), 0);
    EXPECT_EQ (slotTypeOf ("AMP"), 1);
    EXPECT_EQ (slotTypeOf ("cab"), 3);
    EXPECT_EQ (toneTypeOf ("High-Gain "), 3);
    EXPECT_EQ (toneTypeOf ("Modern"), 4);
    EXPECT_EQ (toneTypeOf ("warm"), 0);
}

//==============================================================================
TEST (DefaultControlPositions, ToneEntriesAndSwitches)
{
    bool ok = false;
    Device d;
    // The nam entry stands second, behind an eq, so the defaults have to be looked for along the
    // chain and not in its first entry.
    d.rig = readRig (R"({"format":"vantrellrig","chain":[{"kind":"eq"},{"kind":"nam",
        "controls":[{"name":"Gain","role":"gain","values":["0","5"]},{"name":"One","values":["x"]},
                    {"name":"Boost","role":"boost","values":["On","Off","Off"]},{"name":"Ch","values":["A","B"]},{"name":"Third","values":["P","Q"],"role":"boost"}],
        "tone":[{"name":"Eleven","reference":"0","default":"5","grid":{"points":1},
                 "positions":[{"value":"0","db":[0]},{"value":"1","db":[0]},{"value":"2","db":[0]},{"value":"3","db":[0]},{"value":"4","db":[0]},{"value":"5","db":[0]},
                              {"value":"6","db":[0]},{"value":"7","db":[0]},{"value":"8","db":[0]},{"value":"9","db":[0]},{"value":"10","db":[0]}]},
                {"name":"SweptA","sweep":8,"reference":"2","sections":[{"type":"bell","hz":100,"q":1,"range_db":[-6,6]}]},
                {"name":"SweptB","sweep":8,"reference":"8","default":"12","sections":[{"type":"bell","hz":100,"q":1,"range_db":[-6,6]}]}]}]})", &ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (d.rig.chain.at (1).tones.size(), 3u);

    const auto defaults = defaultControlPositions (d);
    // The default "5" is the sixth of eleven positions, so 5 / 10 = 0.5. SweptA has no default and
    // uses its reference, 2 / 8 = 0.25. SweptB's 12 / 8 = 1.5 is held at 1. The fourth place has
    // no tone entry and stays in the middle.
    EXPECT_FLOAT_EQ (defaults.tone[0], 0.5f);
    EXPECT_FLOAT_EQ (defaults.tone[1], 0.25f);
    EXPECT_FLOAT_EQ (defaults.tone[2], 1.0f);
    EXPECT_FLOAT_EQ (defaults.tone[3], 0.5f);
    // Gain and one-value controls are left out; the last value equal to the default counts.
    EXPECT_EQ (defaults.switchIndex, (std::array<int, 2> { 2, 0 }));

    // A device with an empty chain must still give usable positions, here the middle.
    EXPECT_EQ (defaultControlPositions (Device()).tone[0], 0.5f);
}

// A capture's metadata comes before its weights, which are most of the file: the reader stops
// at the end of the metadata, and a fault after it does not hide it.
TEST (ReadNamMetadata, ReadsNoFurtherThanTheMetadata)
{
    const std::string head = R"({"version":"0.5.4","metadata":{"gear_model":"Deep","alias":" A "},"weights":[)";
    std::string text = head;
    // Adds 1.2 million characters of weights and then a word that is not JSON, so a reader that
    // parsed the whole document would fail.
    for (int i = 0; i < 200000; ++i)
        text += "0.125,";
    text += "oops";
    // The last argument tells the stream not to copy, so the text must outlive it and must not
    // change while it is read.
    juce::MemoryInputStream stream (text.data(), text.size(), false);
    const auto metadata = readNamMetadata (stream);
    EXPECT_EQ (metadata.at ("gear_model"), "Deep");
    EXPECT_EQ (metadata.at ("alias"), " A ");
    // The margin of 65536 leaves room for reading in blocks, yet is far below the size of the
    // weights.
    EXPECT_LT (stream.getPosition(), (juce::int64) head.size() + 65536);

    // Nesting beyond the bound before the metadata refuses the file.
    const auto deep = R"({"a":)" + std::string (200, '[') + std::string (200, ']') + R"(,"metadata":{"alias":"x"}})";
    EXPECT_TRUE (readNamMetadata (deep.data(), deep.size()).empty());
}

// Every instance scans the same folders: a file's metadata is read again only when its size or
// modification time changes.
TEST (ReadDeviceMetadata, IsReadAgainOnlyWhenTheFileChanges)
{
    const qdtest::TestFolder folder { "qd-metadata-cache" };
    const auto file = juce::File (folder.string()).getChildFile ("Cached.nam");
    ASSERT_TRUE (file.replaceWithText (R"({"metadata":{"alias":"First"}})"));
    // This first read fills the cache that the following steps depend on.
    EXPECT_EQ (readDeviceMetadata (file).at ("alias"), "First");

    // Same size and time: the known metadata stands.
    const auto time = file.getLastModificationTime();
    // "First" and "Other" have the same length, so the file size stays equal. Writing changes the
    // modification time, which is why it is put back afterwards, and the old alias is then
    // expected.
    ASSERT_TRUE (file.replaceWithText (R"({"metadata":{"alias":"Other"}})"));
    ASSERT_TRUE (file.setLastModificationTime (time));
    EXPECT_EQ (readDeviceMetadata (file).at ("alias"), "First");

    // The content is not written again; the new time alone causes the fresh read. Two seconds is
    // enough to show even on file systems with coarse time stamps.
    ASSERT_TRUE (file.setLastModificationTime (time + juce::RelativeTime::seconds (2)));
    EXPECT_EQ (readDeviceMetadata (file).at ("alias"), "Other");
}
} // namespace
} // namespace vantrellamp::device
