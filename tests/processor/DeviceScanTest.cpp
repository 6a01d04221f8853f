// The user's devices folder read on the worker every instance shares: an instance is built
// without reading the folder, the message loop goes on serving while the worker reads, what
// is found so far lands before the pass ends, and files that would stop a scan do not.
#include "captures/DeviceScan.h"
#include "processor/AmpProcessor.h"
#include "tests/captures/RigFixtures.h"
#include "tests/harness/LoopTurns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

using qdtest::LoopTurns;
using qdtest::heldWhileTheLoopTurns;
using qdtest::serveUntil;

int userDevicesIn (const AmpProcessor& processor)
{
    int n = 0;
    for (const auto& d : processor.capturedBlock.devices)
        n += d.isFactory ? 0 : 1;
    return n;
}

bool lists (const AmpProcessor& processor, const juce::String& label)
{
    for (const auto& d : processor.capturedBlock.devices)
        if (d.label() == label)
            return true;
    return false;
}

// Records, on the message thread, how many user devices the process knew each time it was told.
struct Heard final : device::UserDeviceScan::Listener
{
    explicit Heard (juce::File f) : folder (std::move (f)) {}
    void userDevicesFound() override { counts.push_back (device::knownUserDevices (folder).size()); }
    juce::File folder;
    std::vector<int> counts;
};

constexpr int captures = 300;
} // namespace

// The folder holds 300 captures. The worker is held inside its pass while the test counts the
// message loop's turns: the instance was built and the loop served, the devices found so far
// landed, and when the pass ends the instance lists every capture.
TEST (DeviceScan, AnInstanceIsBuiltAndTheLoopServedWhileTheFolderIsRead)
{
    const auto folder = device::devicesFolder ("QuillmereDavi");
    for (int i = 0; i < captures; ++i)
        fixtures::writeText (folder.getChildFile ("Take " + juce::String (i) + ".nam"),
                             fixtures::namText (R"({"gear_model":"Take )" + std::to_string (i) + R"(","slot":"amp"})"));

    LoopTurns loop;
    auto scan = device::UserDeviceScan::of (folder);
    Heard heard (folder);
    scan->addListener (&heard);
    std::atomic<int> seen { 0 };
    std::atomic<bool> heldAtStart { false }, heldMidway { false };
    scan->beforeEach = [&] (const juce::File&) {
        const int n = seen++;
        if (n == 0)
            heldAtStart = heldWhileTheLoopTurns (loop, 20);
        else if (n == captures / 2)
            heldMidway = heldWhileTheLoopTurns (loop, 20);
    };

    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    ASSERT_NE (processor, nullptr);
    // Built without the folder's captures: none was known to the process yet.
    EXPECT_EQ (userDevicesIn (*processor), 0);

    serveUntil ([&] { return processor->userDevicesSettled(); });
    ASSERT_TRUE (processor->userDevicesSettled());
    EXPECT_TRUE (heldAtStart.load());
    EXPECT_TRUE (heldMidway.load());
    EXPECT_EQ (userDevicesIn (*processor), captures);
    EXPECT_TRUE (lists (*processor, "Take 299"));

    // While the worker was held midway, what it had found so far was told: more than none and
    // fewer than all.
    bool partial = false;
    for (const int n : heard.counts)
        partial = partial || (n > 0 && n < captures);
    EXPECT_TRUE (partial) << "told " << heard.counts.size() << " times";
    scan->removeListener (&heard);

    // A second instance lists them all at once: the process knows them now. (The worker waits
    // between passes, so the hook is changed while nothing reads it.)
    scan->beforeEach = nullptr;
    std::unique_ptr<AmpProcessor> second (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    EXPECT_EQ (userDevicesIn (*second), captures);
    serveUntil ([&] { return second->userDevicesSettled(); });
    second.reset();
    processor.reset();
}

// Files that would stop a scan or take the worker down are passed by: pipes named as a
// capture and as a pack (opening one waits for a writer for ever), a capture nested 100000 levels deep
// (listed by its file name, as any capture whose metadata cannot be read), a damaged pack
// (left out) and a folder linking back up. The capture beside them is listed.
TEST (DeviceScan, FilesThatWouldStopAScanArePassedBy)
{
    const auto folder = device::devicesFolder ("QuillmereDavi");
    fixtures::writeText (folder.getChildFile ("Plain.nam"), fixtures::namText (R"({"gear_model":"Plain","slot":"amp"})"));
    fixtures::writeText (folder.getChildFile ("Deep.nam"), std::string (100000, '[') + std::string (100000, ']'));
    fixtures::writeText (folder.getChildFile ("Broken.vantrellrig.zip"), "PK\x03\x04 not a zip at all");
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    ASSERT_EQ (mkfifo (folder.getChildFile ("Pipe.nam").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (mkfifo (folder.getChildFile ("Piped.vantrellrig.zip").getFullPathName().toRawUTF8(), 0600), 0);
#endif
    ASSERT_TRUE (folder.getChildFile ("Inner").createDirectory());
    (void) folder.getChildFile ("Inner/Up").createSymbolicLink (folder, true);

    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    ASSERT_NE (processor, nullptr);
    serveUntil ([&] { return processor->userDevicesSettled(); });
    ASSERT_TRUE (processor->userDevicesSettled());

    EXPECT_TRUE (lists (*processor, "Plain"));
    EXPECT_TRUE (lists (*processor, "Deep"));
    EXPECT_FALSE (lists (*processor, "Pipe"));
    EXPECT_FALSE (lists (*processor, "Piped"));
    EXPECT_FALSE (lists (*processor, "Broken"));
    EXPECT_EQ (userDevicesIn (*processor), 2);
}
