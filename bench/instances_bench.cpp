// Instances of the product constructed one after another on the message thread over a user
// Devices folder of 1000 captures (150 KB each, metadata ahead of the weights, 150 MB in all),
// against the same constructions over an empty Devices folder (the baseline). No construction
// reads the folder: the shared scan reads it on its worker (every capture's metadata the first
// time, then each file known by path, size and modification time), and its time until the
// instances hold what it found is reported apart, as is the scan's own cost with every file
// changed and with all known.
//
// Run with no arguments; it makes a home of its own in the temporary folder and removes it.

#include "captures/DeviceLibrary.h"
#include "captures/StrictJson.h"
#include "processor/AmpProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
double millisecondsOf (const std::function<void()>& work)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    work();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

std::string captureText (int i)
{
    std::string text = R"({"version":"0.5.4","metadata":{"gear_model":"Capture )" + std::to_string (i)
                     + R"(","tone_type":"crunch","gear_type":"amp"},"architecture":"Linear","sample_rate":48000,)"
                       R"("config":{"receptive_field":2,"bias":false},"weights":[)";
    while (text.size() < 150000)
        text += "0.0123456789,";
    return text + "0.5]}";
}

// Four instances made one after another (each lives on while the next is made, as in a
// session): the time of each construction, and the time from the first construction until
// every instance holds what the shared scan found, the message loop served meanwhile.
struct Made
{
    std::vector<double> times;
    double settled = 0.0;
};

Made constructInstances()
{
    std::vector<std::unique_ptr<juce::AudioProcessor>> alive;
    Made made;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 4; ++i)
        made.times.push_back (millisecondsOf ([&] { alive.emplace_back (createPluginFilter()); }));
    const auto settled = [&alive] {
        for (const auto& p : alive)
            if (auto* amp = dynamic_cast<vantrellamp::AmpProcessor*> (p.get()); amp == nullptr || ! amp->userDevicesSettled())
                return false;
        return true;
    };
    while (! settled())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    made.settled = juce::Time::getMillisecondCounterHiRes() - start;
    return made;
}

void print (const char* what, const std::vector<double>& times, double baseline)
{
    std::printf ("%-44s", what);
    for (const auto t : times)
        std::printf ("  %8.1f ms (%5.2fx)", t, t / baseline);
    std::printf ("\n");
}
} // namespace

int main()
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qd-instances-bench", "");
    (void) home.createDirectory();
    for (const auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        ::setenv (name, home.getChildFile (juce::String (name) == "HOME" ? "" : "x-" + juce::String (name)).getFullPathName().toRawUTF8(), 1);

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto devices = vantrellamp::device::devicesFolder ("QuillmereDavi");

    // The baseline: an empty Devices folder (the factory folder as the machine has it).
    const auto empty = constructInstances();
    double baseline = 0.0;
    for (const auto t : empty.times)
        baseline += t / (double) empty.times.size();

    for (int i = 0; i < 1000; ++i)
    {
        const auto folder = devices.getChildFile ("Folder " + juce::String (i / 100));
        (void) folder.createDirectory();
        (void) folder.getChildFile ("Capture " + juce::String (i) + ".nam").replaceWithText (captureText (i));
    }

    // The shared scan reads every capture's metadata on its worker while the instances are made.
    const auto full = constructInstances();

    // The scan alone: with every file changed (its time moved), then with the files known.
    const auto factory = vantrellamp::device::factoryFolder ("QuillmereDavi");
    const auto setList = vantrellamp::device::readSetList (factory, "QuillmereDavi");
    const auto later = juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10);
    for (const auto& f : devices.findChildFiles (juce::File::findFiles, true, "*.nam"))
        (void) f.setLastModificationTime (later);
    const auto firstScan = millisecondsOf ([&] { (void) vantrellamp::device::mergeDeviceFolders (2, factory, devices, setList); });
    const auto knownScan = millisecondsOf ([&] { (void) vantrellamp::device::mergeDeviceFolders (2, factory, devices, setList); });

    // The baseline of the scan: every capture read whole and parsed whole, as a reader that
    // does not stop at the metadata must.
    const auto wholeReads = millisecondsOf ([&] {
        for (const auto& f : devices.findChildFiles (juce::File::findFiles, true, "*.nam"))
        {
            juce::MemoryBlock bytes;
            (void) f.loadFileAsData (bytes);
            (void) vantrellamp::readStrictJson ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, 1 << 26, 128);
        }
    });

    std::printf ("instances of the product constructed on the message thread (ratio: / mean over an empty Devices folder, %.1f ms)\n", baseline);
    print ("empty Devices folder", empty.times, baseline);
    print ("1000 captures (150 MB), none known yet", full.times, baseline);
    std::printf ("until the four instances held the shared scan's findings: %.1f ms over 1000 captures (%.1f ms over none)\n",
                 full.settled, empty.settled);
    std::printf ("device scan of the 1000 captures: every file changed %.1f ms, files known %.1f ms; "
                 "each file read and parsed whole %.1f ms (ratios %.3fx and %.3fx of that)\n",
                 firstScan, knownScan, wholeReads, firstScan / wholeReads, knownScan / wholeReads);

    (void) home.deleteRecursively();
    return 0;
}
