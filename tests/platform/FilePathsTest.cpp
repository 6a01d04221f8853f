// Replacing a file in one rename: the target gets the new bytes whole, and where it cannot be
// replaced (a folder in its place) the call says so and leaves everything as it was.

#include "platform/FilePaths.h"

#include <gtest/gtest.h>

namespace vantrellamp::platform
{
namespace
{
juce::File freshFolder (const char* name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    EXPECT_TRUE (folder.deleteRecursively());
    EXPECT_TRUE (folder.createDirectory());
    return folder;
}

// Every file in the folder, at any depth, by its path below the folder.
juce::StringArray contentsOf (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

TEST (FilePaths, AMoveReplacesAFileOrTakesAnEmptyPlaceWhole)
{
    const auto folder = freshFolder ("move-replacing");
    const auto target = folder.getChildFile ("settings.json");
    for (const bool targetExists : { false, true })
    {
        SCOPED_TRACE (targetExists ? "over a file" : "into an empty place");
        if (targetExists)
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
        }
        const auto source = folder.getChildFile ("new.tmp");
        ASSERT_TRUE (source.replaceWithText ("new bytes"));
        ASSERT_TRUE (moveFileReplacing (source, target));
        EXPECT_EQ (target.loadFileAsString(), juce::String ("new bytes"));
        EXPECT_FALSE (source.exists());
    }
    EXPECT_EQ (contentsOf (folder), juce::StringArray ("settings.json"));
}

TEST (FilePaths, AFolderInTheTargetsPlaceFailsTheMoveAndTheCopyAndIsLeftAsItWas)
{
    const auto folder = freshFolder ("folder-in-the-way");
    const auto target = folder.getChildFile ("settings.json");
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (target.getChildFile ("in-the-way").replaceWithText ("kept"));
    const auto source = folder.getChildFile ("new.tmp");
    ASSERT_TRUE (source.replaceWithText ("new bytes"));

    EXPECT_FALSE (moveFileReplacing (source, target));
    EXPECT_EQ (source.loadFileAsString(), juce::String ("new bytes")) << "the source stays";
    EXPECT_FALSE (copyFileReplacing (source, target));

    EXPECT_TRUE (target.isDirectory());
    EXPECT_EQ (target.getChildFile ("in-the-way").loadFileAsString(), juce::String ("kept"));
    // No temporary copy is left beside the target.
    juce::StringArray expected { "new.tmp", "settings.json" };
    expected.add (target.getChildFile ("in-the-way").getRelativePathFrom (folder));
    EXPECT_EQ (contentsOf (folder), expected);
}

TEST (FilePaths, AMissingSourceMovesNothing)
{
    const auto folder = freshFolder ("missing-source");
    const auto target = folder.getChildFile ("settings.json");
    ASSERT_TRUE (target.replaceWithText ("old"));
    EXPECT_FALSE (moveFileReplacing (folder.getChildFile ("absent.tmp"), target));
    EXPECT_EQ (target.loadFileAsString(), juce::String ("old"));
}
} // namespace
} // namespace vantrellamp::platform
