/*
 * Serves two fixed lists of loops and turns an entry into a path under a home folder. demoLoops
 * builds both lists on its first call and returns a reference into them, which callers pass to the
 * path functions. Only anyDemoLoopPresent looks at the disk, so demoLoopFile may return a path
 * where no file exists.
 */
#include "standalonekit/DemoLoops.h"

#include <atomic>

namespace vantrellamp
{
namespace
{
// Relaxed order is enough: the count stands alone and guards no other data.
std::atomic<int> listsMade { 0 };

struct BothLists
{
    DemoLoops bass, guitar;
};

BothLists makeLists()
{
    listsMade.fetch_add (1, std::memory_order_relaxed);

    BothLists lists;
    lists.guitar.folder = "Brackenfold/Demo loops";
    lists.guitar.titles = { "Clean arpeggio", "Funk strum", "Crunch riff", "Power chords", "Blues lead",
                            "Palm mute", "Jangle chords", "Ambient swell", "High gain chug" };
    // Paired with titles by position, so both must be edited together. The numbers in the names
    // count from 1: index 4 is "Blues lead" and guitar-5-blues-lead.wav.
    lists.guitar.files = { "guitar-1-clean-arpeggio.wav", "guitar-2-funk-strum.wav", "guitar-3-crunch-riff.wav",
                           "guitar-4-power-chords.wav", "guitar-5-blues-lead.wav", "guitar-6-palm-mute.wav",
                           "guitar-7-jangle-chords.wav", "guitar-8-ambient-swell.wav", "guitar-9-high-gain-chug.wav" };

    // The bass loops sit in a sub-folder of the guitar loops'.
    lists.bass.folder = lists.guitar.folder + "/Bass";
    lists.bass.titles = { "Fingers, slow", "Slap groove", "Pick drive", "Walking line", "Octave down" };
    lists.bass.files = { "bass-1-fingers-slow.wav", "bass-2-slap-groove.wav", "bass-3-pick-drive.wav",
                         "bass-4-walking-line.wav", "bass-5-octave-down.wav" };
    return lists;
}
} // namespace

const DemoLoops& demoLoops (bool davi)
{
    // A function-local constant: the language makes its first construction happen once, with
    // every other caller waiting for it.
    static const BothLists lists = makeLists();
    return davi ? lists.bass : lists.guitar;
}

juce::File demoLoopFolder (const DemoLoops& loops, const juce::File& home)
{
    return home.getChildFile (loops.folder);
}

juce::File demoLoopFile (const DemoLoops& loops, int index, const juce::File& home)
{
    // Must come before the clamp, whose upper bound would be -1 for an empty list.
    if (loops.files.isEmpty())
        return {};
    // With the five bass loops, index 12 becomes 4, bass-5-octave-down.wav, and -1 becomes 0.
    return demoLoopFolder (loops, home).getChildFile (loops.files[juce::jlimit (0, loops.files.size() - 1, index)]);
}

bool anyDemoLoopPresent (const DemoLoops& loops, const juce::File& home)
{
    const auto folder = demoLoopFolder (loops, home);
    // Stops at the first hit; an empty list gives false, and a directory with a loop's name does
    // not count.
    for (const auto& name : loops.files)
        if (folder.getChildFile (name).existsAsFile())
            return true;
    return false;
}

namespace detail
{
int demoLoopListsMade() noexcept
{
    return listsMade.load (std::memory_order_relaxed);
}
} // namespace detail
} // namespace vantrellamp
