// The user's IR folder: what counts as an IR file, the scan's order (folders first, natural
// order ignoring case), what it skips, and a link that points back up the tree.

#include "irfolder/IrFolder.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrellamp
{
namespace
{
// Small trees are built in a temporary folder and compared with what isIrFile, scanIrTree and
// listUserIrFiles make of them. The flat list follows the tree, giving the contents of a folder's
// sub-folders before the folder's own files. Test files hold a single byte, so recognition here
// rests on the name and on being an existing file, not on audio content. The root is derived from
// the temporary folder and must stay declared after it.
class IrFolderTest : public ::testing::Test
{
protected:
    // Missing parent folders are made on the way, so "b/inner/e.wav" needs no preparation. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    juce::File touch (const juce::String& relative)
    {
        auto f = root.getChildFile (relative);
        EXPECT_TRUE (f.getParentDirectory().createDirectory());
        EXPECT_TRUE (f.replaceWithText ("x"));
        return f;
    }

    // Backslashes become slashes so that one expected list serves Windows too. The order is kept,
    // since it is under test.
    juce::StringArray relativeNames (const juce::Array<juce::File>& files) const
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
        return names;
    }

    const qdtest::TestFolder folder { "qd-irs" };
    const juce::File root { folder.string() };
};
} // namespace

TEST_F (IrFolderTest, IrFilesAreWavOrAiffByExtensionAndNotDotFiles)
{
    struct Case
    {
        const char* name;
        bool isIr;
    };
    for (const auto& c : { Case { "a.wav", true }, Case { "B.WAV", true }, Case { "c.aif", true }, Case { "d.AIFF", true },
                           Case { "e.txt", false }, Case { "f.wav.txt", false }, Case { ".g.wav", false }, Case { "h", false } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isIrFile (touch (c.name)), c.isIr);
    }

    // The extension alone is not enough: an absent file and a folder with a matching name are both
    // refused.
    EXPECT_FALSE (isIrFile (root.getChildFile ("absent.wav")));
    ASSERT_TRUE (root.getChildFile ("folder.wav").createDirectory());
    EXPECT_FALSE (isIrFile (root.getChildFile ("folder.wav")));
}

TEST_F (IrFolderTest, ListsSubFoldersFirstThenFilesInNaturalOrderIgnoringCase)
{
    for (const char* name : { "IR 10.wav", "IR 2.wav", "b.AIFF", "a.aif", ".hidden.wav", "notes.txt",
                              "Z/c.wav", "b/d.wav", "b/inner/e.wav", "Z/IR 1.aif" })
        touch (name);
    ASSERT_TRUE (root.getChildFile ("A").createDirectory()); // empty, still part of the tree

    const auto tree = scanIrTree (root);
    // Three folders (A, b, Z) and four files; the dot file and the text file are left out.
    ASSERT_EQ (tree.children.size(), 7u);
    EXPECT_TRUE (tree.isFolder);
    EXPECT_EQ (tree.children[0].file.getFileName(), "A");
    EXPECT_TRUE (tree.children[0].isFolder);
    EXPECT_TRUE (tree.children[0].children.empty());
    EXPECT_EQ (tree.children[1].file.getFileName(), "b");
    EXPECT_EQ (tree.children[2].file.getFileName(), "Z");

    // Number runs compare by value, so 2 comes before 10. Ignoring case puts "c" ahead of "IR"
    // inside Z, and the empty A adds nothing.
    EXPECT_EQ (relativeNames (listUserIrFiles (root)),
               juce::StringArray ({ "b/inner/e.wav", "b/d.wav", "Z/c.wav", "Z/IR 1.aif", "a.aif", "b.AIFF", "IR 2.wav", "IR 10.wav" }));
}

TEST_F (IrFolderTest, ALinkBackUpTheTreeIsNotEnteredAgain)
{
    touch ("x.wav");
    touch ("sub/y.wav");
    std::error_code error;
    // Entering this link would list x.wav again as sub/up/x.wav, and so on without end. The
    // error_code form reports failure instead of throwing, which allows the skip below.
    std::filesystem::create_directory_symlink (root.getFullPathName().toStdString(),
                                               root.getChildFile ("sub/up").getFullPathName().toStdString(), error);
    if (error)
        GTEST_SKIP() << "this file system makes no links: " << error.message();

    // A link to a folder elsewhere is followed.
    const qdtest::TestFolder elsewhereFolder { "qd-irs-elsewhere" };
    const juce::File elsewhere { elsewhereFolder.string() };
    ASSERT_TRUE (elsewhere.getChildFile ("z.wav").replaceWithText ("x"));
    std::filesystem::create_directory_symlink (elsewhere.getFullPathName().toStdString(),
                                               root.getChildFile ("linked").getFullPathName().toStdString(), error);
    ASSERT_FALSE (error);

    EXPECT_EQ (relativeNames (listUserIrFiles (root)), juce::StringArray ({ "linked/z.wav", "sub/y.wav", "x.wav" }));
}

TEST_F (IrFolderTest, AMissingFolderListsNothing)
{
    EXPECT_TRUE (listUserIrFiles (root.getChildFile ("absent")).isEmpty());
}

TEST (UserIrFolder, IsIrsInTheUsersProductFolderAndIsCreated)
{
    // A fresh home, so that the folder cannot have been there before (on Windows the roaming
    // application data moves with it).
    const qdtest::TestFolder homeFolder { "qd-irs-home" };
    // The home must be redirected before userIrFolder is called, or the folder would be made in
    // the real user's home.
    const qdtest::ScopedHome scopedHome (homeFolder.path());
    const juce::File home { homeFolder.string() };

    // The argument is the product's code, without a space; the folder on disk carries the spaced
    // name.
    const auto folder = userIrFolder ("QuillmereDavi");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                           .getChildFile ("Brackenfold/Riri/Quillmere Davi/IRs"));
    EXPECT_TRUE (folder.isAChildOf (home));
}
} // namespace vantrellamp
