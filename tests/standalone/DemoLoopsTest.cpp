// The two demo loop lists: their content, their one-time making when several threads ask at
// once, and where their files are looked for under a home folder of the test's own.

#include "standalonekit/DemoLoops.h"
#include "tests/harness/TestFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using vantrellamp::DemoLoops;
using vantrellamp::demoLoops;

TEST (DemoLoops, TheBassListHoldsFiveLoopsInASubFolderOfTheNineGuitarLoops)
{
    // Both calls hand back references to lists that outlive the test, so nothing is copied here.
    const auto& bass = demoLoops (true);
    const auto& guitar = demoLoops (false);

    // Joining with a character that no title contains checks content, order and count in one
    // comparison.
    EXPECT_EQ (bass.titles.joinIntoString ("|"), "Fingers, slow|Slap groove|Pick drive|Walking line|Octave down");
    EXPECT_EQ (bass.files.joinIntoString ("|"),
               "bass-1-fingers-slow.wav|bass-2-slap-groove.wav|bass-3-pick-drive.wav|bass-4-walking-line.wav|bass-5-octave-down.wav");
    EXPECT_EQ (bass.folder, "Brackenfold/Demo loops/Bass");
    EXPECT_EQ (guitar.folder, "Brackenfold/Demo loops");

    // The sizes are asserted first, so the loop below runs only over lists known to have nine
    // entries each.
    ASSERT_EQ (guitar.titles.size(), 9);
    ASSERT_EQ (guitar.files.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        // "guitar-<n>-<title in lower case, words joined by '-'>.wav", as the bass files are.
        const auto& title = guitar.titles[i];
        // The comma goes before the spaces are replaced, so a title such as "Fingers, slow"
        // becomes "fingers slow" and then "fingers-slow", with a single hyphen.
        const auto slug = title.toLowerCase().removeCharacters (",").replaceCharacter (' ', '-');
        EXPECT_EQ (guitar.files[i], "guitar-" + juce::String (i + 1) + "-" + slug + ".wav") << title;
    }
}

TEST (DemoLoops, TwoThreadsAskingAtOnceMakeTheListsOnce)
{
    std::atomic<bool> go { false };
    const DemoLoops* seen[2] = {};
    // Both threads spin on the flag so that their first calls fall as close together as possible.
    // Each writes only its own slot, and the joins make both slots readable here without a lock.
    std::thread a ([&] { while (! go) {} seen[0] = &demoLoops (true); });
    std::thread b ([&] { while (! go) {} seen[1] = &demoLoops (false); });
    go = true;
    a.join();
    b.join();

    // One making covers both lists, although each thread asked for a different one. The count is
    // still 1 if an earlier test in the same process asked first.
    EXPECT_EQ (vantrellamp::detail::demoLoopListsMade(), 1);
    EXPECT_EQ (seen[0], &demoLoops (true));
    EXPECT_EQ (seen[1], &demoLoops (false));
    EXPECT_NE (seen[0], seen[1]);
}

// A short mono WAV of the test's own.
void writeLoop (const juce::File& file)
{
    // A failed assertion leaves only this helper, not the calling test, which then fails at its
    // own check for the file.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::AudioBuffer<float> samples (1, 480);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample (0, i, 0.25f * std::sin ((float) i * 0.1f));

    juce::WavAudioFormat wav;
    // The writer takes over the stream, and its destruction at the end of this function completes
    // the file before the caller looks for it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

TEST (DemoLoops, AListIsPresentAsSoonAsOneOfItsFilesLiesInItsFolderUnderTheHome)
{
    const qdtest::TestFolder folder ("demo-home");
    const juce::File home (folder.string());
    const auto& bass = demoLoops (true);
    const auto& guitar = demoLoops (false);

    EXPECT_FALSE (vantrellamp::anyDemoLoopPresent (bass, home)) << "no folder";
    ASSERT_TRUE (vantrellamp::demoLoopFolder (bass, home).createDirectory());
    EXPECT_FALSE (vantrellamp::anyDemoLoopPresent (bass, home)) << "an empty folder";

    // The index counts from 0 while the file names count from 1, so index 3 is "bass-4".
    const auto walking = vantrellamp::demoLoopFile (bass, 3, home);
    EXPECT_EQ (walking, home.getChildFile ("Brackenfold").getChildFile ("Demo loops").getChildFile ("Bass").getChildFile ("bass-4-walking-line.wav"));
    writeLoop (walking);
    EXPECT_TRUE (vantrellamp::anyDemoLoopPresent (bass, home));
    EXPECT_FALSE (vantrellamp::anyDemoLoopPresent (guitar, home)) << "the bass folder is not the guitar list's";

    // Indices out of the list stand for its ends.
    EXPECT_EQ (vantrellamp::demoLoopFile (bass, -2, home).getFileName(), "bass-1-fingers-slow.wav");
    // The last valid index is 4, so 5 is the first one past the end. An empty list has no end to
    // fall back on and yields an empty File.
    EXPECT_EQ (vantrellamp::demoLoopFile (bass, 5, home).getFileName(), "bass-5-octave-down.wav");
    EXPECT_EQ (vantrellamp::demoLoopFile (DemoLoops {}, 0, home), juce::File());
}
} // namespace
