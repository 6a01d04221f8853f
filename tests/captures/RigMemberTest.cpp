/*
 * Checks how a named member is read from a zip pack, a folder pack or a lone model file. Each test
 * writes its own pack, asks for members by name and compares the bytes. A refused name, a missing
 * member and one over the cap all give an empty block, so the tables use an empty string for each
 * of them. Files that must stay out of reach really exist in most cases, so that an empty result
 * points to a refusal and not to a missing file.
 */
#include "captures/RigMember.h"
#include "tests/captures/RigFixtures.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrellamp::device
{
namespace
{
juce::File fileOf (const std::filesystem::path& p)
{
    return juce::File (juce::String (p.string()));
}

// The length comes from the block, so zero bytes inside the data do not cut the text short.
std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// Sets the uncompressed size that the central directory declares for the entry to a lie.
void declareSize (juce::MemoryBlock& zip, const std::string& entryName, std::uint32_t size)
{
    auto* bytes = static_cast<std::uint8_t*> (zip.getData());
    // A central directory record starts with the bytes 50 4b 01 02 and has 46 fixed bytes before
    // the name. The loop bound keeps both the record and the name inside the block.
    for (std::size_t i = 0; i + 46 + entryName.size() <= zip.getSize(); ++i)
        if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02
            && std::string (reinterpret_cast<const char*> (bytes + i + 46), entryName.size()) == entryName)
        {
            // The uncompressed size is at offset 24 of the record, four bytes with the low byte
            // first. The size in the local header is left as it was.
            for (int b = 0; b < 4; ++b)
                bytes[i + 24 + (std::size_t) b] = (std::uint8_t) (size >> (8 * b));
            return;
        }
    // FAIL returns from this function only, which is why it returns void; the calling test still
    // runs on.
    FAIL() << "no central entry " << entryName;
}

struct MemberCase
{
    const char* name;
    juce::String member;
    std::size_t cap;
    std::string expected; // empty: no bytes
};

TEST (ZipMember, TableOfNames)
{
    // Its size lies just above one cap in the table and exactly on another, 99999 and 100000, so
    // the limit is shown to be inclusive.
    const std::string big (100000, 'z');
    auto bytes = fixtures::zipBytes ({ { "RIG.JSON", "top" },
                                       { "sub/rig.json", "inner" },
                                       { "models/a.nam", "model a" },
                                       { "../evil.nam", "evil" },
                                       { "/abs.nam", "abs" },
                                       { "big.nam", big },
                                       { "liar.nam", big } });
    // This must happen before the ZipFile is built, because its constructor reads the central
    // directory.
    declareSize (bytes, "liar.nam", 10);
    juce::ZipFile zip (new juce::MemoryInputStream (bytes, true), true);

    // liar.nam declares 10 bytes but holds 100000. Under a cap of 1000 a check of the declared
    // size alone would let it through, so the real length has to count too. The parent step and
    // the absolute name match entries that are in the archive, and must be refused all the same.
    const MemberCase cases[] = {
        { "capitals_at_the_top", "rig.json", 1000, "top" },
        { "full_path_ignoring_case", "MODELS/A.NAM", 1000, "model a" },
        { "base_name_is_no_match", "a.nam", 1000, "" },
        { "parent_step", "../evil.nam", 1000, "" },
        { "absolute", "/abs.nam", 1000, "" },
        { "drive_letter", "C:/abs.nam", 1000, "" },
        { "over_size_by_header", "big.nam", 99999, "" },
        { "at_the_cap", "big.nam", 100000, big },
        { "header_lies_about_size", "liar.nam", 1000, "" },
        { "empty_name", "", 1000, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (textOf (readZipMember (zip, c.member, c.cap)), c.expected);
    }
}

TEST (ZipMember, ADescriptionInASubFolderOfThePackIsNotFound)
{
    qdtest::TestFolder folder ("zip-member");
    Device device;
    device.isZip = true;
    device.file = fileOf (folder.path() / "Inner.vantrellrig.zip");
    fixtures::writeZip (device.file, { { "inner/rig.json", "{}" } });
    EXPECT_EQ (readRigMember (device, "rig.json").getSize(), 0u);

    // The same path is written again, this time with the description at the top, which is found
    // whatever its capitals.
    fixtures::writeZip (device.file, { { "Rig.Json", "{}" } });
    EXPECT_EQ (textOf (readRigMember (device, "rig.json")), "{}");
}

TEST (FolderMember, TableOfNames)
{
    qdtest::TestFolder root ("folder-member");
    const auto pack = root.path() / "pack";
    fixtures::writeText (fileOf (pack / "rig.json"), "desc");
    fixtures::writeText (fileOf (pack / "models" / "a.nam"), "model a");
    // These two lie outside the pack but exist. The name pack-other begins with "pack", so
    // comparing paths as plain text prefixes would wrongly count it as inside.
    fixtures::writeText (fileOf (root.path() / "secret.nam"), "secret");
    fixtures::writeText (fileOf (root.path() / "pack-other" / "x.nam"), "other");
    const auto secret = fileOf (root.path() / "secret.nam").getFullPathName();

    bool links = false;
#if ! JUCE_WINDOWS
    // Neither escape.nam nor up/secret.nam has a parent step in its name, so only following the
    // links shows that they leave the pack. inside.nam is the counterpart: a link whose target
    // stays in the pack must still work.
    std::filesystem::create_symlink (root.path() / "secret.nam", pack / "models" / "escape.nam");
    std::filesystem::create_symlink (pack / "models" / "a.nam", pack / "inside.nam");
    std::filesystem::create_directory_symlink (root.path(), pack / "up");
    links = true;
#endif

    struct Case { const char* name; juce::String member; std::size_t cap; std::string expected; bool needsLinks; };
    // "model a" has 7 bytes, so a cap of 6 is one too few. In the backslash parent step the first
    // ".." only leaves models; the second one leaves the pack.
    const Case cases[] = {
        { "plain", "models/a.nam", 1000, "model a", false },
        { "backslash_separates", "models\\a.nam", 1000, "model a", false },
        { "dot_step", "./models/a.nam", 1000, "model a", false },
        { "parent_step", "../secret.nam", 1000, "", false },
        { "parent_step_backslash", "models\\..\\..\\secret.nam", 1000, "", false },
        { "sibling_with_common_prefix", "../pack-other/x.nam", 1000, "", false },
        { "absolute", secret, 1000, "", false },
        { "drive_letter", "C:\\secret.nam", 1000, "", false },
        { "home", "~/secret.nam", 1000, "", false },
        { "over_size", "models/a.nam", 6, "", false },
        { "missing", "models/b.nam", 1000, "", false },
        { "folder_itself", ".", 1000, "", false },
        { "link_out_of_the_pack", "models/escape.nam", 1000, "", true },
        { "folder_link_out_of_the_pack", "up/secret.nam", 1000, "", true },
        { "link_inside_the_pack", "inside.nam", 1000, "model a", true },
    };
    for (const auto& c : cases)
    {
        // The links are not made on Windows, so their cases are skipped there; the one that
        // expects content would fail.
        if (c.needsLinks && ! links)
            continue;
        SCOPED_TRACE (c.name);
        EXPECT_EQ (textOf (readFolderMember (fileOf (pack), c.member, c.cap)), c.expected);
    }
}

TEST (RigMember, AModelFileDeviceGivesItsWholeFileWhateverTheName)
{
    qdtest::TestFolder root ("model-member");
    Device device;
    device.isModelFile = true;
    device.file = fileOf (root.path() / "Amp.nam");
    fixtures::writeText (device.file, "whole file");
    // The name plays no part for a lone model file, so even an empty name or one with a parent
    // step gives the full content.
    for (const char* name : { "Amp.nam", "rig.json", "../anything", "" })
        EXPECT_EQ (textOf (readRigMember (device, name)), "whole file") << name;
}

TEST (RigMember, AFolderPackCapsItsDescription)
{
    qdtest::TestFolder root ("desc-cap");
    Device device;
    device.file = fileOf (root.path());
    // Both files are one byte over the description limit and have the same content. Only the name
    // differs, which shows that the cap belongs to rig.json and not to model files.
    fixtures::writeText (device.file.getChildFile ("rig.json"), std::string (rigDescriptionMaxBytes + 1, ' '));
    fixtures::writeText (device.file.getChildFile ("big.nam"), std::string (rigDescriptionMaxBytes + 1, ' '));
    EXPECT_EQ (readRigMember (device, "rig.json").getSize(), 0u);
    EXPECT_EQ (readRigMember (device, "big.nam").getSize(), rigDescriptionMaxBytes + 1);
}
} // namespace
} // namespace vantrellamp::device

namespace vantrellamp::device
{
namespace
{
// Archive names are raw bytes and need not be valid UTF-8.
TEST (RigMember, NamesOfBrokenUtf8AreJudgedByTheirBytes)
{
    // 0xc3 announces a two-byte character, but a slash follows. A decoder that swallowed the slash
    // as its second byte would hide the parent step.
    EXPECT_FALSE (isInsideName (juce::String::fromUTF8 ("\xc3/../\xe2\x82", 7)));
    EXPECT_TRUE (isInsideName (juce::String::fromUTF8 ("\xc3/a\xe2\x82", 6)));
}
} // namespace
} // namespace vantrellamp::device
