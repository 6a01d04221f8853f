// The user IR folder's imports (files, folders, zip archives), names, and the channel
// facade's IR list over a processor in a home of its own: select, rename, recognise by bytes.

#include "channels/Channels.h"
#include "irfolder/IrFolder.h"
#include "irfolder/IrImport.h"
#include "processor/CabChoice.h"
#include "processor/IrBlobCache.h"
#include "tests/channels/ChannelFixtures.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/LoopTurns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace
{
using namespace vantrellamp;
using namespace channeltest;

// Audio files, links and archives are made in temporary folders, imported into the user IR folder
// of a processor with its own home, and checked on disk, in the facade's list and in the state
// tree. Selecting an entry writes its key, name and origin to the state, from which the cabinet
// choice is read. The key comes from the file's bytes, so tests vary the sample count to make
// files differ. Later tests run imports on a worker and must turn the message loop until the
// report arrives.
juce::MemoryBlock wavBytes (int samples, double rate = 48000.0)
{
    return qdtest::monoWavFile (std::vector<float> ((std::size_t) samples, 0.1f), rate);
}

// A WAV of exactly size bytes: a playable file with a trailing chunk filling it up, of the
// widest kind the cabinet plays (two channels of 32-bit float at 768 kHz), whose header lets
// the file be as large as the cap.
juce::MemoryBlock wavOfSize (std::size_t size)
{
    auto bytes = qdtest::wavFile (std::vector<float> (64, 0.1f), 768000.0, 2);
    const auto playable = bytes.getSize();
    // The added bytes are zeroed, so the filler chunk's content is defined.
    bytes.setSize (size, true);
    // The chunk's own header takes 8 bytes of the space: with 300 playable bytes and a size of
    // 1000 the content is 692. The size asked for must be at least playable + 8, or the unsigned
    // subtraction wraps round.
    const auto chunkSize = (std::uint32_t) (size - playable - 8);
    // RIFF stores sizes lowest byte first. A reader steps over a JUNK chunk, so the sound before
    // it stays playable.
    const char header[8] = { 'J', 'U', 'N', 'K', (char) (chunkSize & 0xff), (char) ((chunkSize >> 8) & 0xff),
                             (char) ((chunkSize >> 16) & 0xff), (char) (chunkSize >> 24) };
    bytes.copyFrom (header, (int) playable, sizeof (header));
    return bytes;
}

// A failed ASSERT ends this helper and not the calling test, which goes on with the failure
// recorded.
void put (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// Keeps the order it is given, because callers use it to check how a list is sorted.
juce::StringArray namesIn (const juce::Array<juce::File>& files, const juce::File& root)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
    return names;
}

juce::StringArray filesBelow (const juce::File& root)
{
    juce::StringArray names;
    // Links are not followed, so a loop made by a test cannot trap the check itself.
    for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
    // The sort minds case, so capitals come first: "Drop/mine.wav" stands before "a.wav" in the
    // expected lists.
    names.sort (false);
    return names;
}

struct ZipEntry
{
    juce::String name;
    juce::MemoryBlock bytes;
};

juce::File makeZip (const juce::File& zip, const std::vector<ZipEntry>& entries, int level = 0)
{
    juce::ZipFile::Builder builder;
    // The builder takes ownership of the stream, and the stream keeps its own copy of the bytes,
    // so neither depends on the entries living on.
    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.bytes, true), level, e.name, juce::Time());
    juce::FileOutputStream out (zip);
    EXPECT_TRUE (out.openedOk());
    (void) out.truncate();
    EXPECT_TRUE (builder.writeToStream (out, nullptr));
    return zip;
}

// A processor in its own home and a lineup that plays files, with its facade.
class IrListTest : public ::testing::Test
{
protected:
    IrListTest()
    {
        // The lineup is completed before the facade is built over it. It has a single row and
        // plays files instead of drawing cabinets, so the facade's list holds the user's files
        // alone.
        lineup = testLineup ({ testRow ("A", cleanId) });
        lineup.drawsCabinets = false;
        lineup.defaultCab = "Warm Room";
        channels = std::make_unique<channels::Channels> (rig.processor(), lineup);
    }

    // A ValueTree is a handle to shared data, so changes made through the returned copy reach the
    // processor's own state.
    juce::ValueTree state() { return rig.processor().parameters.state; }

    // Must stay the first member: the IR folder below is found through its processor, inside the
    // home the rig provides.
    ProductRig rig;
    juce::File irs { userIrFolder (rig.processor().getProduct().code) };
    // Stands for the places a user drags files from, apart from the processor's home.
    qdtest::TestFolder outsideFolder { "ir-outside" };
    juce::File outside { juce::String (outsideFolder.string()) };
    channels::Lineup lineup;
    std::unique_ptr<channels::Channels> channels;
};

TEST_F (IrListTest, TheFolderListsSubFoldersFirstWhileTheFacadeOrdersByName)
{
    // Names that differ by more than case: Windows' file systems would take "A" and "a" for one.
    for (const char* name : { "10.wav", "9.wav", "B.wav", "a.wav", "Davi/x.wav" })
        put (irs.getChildFile (name), wavBytes (16));
    // The folder scan puts Davi's content first, then compares 9 and 10 as numbers and ignores
    // case for a and B.
    EXPECT_EQ (namesIn (listUserIrFiles (irs), irs), juce::StringArray ({ "Davi/x.wav", "9.wav", "10.wav", "a.wav", "B.wav" }));

    // What remains is one file at the top and one in a sub-folder, the pair on which the two
    // orders disagree.
    irs.getChildFile ("B.wav").deleteFile();
    irs.getChildFile ("9.wav").deleteFile();
    irs.getChildFile ("10.wav").deleteFile();
    channels->rescanIrs();
    // Ordered by name alone, "a" precedes "x" although x.wav lies in a sub-folder, which the scan
    // would list first.
    EXPECT_EQ (namesIn (channels->irFiles, irs), juce::StringArray ({ "a.wav", "Davi/x.wav" }));
    // With no factory entries ahead of them, user files start at index 0; later tests rely on that
    // when they select by number.
    EXPECT_EQ (channels->factoryIrCount, 0);
    EXPECT_EQ (channels->defaultFactoryIr(), 0); // user entries only
}

TEST_F (IrListTest, UniqueNamesNumberTheStem)
{
    for (const char* name : { "cab.wav", "cab 2.wav", "take.one.wav" })
        put (outside.getChildFile (name), wavBytes (4));
    ASSERT_TRUE (outside.getChildFile ("Cabs").createDirectory());

    // Both "cab" and "cab 2" are taken, so the count goes on to 3.
    EXPECT_EQ (uniqueFileName (outside, "cab.wav").getFileName(), "cab 3.wav");
    EXPECT_EQ (uniqueFileName (outside, "Cabs").getFileName(), "Cabs 2");
    // The number goes before the first dot, so the stem here is "take" and ".one.wav" is kept
    // whole.
    EXPECT_EQ (uniqueFileName (outside, "take.one.wav").getFileName(), "take 2.one.wav");
    EXPECT_EQ (uniqueFileName (outside, "new.wav").getFileName(), "new.wav");
}

TEST_F (IrListTest, DisplayNamesDropALeadingNumber)
{
    // A number goes only when text follows it: "2024" and "123" would otherwise leave no name. The
    // run of separators after the number goes with it, but a dash with no number before it stays.
    const std::pair<const char*, const char*> cases[] = {
        { "01-warm room.wav", "warm room" }, { "2024.wav", "2024" }, { "03_ - Fat.wav", "Fat" },
        { "123.wav", "123" },                { "-dark.wav", "-dark" },
    };
    for (const auto& [file, shown] : cases)
        EXPECT_EQ (irDisplayName (outside.getChildFile (file)), shown) << file;
    // The display text goes further than the name: inner dashes and underscores become spaces and
    // the ends are trimmed.
    EXPECT_EQ (irDisplayText (outside.getChildFile ("07_dark-room_.wav")), "dark room");
}

TEST_F (IrListTest, ArchivesUnpackUnderOneNewFolderAndSkipUnsafeNames)
{
    struct Case
    {
        const char* label;
        const char* zipName;
        std::vector<const char*> entries;
        const char* takenFirst; // a folder made in the target before the import, or null
        int count;
        juce::StringArray written; // relative to the target folder
    };
    // A top folder shared by the entries names the new folder; otherwise the archive's own name
    // does, and "Imported" stands in when nothing usable is left of that name. A taken name gets a
    // number, as with "MyPack 2". The count covers files written, so notes.txt and the skipped
    // paths do not add to it.
    const Case cases[] = {
        { "shared top", "x.zip", { "MyPack/a.wav", "MyPack/d/b.wav" }, nullptr, 2, { "MyPack/a.wav", "MyPack/d/b.wav" } },
        { "shared top taken", "x.zip", { "MyPack/a.wav" }, "MyPack", 1, { "MyPack 2/a.wav" } },
        { "archive name", "Pack.zip", { "a.wav", "sub/b.wav", "notes.txt" }, nullptr, 2, { "Pack/a.wav", "Pack/sub/b.wav" } },
        { "unsafe skipped", "Pack.zip", { "__MACOSX/._x.wav", ".hidden/y.wav", "../evil.wav", "/abs.wav", "ok.wav" }, nullptr, 1, { "Pack/ok.wav" } },
        { "tilde is a name", "T.zip", { "~/t.wav", "~root.wav" }, nullptr, 2, { "T/~/t.wav", "T/~root.wav" } },
        { "empty name", ".zip", { "a.wav" }, nullptr, 1, { "Imported/a.wav" } },
        { "only bad characters", "#@;.zip", { "a.wav" }, nullptr, 1, { "Imported/a.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new target per case keeps one case's folders from forcing numbered names on the next.
        const qdtest::TestFolder targetFolder { "zip-target" };
        const juce::File target { juce::String (targetFolder.string()) };
        if (c.takenFirst != nullptr)
        {
            ASSERT_TRUE (target.getChildFile (c.takenFirst).createDirectory());
        }

        std::vector<ZipEntry> entries;
        for (const char* name : c.entries)
            entries.push_back ({ name, wavBytes (8) });
        const auto zip = makeZip (outside.getChildFile (c.zipName), entries);

        EXPECT_EQ (importIrZip (zip, target), c.count);
        EXPECT_EQ (filesBelow (target), c.written);
        EXPECT_EQ (filesBelow (outside), juce::StringArray (c.zipName)); // nothing beside it
        // Several cases reuse an archive name, and the check above expects the current archive to
        // be the sole file in its folder.
        zip.deleteFile();
    }
}

TEST_F (IrListTest, TwoEntriesCleaningToOneTargetLeaveOneWholeFile)
{
    const auto first = wavBytes (100);
    const auto second = wavBytes (30);
    // The colon is dropped from the first name, so both entries arrive at a.wav.
    const auto zip = makeZip (outside.getChildFile ("Two.zip"), { { "a:.wav", first }, { "a.wav", second } });

    const qdtest::TestFolder targetFolder { "zip-target" };
    const juce::File target { juce::String (targetFolder.string()) };
    (void) importIrZip (zip, target);

    ASSERT_EQ (filesBelow (target), juce::StringArray ({ "Two/a.wav" }));
    juce::MemoryBlock got;
    ASSERT_TRUE (target.getChildFile ("Two/a.wav").loadFileAsData (got));
    // Either entry may win, but the lengths differ, so a short file written over a longer one with
    // the old tail left behind would match neither.
    EXPECT_TRUE (got == first || got == second);
}

// Sets both the local and the central size fields of every entry to claimed.
void lieAboutSizes (juce::MemoryBlock& zip, std::uint32_t claimed)
{
    auto* b = static_cast<std::uint8_t*> (zip.getData());
    // The whole buffer is searched for record signatures. Stopping 30 bytes before the end keeps
    // the writes inside it, as the furthest byte touched is i + 27.
    for (size_t i = 0; i + 30 < zip.getSize(); ++i)
    {
        const auto sig = (std::uint32_t) b[i] | ((std::uint32_t) b[i + 1] << 8) | ((std::uint32_t) b[i + 2] << 16) | ((std::uint32_t) b[i + 3] << 24);
        // The uncompressed size sits 22 bytes into a local header and 24 into a central one; 0
        // means no header starts here. It is written lowest byte first, so a claim of 1000 becomes
        // e8 03 00 00.
        const size_t at = sig == 0x04034b50u ? 22 : sig == 0x02014b50u ? 24 : 0;
        if (at != 0)
            for (int k = 0; k < 4; ++k)
                b[i + at + (size_t) k] = (std::uint8_t) (claimed >> (8 * k));
    }
}

TEST_F (IrListTest, NoArchiveEntryWritesMoreThanTheLimit)
{
    // Zeros compress to very little, so the archive stays small while its content passes the cap
    // by 4096 bytes.
    juce::MemoryBlock big ((size_t) maxIrFileBytes + 4096, true);
    // A true header allows refusal from the declared size. A false one claims 1000 bytes, so the
    // excess can show only in the bytes as they unpack.
    for (const bool lying : { false, true })
    {
        SCOPED_TRACE (lying ? "header lies" : "header true");
        const auto zip = makeZip (outside.getChildFile ("Big.zip"), { { "big.wav", big }, { "small.wav", wavBytes (8) } }, 9);
        if (lying)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (zip.loadFileAsData (bytes));
            // This changes small.wav's header as well, which is why nothing is asserted about that
            // file.
            lieAboutSizes (bytes, 1000);
            ASSERT_TRUE (zip.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        const qdtest::TestFolder targetFolder { "zip-target" };
        const juce::File target { juce::String (targetFolder.string()) };
        juce::StringArray tooLarge;
        (void) importIrZip (zip, target, &tooLarge);

        EXPECT_FALSE (target.getChildFile ("Big/big.wav").exists());
        EXPECT_EQ (tooLarge, juce::StringArray ({ "big.wav" }));
        // Walks whatever is left in the target, so an oversized partial file under another name
        // would be caught too.
        for (const auto& f : target.findChildFiles (juce::File::findFiles, true))
            EXPECT_LE (f.getSize(), maxIrFileBytes) << f.getFullPathName();
        zip.deleteFile();
    }
}

TEST_F (IrListTest, TheTotalCapStopsAManyEntryArchive)
{
    std::vector<ZipEntry> entries;
    const auto tiny = wavBytes (1);
    // Three entries more than the cap allows, with one sample apiece to keep the archive small.
    for (int i = 0; i < maxImportedFiles + 3; ++i)
        entries.push_back ({ "Many/" + juce::String (i) + ".wav", tiny });
    const auto zip = makeZip (outside.getChildFile ("Many.zip"), entries);

    const qdtest::TestFolder targetFolder { "zip-target" };
    const juce::File target { juce::String (targetFolder.string()) };
    EXPECT_EQ (importIrZip (zip, target), maxImportedFiles);
    // The files on disk are counted as well as the returned number, so a wrong count cannot hide
    // extra files.
    EXPECT_EQ (target.getChildFile ("Many").getNumberOfChildFiles (juce::File::findFiles), maxImportedFiles);
}

TEST_F (IrListTest, ImportsCountNewEntriesAndRefuseWhatCouldNeverPlay)
{
    put (outside.getChildFile ("one.wav"), wavBytes (32));
    // One byte over the limit is enough to be refused.
    put (outside.getChildFile ("huge.wav"), juce::MemoryBlock ((size_t) maxIrFileBytes + 1, true));
    put (outside.getChildFile ("Drop/sub/two.wav"), wavBytes (32));
    put (outside.getChildFile ("Drop/readme.txt"), wavBytes (2));
    put (irs.getChildFile ("mine.wav"), wavBytes (32));
    channels->rescanIrs();

    const auto huge = channels->importIrFiles ({ outside.getChildFile ("huge.wav") });
    EXPECT_EQ (huge.count, 0);
    // With nothing added there is no first new entry, and the index is -1.
    EXPECT_EQ (huge.firstIndex, -1);
    EXPECT_EQ (huge.tooLarge, juce::StringArray ({ "huge.wav" }));

    // A file already in the IR folder is not copied beside itself as "mine 2.wav".
    const auto again = channels->importIrFiles ({ irs.getChildFile ("mine.wav") });
    EXPECT_EQ (again.count, 0);

    // A single file lands at the top of the IR folder, while a dropped folder keeps its name and
    // inner structure. The readme inside it is left out.
    const auto added = channels->importIrFiles ({ outside.getChildFile ("one.wav"), outside.getChildFile ("Drop") });
    EXPECT_EQ (added.count, 2);
    EXPECT_EQ (added.firstIndex, 1); // mine, one, two: one is new at 1
    EXPECT_EQ (filesBelow (irs), juce::StringArray ({ "Drop/sub/two.wav", "mine.wav", "one.wav" }));

    // The IR folder itself and a folder holding it copy nothing.
    const auto before = filesBelow (irs.getParentDirectory());
    EXPECT_EQ (channels->importIrFiles ({ irs, irs.getParentDirectory(), irs.getParentDirectory().getParentDirectory() }).count, 0);
    EXPECT_EQ (filesBelow (irs.getParentDirectory()), before);
}

TEST_F (IrListTest, LinkLoopsEndInTheListAndInADroppedFolder)
{
    put (irs.getChildFile ("In/a.wav"), wavBytes (8));
    put (outside.getChildFile ("Loop/b.wav"), wavBytes (8));
    std::error_code error;
    // The link makes In/up another way to the IR folder itself. Where links cannot be made the
    // test is skipped, not failed.
    std::filesystem::create_directory_symlink (irs.getFullPathName().toStdString(), (irs.getFullPathName() + "/In/up").toStdString(), error);
    if (error)
        GTEST_SKIP() << "this file system makes no links: " << error.message();
    std::filesystem::create_directory_symlink (outside.getChildFile ("Loop").getFullPathName().toStdString(),
                                               (outside.getFullPathName() + "/Loop/again").toStdString(), error);
    // The first link showed that this file system supports them, so a failure here is a real one.
    ASSERT_FALSE (error);

    channels->rescanIrs();
    // One file seen once: walking through the link would find a.wav again at each round.
    EXPECT_EQ (channels->irFiles.size(), 1);
    EXPECT_EQ (listUserIrFiles (irs).size(), 1);

    const auto added = channels->importIrFiles ({ outside.getChildFile ("Loop") });
    EXPECT_EQ (added.count, 1);
    EXPECT_TRUE (irs.getChildFile ("Loop/b.wav").existsAsFile());
}

// A dropped folder takes the caps of an archive: no file over 8 MiB is copied (it is named
// in the result), and a link leading out of the folder is not followed.
TEST_F (IrListTest, ADroppedFolderKeepsTheArchiveCapsAndItsOwnPlace)
{
    put (outside.getChildFile ("Drop/small.wav"), wavBytes (16));
    put (outside.getChildFile ("Drop/big.wav"), juce::MemoryBlock ((size_t) maxIrFileBytes + 1, true));
    put (outside.getChildFile ("Elsewhere/far.wav"), wavBytes (16));
    put (outside.getChildFile ("Drop/Inner/near.wav"), wavBytes (16));
    std::error_code error;
    // Three links follow: a folder outside Drop, a file outside Drop, and a file inside it. What
    // decides is where the target lies, not that the entry is a link.
    std::filesystem::create_directory_symlink (outside.getChildFile ("Elsewhere").getFullPathName().toStdString(),
                                               (outside.getFullPathName() + "/Drop/away").toStdString(), error);
    if (error)
        GTEST_SKIP() << "this file system makes no links: " << error.message();
    std::filesystem::create_symlink (outside.getChildFile ("Elsewhere/far.wav").getFullPathName().toStdString(),
                                     (outside.getFullPathName() + "/Drop/far-link.wav").toStdString(), error);
    ASSERT_FALSE (error);
    std::filesystem::create_symlink (outside.getChildFile ("Drop/Inner/near.wav").getFullPathName().toStdString(),
                                     (outside.getFullPathName() + "/Drop/alias.wav").toStdString(), error);
    ASSERT_FALSE (error);

    const auto added = channels->importIrFiles ({ outside.getChildFile ("Drop") });
    EXPECT_EQ (added.tooLarge, juce::StringArray ({ "big.wav" }));
    // The alias is copied as an ordinary file because its target is within Drop. Neither far.wav
    // nor far-link.wav arrives.
    EXPECT_EQ (filesBelow (irs), juce::StringArray ({ "Drop/Inner/near.wav", "Drop/alias.wav", "Drop/small.wav" }));
}

// A dropped folder that reaches the user IR folder, or a folder inside it, through a link
// copies nothing from there: the IR folder would copy itself into itself.
TEST_F (IrListTest, ADroppedFolderLinkingToTheIrFolderCopiesNothingFromIt)
{
    put (irs.getChildFile ("a.wav"), wavBytes (8));
    put (irs.getChildFile ("Deep/Deeper/b.wav"), wavBytes (9));
    put (outside.getChildFile ("Drop/mine.wav"), wavBytes (10));
    std::error_code error;
    // The IR folder is reached in three ways here: as a whole, through a folder two levels down,
    // and through a single file. A check for the folder itself would miss the other two.
    std::filesystem::create_directory_symlink (irs.getFullPathName().toStdString(),
                                               (outside.getFullPathName() + "/Drop/to the irs").toStdString(), error);
    if (error)
        GTEST_SKIP() << "this file system makes no links: " << error.message();
    std::filesystem::create_directory_symlink (irs.getChildFile ("Deep/Deeper").getFullPathName().toStdString(),
                                               (outside.getFullPathName() + "/Drop/inside").toStdString(), error);
    ASSERT_FALSE (error);
    std::filesystem::create_symlink (irs.getChildFile ("a.wav").getFullPathName().toStdString(),
                                     (outside.getFullPathName() + "/Drop/a link.wav").toStdString(), error);
    ASSERT_FALSE (error);
    channels->rescanIrs();

    const auto added = channels->importIrFiles ({ outside.getChildFile ("Drop") });
    // Of everything reachable from Drop, mine.wav alone comes from outside the IR folder.
    EXPECT_EQ (added.count, 1);
    EXPECT_EQ (filesBelow (irs).joinIntoString (", "), "Deep/Deeper/b.wav, Drop/mine.wav, a.wav");
}

TEST_F (IrListTest, RenamesKeepTheExtensionAndRefuseTakenOrHiddenNames)
{
    put (irs.getChildFile ("a.wav"), wavBytes (20));
    put (irs.getChildFile ("b.wav"), wavBytes (21));
    channels->rescanIrs();
    channels->selectIr (0);
    ASSERT_EQ (channels->selectedUserIrName(), "a");

    // The new name is cut at its first dot and given the old extension, so "Deep.Room" becomes
    // Deep.wav.
    EXPECT_TRUE (channels->renameUserIr (0, "Deep.Room"));
    EXPECT_TRUE (irs.getChildFile ("Deep.wav").existsAsFile());
    EXPECT_EQ (channels->selectedUserIrName(), "Deep");
    // The renamed file is the selected one, so the state's record of its origin has to follow.
    EXPECT_EQ (state()["cab_ir_from"].toString(), "Deep.wav");

    // Looked up again because a rename can move an entry within the sorted list.
    const int deep = channels->irFiles.indexOf (irs.getChildFile ("Deep.wav"));
    EXPECT_TRUE (channels->renameUserIr (deep, "Deep.Room")); // already so named: nothing moves

    // Taken before the refused renames, to show that a refusal leaves the state as it was.
    const auto xml = state().toXmlString();
    const int b = channels->irFiles.indexOf (irs.getChildFile ("b.wav"));
    // Three refusals: a name in use, a name with nothing before its first dot, and a blank one.
    EXPECT_FALSE (channels->renameUserIr (b, "Deep"));
    EXPECT_FALSE (channels->renameUserIr (b, ".x.y"));
    EXPECT_FALSE (channels->renameUserIr (b, "  "));
    EXPECT_TRUE (irs.getChildFile ("b.wav").existsAsFile());
    EXPECT_EQ (state().toXmlString(), xml);
}

TEST_F (IrListTest, AFileRenamedOutsideIsFoundByItsBytes)
{
    // The two files differ in length and so in bytes; equal content would leave the match by bytes
    // below ambiguous.
    put (irs.getChildFile ("a.wav"), wavBytes (20));
    put (irs.getChildFile ("b.wav"), wavBytes (40));
    channels->rescanIrs();
    channels->selectIr (1);
    EXPECT_EQ (channels->selectedIrIndex(), 1);
    EXPECT_FALSE (channels->selectionDiffers());

    ASSERT_TRUE (irs.getChildFile ("b.wav").moveFileTo (irs.getChildFile ("c.wav")));
    channels->rescanIrs();
    // The selection is found again under a new name, since the content still matches what was
    // selected.
    EXPECT_EQ (channels->selectedIrIndex(), channels->irFiles.indexOf (irs.getChildFile ("c.wav")));
    // A match by content still counts as differing, because the file's name is no longer the one
    // selected.
    EXPECT_TRUE (channels->selectionDiffers());
}

// Counts the processor's host notifications of non-parameter state and the order in which
// the state's properties change.
struct StateWatch final : juce::AudioProcessorListener, juce::ValueTree::Listener
{
    StateWatch (AmpProcessor& p) : processor (p), tree (p.parameters.state)
    {
        processor.addListener (this);
        tree.addListener (this);
    }
    ~StateWatch() override
    {
        // Both sources hold plain pointers to their listeners, so the watch must be removed before
        // it is destroyed.
        tree.removeListener (this);
        processor.removeListener (this);
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Parameter changes also arrive through this callback; the flag picks out changes to other
        // state.
        notices += details.nonParameterStateChanged ? 1 : 0;
    }
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& id) override
    {
        // Comparing trees tests for the same node, so changes in child nodes are not recorded.
        if (node == tree)
            changed.add (id.toString());
    }

    AmpProcessor& processor;
    // JUCE attaches listeners to a ValueTree object and not to the data it shares, so the watch
    // needs a handle of its own that lives as long as it does.
    juce::ValueTree tree;
    int notices = 0;
    juce::StringArray changed;
};

TEST_F (IrListTest, OnlyPlayableFilesOfAtMostTheCapBecomeTheCabinet)
{
    juce::MemoryBlock truncated = wavBytes (64);
    // Twenty bytes end the file within its headers, before any sample.
    truncated.setSize (20);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool taken;
    };
    // The cap is inclusive: a file of exactly that size is taken and one byte more is refused.
    // Size is not the sole test, as 48000 samples at 8000 Hz make six seconds in a small file that
    // is refused too.
    const Case cases[] = {
        { "largest.wav", wavOfSize ((size_t) maxIrFileBytes), true },
        { "larger.wav", wavOfSize ((size_t) maxIrFileBytes + 1), false },
        { "six seconds.wav", wavBytes (6 * 8000, 8000.0), false },
        { "text.wav", juce::MemoryBlock ("not audio at all", 16), false },
        { "truncated.wav", truncated, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = outside.getChildFile (c.name);
        put (file, c.bytes);
        // The direct import and the selection from the list must reach the same verdict and leave
        // the same state.
        for (const bool throughList : { false, true })
        {
            // Clears what an accepted pass left. It comes before the snapshot and the watch, so
            // these removals are not counted as changes.
            state().removeProperty ("cab_ir_user", nullptr);
            state().removeProperty ("cab_ir_name", nullptr);
            state().removeProperty ("cab_ir_from", nullptr);
            const auto xml = state().toXmlString();
            StateWatch watch (rig.processor());

            if (throughList)
            {
                put (irs.getChildFile (c.name), c.bytes);
                channels->rescanIrs();
                channels->selectIr (channels->irFiles.indexOf (irs.getChildFile (c.name)));
            }
            else
            {
                EXPECT_EQ (rig.processor().importUserIr (file), c.taken);
            }

            if (c.taken)
            {
                // The key is written last, so whoever reacts to it finds the name and the origin
                // already in place.
                EXPECT_EQ (watch.changed, juce::StringArray ({ "cab_ir_name", "cab_ir_from", "cab_ir_user" }));
                // Three properties change but the host is told once.
                EXPECT_EQ (watch.notices, 1);
                // The key is computed from the file's bytes, so both routes arrive at the same
                // one.
                EXPECT_EQ (state()["cab_ir_user"].toString(), irBlobKey (c.bytes));
                EXPECT_EQ (rig.processor().cabChoice().reference(), "user:" + irBlobKey (c.bytes));
            }
            else
            {
                // A refused file leaves no trace, not even a name for a cabinet that did not load.
                EXPECT_EQ (state().toXmlString(), xml);
                EXPECT_EQ (watch.notices, 0);
            }
            irs.getChildFile (c.name).deleteFile();
        }
    }
}

TEST_F (IrListTest, AKeyNotInTheStoreIsMissingByNameElseByKey)
{
    // Sets a key whose bytes were not imported, as in a state that refers to a cabinet this
    // processor does not have.
    state().setProperty ("cab_ir_user", "0123456789abcdef-10", nullptr);
    state().setProperty ("cab_ir_name", "My Cab", nullptr);
    EXPECT_EQ (rig.processor().cabChoice().missing, "My Cab");
    EXPECT_EQ (rig.processor().cabChoice().reference(), "missing:My Cab");

    state().removeProperty ("cab_ir_name", nullptr);
    // Without a stored name the key is what identifies the missing cabinet.
    EXPECT_EQ (rig.processor().cabChoice().missing, "0123456789abcdef-10");
}

TEST (ProductCabinet, NoUserKeyOnTheDrawingLineupLeavesTheChoiceEmptyAndTheCabinetSilent)
{
    ProductRig rig;
    auto& processor = rig.processor();
    processor.parameters.state.removeProperty ("cab_ir_user", nullptr);
    const auto choice = processor.cabChoice();
    EXPECT_EQ (choice.entry, nullptr);
    EXPECT_EQ (choice.missing, "");
    // Neither a user entry nor a missing one: the reference falls back to the factory index.
    EXPECT_EQ (choice.reference(), "factory:" + juce::String (choice.index));

    processor.syncModelsFromParameters();
    // The stored response is read under the block's lock, which is held to the end of the test, so
    // nothing that takes the same lock may be called after this.
    const std::lock_guard<std::mutex> held (processor.cabIrBlock.lock);
    ASSERT_TRUE (processor.cabIrBlock.holdsIr());
    // A response of a single zero sample turns any input into silence, while the block still
    // counts as holding one.
    EXPECT_EQ (processor.cabIrBlock.storedIr().size(), 1u);
    EXPECT_EQ (processor.cabIrBlock.storedIr()[0], 0.0f);
}
} // namespace

namespace
{
TEST_F (IrListTest, AnImportedCabinetTravelsInTheProjectAfterItsFileIsGone)
{
    put (outside.getChildFile ("Room.wav"), wavBytes (300));
    const auto result = channels->importIrFiles ({ outside.getChildFile ("Room.wav") });
    ASSERT_EQ (result.count, 1);
    channels->selectIr (result.firstIndex);
    const auto key = state()["cab_ir_user"].toString();
    ASSERT_TRUE (key.isNotEmpty());

    juce::MemoryBlock project;
    // Saved before the files are deleted, while the selection is in the state.
    rig.processor().getStateInformation (project);
    // With the imported copy and its source both gone, neither file can supply the sound to the
    // reopened project.
    ASSERT_TRUE (irs.deleteRecursively());
    ASSERT_TRUE (outside.getChildFile ("Room.wav").deleteFile());

    auto reopened = rig.makeProcessor();
    reopened->setStateInformation (project.getData(), (int) project.getSize());
    const auto choice = reopened->cabChoice();
    ASSERT_NE (choice.entry, nullptr);
    EXPECT_EQ (choice.userKey, key);
    EXPECT_EQ (choice.name, "Room");
    EXPECT_EQ (choice.from, "Room.wav");
    EXPECT_EQ (choice.reference(), "user:" + key);

    reopened->syncModelsFromParameters();
    const std::lock_guard<std::mutex> held (reopened->cabIrBlock.lock);
    // More than one sample tells a real response from the one-sample silence used when no cabinet
    // is chosen.
    EXPECT_GT (reopened->cabIrBlock.storedIr().size(), 1u);
}
} // namespace

//==============================================================================
namespace
{
using qdtest::LoopTurns;
using qdtest::heldWhileTheLoopTurns;
using qdtest::serveUntil;

// Used where the order of names in a report is not part of what is tested.
juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}
} // namespace

// An import holds its worker, not the message thread: while the worker is kept inside its
// first file the loop goes on serving turns, and the result lands on the message thread.
// A file whose bytes the cabinet does not play is named and left out; the rest come whole.
TEST_F (IrListTest, AnImportRunsOnItsWorkerAndRefusesWhatTheCabinetDoesNotPlay)
{
    put (outside.getChildFile ("Drop/one.wav"), wavBytes (64));
    put (outside.getChildFile ("Drop/two.aiff"), wavBytes (96)); // WAV bytes under an AIFF name play too
    put (outside.getChildFile ("Drop/text.wav"), juce::MemoryBlock ("not a sound at all", 18));
    // An AIFF whose sound chunk declares gigabytes: the framework's reader would allocate them.
    const unsigned char aiff[] = { 'F', 'O', 'R', 'M', 0, 0, 0, 46, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18, 0, 1,
                                   0, 0, 0, 16, 0, 16, 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0, 'S', 'S', 'N', 'D', 0xbf,
                                   0xff, 0xff, 0xf0, 0, 0, 0, 0, 0, 0, 0, 0 };
    put (outside.getChildFile ("Drop/huge header.aif"), juce::MemoryBlock (aiff, sizeof (aiff)));

    // The loop and the variables below are captured by reference and must be declared before the
    // job, so that they are still there while it is being destroyed.
    LoopTurns loop;
    std::atomic<bool> servedWhileHeld { false };
    std::atomic<int> files { 0 };
    // A plain optional is enough, since the report is delivered on the same thread that reads it;
    // the values the worker touches are atomic.
    std::optional<IrImportReport> report;
    IrImportJob job ({ outside.getChildFile ("Drop") }, irs, [&] (IrImportReport r) { report = std::move (r); },
                     [&] (const juce::File&) {
                         // Holds the worker at its first file alone. The later files pass straight
                         // through, or the import would pause at each of them.
                         if (files++ == 0)
                             servedWhileHeld = heldWhileTheLoopTurns (loop, 20);
                     });
    // The report is delivered through the message loop, so the test has to serve the loop; simply
    // blocking here would keep the report from arriving.
    serveUntil ([&] { return report.has_value(); });

    ASSERT_TRUE (report.has_value());
    EXPECT_TRUE (servedWhileHeld.load());
    EXPECT_EQ (report->written, 2);
    EXPECT_FALSE (report->cancelled);
    EXPECT_EQ (sorted (report->refused), juce::StringArray ({ "huge header.aif", "text.wav" }));
    EXPECT_EQ (filesBelow (irs), juce::StringArray ({ "Drop/one.wav", "Drop/two.aiff" }));
    juce::MemoryBlock copied;
    ASSERT_TRUE (irs.getChildFile ("Drop/one.wav").loadFileAsData (copied));
    EXPECT_EQ (copied, wavBytes (64));
}

// A stop asked for while the import runs ends it before its next file: every file written is
// whole and the same as its source, no temporary file is left, and the report says it stopped.
TEST_F (IrListTest, ACancelledImportLeavesOnlyWholeFiles)
{
    // Lengths from 4000 to 4005 samples give the sources different bytes, so a mixed-up copy would
    // be seen.
    for (int i = 0; i < 6; ++i)
        put (outside.getChildFile ("Many/" + juce::String (i) + ".wav"), wavBytes (4000 + i));
    const auto zip = makeZip (outside.getChildFile ("Packed.zip"), { { "a.wav", wavBytes (50) }, { "b.wav", wavBytes (51) },
                                                                    { "c.wav", wavBytes (52) } });
    // Six loose files come before the three in the archive. Stopping at 0 writes nothing, 3 falls
    // inside the folder, and 7 falls at the archive's second entry.
    for (const int stopAt : { 0, 3, 7 })
    {
        SCOPED_TRACE (stopAt);
        for (const auto& child : irs.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            ASSERT_TRUE (child.deleteRecursively());

        std::optional<IrImportReport> report;
        std::atomic<int> met { 0 };
        // The callback needs the job it belongs to, whose address is not available until the
        // constructor has returned.
        IrImportJob* running = nullptr;
        std::atomic<bool> started { false };
        IrImportJob job ({ outside.getChildFile ("Many"), zip }, irs, [&] (IrImportReport r) { report = std::move (r); },
                         [&] (const juce::File&) {
                             // The worker may reach its first file before the pointer is set, so
                             // it waits for the flag.
                             while (! started.load())
                                 juce::Thread::sleep (1);
                             // The file met when the stop is asked for is not written, so the
                             // number written equals stopAt.
                             if (met++ == stopAt)
                                 running->cancel();
                         });
        running = &job;
        // Set after the pointer: a worker that sees the flag is then sure to see the pointer too.
        started = true;
        serveUntil ([&] { return report.has_value(); });

        ASSERT_TRUE (report.has_value());
        EXPECT_TRUE (report->cancelled);
        EXPECT_EQ (report->written, stopAt);
        const auto written = irs.findChildFiles (juce::File::findFiles, true, "*"); // hidden ones too
        EXPECT_EQ (written.size(), stopAt);
        for (const auto& file : written)
        {
            const auto name = file.getFileName();
            // Files from the archive land in another folder and have no source on disk, which the
            // empty File marks.
            const auto source = file.getParentDirectory().getFileName() == "Many" ? outside.getChildFile ("Many/" + name) : juce::File();
            juce::MemoryBlock bytes, expected;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            if (source.existsAsFile())
                ASSERT_TRUE (source.loadFileAsData (expected));
            else
                expected = wavBytes (50 + (name[0] - 'a'));
            EXPECT_EQ (bytes, expected) << file.getFullPathName();
        }
    }
}

// The facade's import on its worker: the list is rescanned when it lands and the result counts
// the new entries; a second import waits for the first.
TEST_F (IrListTest, TheFacadesImportLandsOnTheMessageThread)
{
    put (outside.getChildFile ("one.wav"), wavBytes (32));
    // The extension is right but four bytes cannot be played, so the file gets as far as the
    // content check and is refused there.
    put (outside.getChildFile ("noise.wav"), juce::MemoryBlock ("RIFF", 4));
    channels->rescanIrs();

    std::optional<channels::Channels::ImportResult> result;
    ASSERT_TRUE (channels->startIrImport ({ outside.getChildFile ("one.wav"), outside.getChildFile ("noise.wav") },
                                          [&] (const channels::Channels::ImportResult& r) { result = r; }));
    // The result cannot land until the loop is served below, so this holds even if the worker has
    // already finished.
    EXPECT_TRUE (channels->importingIrs());
    // Refused and not queued. The first import's callback and result are untouched by the attempt.
    EXPECT_FALSE (channels->startIrImport ({ outside.getChildFile ("one.wav") }, nullptr));
    serveUntil ([&] { return result.has_value(); });

    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (channels->importingIrs());
    EXPECT_EQ (result->count, 1);
    // The index points into the list as rescanned, which is already in place when the callback
    // runs.
    EXPECT_EQ (result->firstIndex, 0);
    EXPECT_EQ (result->refused, juce::StringArray ({ "noise.wav" }));
    EXPECT_EQ (namesIn (channels->irFiles, irs), juce::StringArray ({ "one.wav" }));
    // The progress stays readable after the import has ended.
    ASSERT_NE (channels->irImportProgress(), nullptr);
    EXPECT_EQ (channels->irImportProgress()->written.load(), 1);
    // Files met include the refused one, so this exceeds the number written.
    EXPECT_EQ (channels->irImportProgress()->met.load(), 2);
}
