/*
 * Checks where art files are found and how pictures are decoded. An override folder, named by an
 * environment variable, is asked first and the shipped folder second, either file by file or, for
 * folders listed by the caller, as a whole. The fixture supplies both folders, and each test
 * writes small files into them, sets the variable for a scope and then queries the lookup. The
 * tests share real disk folders and the process environment, so the fixture removes the shipped
 * files after each test.
 */
#include "captures/DeviceLibrary.h"
#include "face/ArtFiles.h"
#include "face/WebPicture.h"
#include "tests/face/WebpFixtures.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <cstring>
#include <thread>

namespace vantrellamp::face
{
namespace
{
using qdtest::ScopedVariable;
constexpr const char* product = "QuillmereDavi";
constexpr const char* variable = "RURIDODERI_VAV_IVE";


// Missing parent folders are created, so nested names such as scene/only-here.txt work. A failed
// ASSERT returns from this helper only: the test is marked as failed, but its body goes on.
void writeFile (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

void writeText (const juce::File& file, const char* text)
{
    // strlen leaves out the closing zero, so the file holds the text alone and "commands" reads
    // back as 8 bytes.
    writeFile (file, std::vector<std::uint8_t> (text, text + std::strlen (text)));
}

// The members are initialised in the order they are declared, and overrides takes its path from
// temporary, so temporary has to stay first.
struct ArtFolders : ::testing::Test
{
    qdtest::TestFolder temporary { "art-files" };
    juce::File overrides { juce::File (temporary.string()).getChildFile ("override") };
    juce::File shipped { artFolder (product) };

    void SetUp() override
    {
        ASSERT_TRUE (overrides.createDirectory());
        // The shipped folder lies in this test process's own home, which holds its temporary folder.
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getParentDirectory();
        ASSERT_TRUE (shipped.isAChildOf (home)) << shipped.getFullPathName();
    }

    // The shipped folder is the factory folder, then Faces, then the product, so two levels up is
    // the factory folder itself. Removing it whole lets the next test start without shipped files.
    void TearDown() override { (void) shipped.getParentDirectory().getParentDirectory().deleteRecursively(); }
};

TEST_F (ArtFolders, TheOverrideWinsFileByFile)
{
    // Three cases are prepared: sea.webp is in both folders, dashboard.webp only in the shipped
    // one, and atlas.webp in neither.
    writeText (overrides.getChildFile ("sea.webp"), "sea");
    writeText (shipped.getChildFile ("sea.webp"), "shipped sea");
    writeText (shipped.getChildFile ("dashboard.webp"), "dashboard");

    EXPECT_EQ (shipped, juce::File (device::factoryFolder (product)).getChildFile ("Faces").getChildFile (product));

    {
        const ScopedVariable set (variable, overrides.getFullPathName().toStdString());
        EXPECT_EQ (resolveArtFile (product, "sea.webp", variable), overrides.getChildFile ("sea.webp"));
        EXPECT_EQ (resolveArtFile (product, "dashboard.webp", variable), shipped.getChildFile ("dashboard.webp"));
        // Returned whether or not it is there.
        EXPECT_EQ (resolveArtFile (product, "atlas.webp", variable), shipped.getChildFile ("atlas.webp"));
    }

    // An empty, relative or unset variable means no override. A relative path would depend on the
    // working directory of the process, so it is passed over and even sea.webp comes from the
    // shipped folder.
    for (const auto& value : { std::optional<std::string> (""), std::optional<std::string> ("relative/folder"),
                               std::optional<std::string>() })
    {
        SCOPED_TRACE (value.value_or ("(unset)"));
        const ScopedVariable set (variable, value);
        EXPECT_EQ (resolveArtFile (product, "sea.webp", variable), shipped.getChildFile ("sea.webp"));
        EXPECT_EQ (resolveArtFile (product, "dashboard.webp", variable), shipped.getChildFile ("dashboard.webp"));
    }
}

TEST_F (ArtFolders, FilesReadsExistsAndLists)
{
    const auto files = shippedFiles (product, variable, {});
    const ScopedVariable unset (variable, std::nullopt);

    // A folder "A" beside a file "a" where the file system tells them apart (on Windows a
    // folder "C", which a comparison without case would also put after "a").
    ASSERT_TRUE (shipped.getChildFile ("list/A").createDirectory());
    // Where the file system ignores case, the folder A also answers to the name a, and the file a
    // could not be created beside it. The folder is then replaced by C.
    const std::string upper = shipped.getChildFile ("list/a").exists() ? "C" : "A";
    if (upper == "C")
    {
        ASSERT_TRUE (shipped.getChildFile ("list/A").deleteRecursively());
        ASSERT_TRUE (shipped.getChildFile ("list/C").createDirectory());
    }
    writeText (shipped.getChildFile ("list/b"), "b");
    writeText (shipped.getChildFile ("list/a"), "a");
    writeText (shipped.getChildFile ("list/.hidden"), "h");
    ASSERT_TRUE (shipped.getChildFile ("empty.txt").create());
    writeText (shipped.getChildFile ("midi.txt"), "commands");

    // The order follows the character codes: the dot is 46, capitals run from 65 to 90 and small
    // letters start at 97. That gives .hidden, then A or C, then a and b, with hidden files
    // included and folders mixed in among the files.
    const auto entries = files.list ("list");
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].name, ".hidden");
    EXPECT_EQ (entries[1].name, upper);
    EXPECT_TRUE (entries[1].isFolder);
    EXPECT_EQ (entries[2].name, "a");
    EXPECT_FALSE (entries[2].isFolder);
    EXPECT_EQ (entries[3].name, "b");
    EXPECT_TRUE (files.list ("missing").empty());

    // The buffer is filled beforehand to show that read empties it even when it fails. An empty
    // file also leaves no bytes but returns true, so only the return value tells the two apart.
    std::vector<unsigned char> bytes { 1, 2, 3 };
    EXPECT_FALSE (files.read ("list", bytes)) << "a folder";
    EXPECT_TRUE (bytes.empty());
    bytes = { 1, 2, 3 };
    EXPECT_TRUE (files.read ("empty.txt", bytes));
    EXPECT_TRUE (bytes.empty());
    EXPECT_TRUE (files.read ("midi.txt", bytes));
    EXPECT_EQ (std::string (bytes.begin(), bytes.end()), "commands");
    bytes = { 1 };
    EXPECT_FALSE (files.read ("nothing.txt", bytes));
    EXPECT_TRUE (bytes.empty());

    EXPECT_TRUE (files.exists ("midi.txt"));
    // A folder does not count as existing here; only files do.
    EXPECT_FALSE (files.exists ("list"));
    EXPECT_FALSE (files.exists ("nothing.txt"));
}

TEST_F (ArtFolders, AListedFolderComesWholeFromOnePlace)
{
    writeText (overrides.getChildFile ("scene/only-here.txt"), "override");
    writeText (shipped.getChildFile ("scene/shipped.txt"), "shipped");
    writeText (shipped.getChildFile ("loose/file.txt"), "loose");
    writeText (overrides.getChildFile ("midi.txt"), "override midi");
    writeText (shipped.getChildFile ("mark.svg"), "<svg/>");

    const ScopedVariable set (variable, overrides.getFullPathName().toStdString());
    // "scene" is named as a folder to take whole, while all other names are looked up one by one.
    const auto files = shippedFiles (product, variable, { "scene" });

    // Made here, called on another thread: it holds only copies.
    std::vector<unsigned char> bytes;
    bool sceneShipped = true, sceneOverride = false;
    std::vector<worlds::Files::Entry> scene;
    std::thread other ([&] {
        sceneShipped = files.read ("scene/shipped.txt", bytes);
        sceneOverride = files.exists ("scene/only-here.txt");
        scene = files.list ("scene");
    });
    // The thread writes to these variables by reference, so they may be read only after the join.
    other.join();

    // scene/shipped.txt is on disk, but the override has a scene folder too, and that one replaces
    // the shipped folder completely. Its listing therefore has one entry and not two.
    EXPECT_FALSE (sceneShipped);
    EXPECT_TRUE (sceneOverride);
    ASSERT_EQ (scene.size(), 1u);
    EXPECT_EQ (scene[0].name, "only-here.txt");

    // Names in folders that are not listed follow the file rule.
    EXPECT_TRUE (files.read ("loose/file.txt", bytes));
    EXPECT_EQ (std::string (bytes.begin(), bytes.end()), "loose");
    EXPECT_TRUE (files.read ("midi.txt", bytes));
    EXPECT_EQ (std::string (bytes.begin(), bytes.end()), "override midi");
    EXPECT_TRUE (files.exists ("mark.svg"));
    ASSERT_EQ (files.list ("loose").size(), 1u);

    // A listed folder the override does not have comes from the shipped folder.
    const auto shippedScene = shippedFiles (product, variable, { "scene", "sprites" });
    // This file is written after the lookup was made and is still found, so the contents are read
    // at the time of the call.
    writeText (shipped.getChildFile ("sprites/s.txt"), "s");
    EXPECT_TRUE (shippedScene.exists ("sprites/s.txt"));
}

TEST_F (ArtFolders, PicturesAreDecodedByTheirKind)
{
    const ScopedVariable set (variable, overrides.getFullPathName().toStdString());

    writeFile (shipped.getChildFile ("knob-tone.webp"), qdtest::solidLosslessWebp (5, 4, 0, 0, 255, 255));
    // This picture lies only in the override folder. loadPicture is given no variable name, so it
    // has to find the folder through the same variable by itself. The capital extension must still
    // select the WebP decoder.
    writeFile (overrides.getChildFile ("knob-drive.WEBP"), qdtest::solidLosslessWebp (3, 2, 255, 0, 0, 255));

    // The three pictures differ in size, 5 x 4, 3 x 2 and 6 x 7, so the bounds alone show which
    // file was loaded.
    juce::Image png (juce::Image::ARGB, 6, 7, true);
    png.clear (png.getBounds(), juce::Colours::green);
    juce::MemoryOutputStream pngBytes;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (png, pngBytes));
    ASSERT_TRUE (shipped.getChildFile ("fader-cap.png").replaceWithData (pngBytes.getData(), pngBytes.getDataSize()));
    writeText (shipped.getChildFile ("tiny.png"), "PNG");

    const auto tone = loadPicture (product, "knob-tone.webp");
    EXPECT_EQ (tone.getBounds(), juce::Rectangle<int> (0, 0, 5, 4));
    // 255 in the third colour place comes out red here, and in the first place it comes out blue
    // below. A decoder that swapped red and blue would fail both checks.
    EXPECT_EQ (tone.getPixelAt (1, 1), juce::Colours::red);

    const auto drive = loadPicture (product, "knob-drive.WEBP");
    EXPECT_EQ (drive.getBounds(), juce::Rectangle<int> (0, 0, 3, 2));
    EXPECT_EQ (drive.getPixelAt (0, 0), juce::Colours::blue);

    const auto cap = loadPicture (product, "fader-cap.png");
    EXPECT_EQ (cap.getBounds(), juce::Rectangle<int> (0, 0, 6, 7));

    // Three bytes of text under a PNG name cannot be decoded. That gives an invalid image, just as
    // a missing file does, so callers have to test isValid and cannot tell the two causes apart.
    EXPECT_FALSE (loadPicture (product, "tiny.png").isValid());
    EXPECT_FALSE (loadPicture (product, "missing.webp").isValid());
}
} // namespace
} // namespace vantrellamp::face
