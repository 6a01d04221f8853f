// The web face export's extras of the product's editor: the cabin's "world" as a web page reads
// it back from the file, the posters' plan, the deliveries of the sea's first frames, and the
// first frames themselves through the editor's GL context on the virtual display.

#include "face/WebPicture.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/EditorRig.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/ShownEditor.h"
#include "tests/underwater/TestDrive.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace vantrellamp;
using qdtest::EditorRig;
using qdtest::ShownEditor;
using qdtest::TestDrive;

namespace
{
// Turns the harness folder's path into the juce::File that webExtras and stillDelivery take.
juce::File folderOf (const qdtest::TestFolder& f)
{
    return juce::File (juce::String (f.string()));
}

// The hook's objects written as the export writes them and read back as a web page reads them.
struct Extras
{
    // The same tree as root["world"], lifted out after parsing so that tests need not walk down
    // from the root.
    juce::var root, world;
};

// Runs the editor's export hook and gives back what a page would parse. The hook also fills the
// editor's webPoses, so several tests call this for that effect alone and drop the result.
Extras writtenAndReadBack (underwater::UnderwaterEditor& e, const juce::File& folder)
{
    juce::DynamicObject::Ptr root (new juce::DynamicObject()), world (new juce::DynamicObject());
    // Set before the hook runs, to show that the hook's own root keys come after whatever already
    // stands there.
    root->setProperty ("format", "before");
    e.webExtras (folder, *root, *world);
    // Attached once the hook has returned, which is why "world" ends the list of root keys.
    root->setProperty ("world", juce::var (world.get()));
    const auto file = folder.getChildFile ("extras.json");
    // The 15 is the number of decimal places kept. A float such as 844.2f is exactly
    // 844.20001220703125, fourteen places, and the tests compare these values with ==, so a
    // smaller number here would make them fail.
    EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (root.get()), false, 15)));
    Extras back;
    back.root = juce::JSON::parse (file);
    back.world = back.root["world"];
    return back;
}

// JUCE keeps properties in the order they were set, and StringArray compares by position, so a
// check against a fixed list covers the order as well as the presence of keys. Anything that is
// not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// A member that is not there reads as 0.
juce::Rectangle<double> rectOf (const juce::var& r)
{
    return { (double) r["x"], (double) r["y"], (double) r["w"], (double) r["h"] };
}

// Bounds are whole pixels within the parent, widened to double so that they compare exactly with
// rectOf.
juce::Rectangle<double> boundsOf (const juce::Component& c)
{
    return c.getBounds().toDouble();
}

// A file that cannot be loaded gives an invalid image, so the caller's isValid check covers that
// case too.
juce::Image readWebp (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) ? face::decodeWebp (bytes.getData(), bytes.getSize()) : juce::Image();
}

// One colour all over, so a single pixel tells which frame a picture came from.
juce::Image flat (juce::Colour colour, int w = 40, int h = 30)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// The editor's context draws the live scene.
bool glRunsIn (ShownEditor& shown)
{
    if (! qdtest::pumpUntil ([&] { return shown.testDrive->count ("render") >= 1; }, 5000))
        return false;
    qdtest::keepGlDriverLoaded();
    return shown.e->glContext.isAttached();
}

// First frames of test scenes drawn off screen at the size asked, each told to whenGone as it goes.
std::function<std::unique_ptr<ashfinch::Drive>()> stillDrives (std::function<void (const TestDrive&)> whenGone)
{
    // Each call of the returned factory makes a fresh drive. The factory keeps its own copy of
    // whenGone, but whatever whenGone captured by reference must still be there when the last
    // drive goes.
    return [whenGone]() -> std::unique_ptr<ashfinch::Drive> {
        auto d = std::make_unique<TestDrive>();
        d->ownTarget = true;
        d->whenGone = whenGone;
        return d;
    };
}

// An editor whose export hook ran into a folder of the test's own.
struct Exported
{
    EditorRig rig;
    // Read from rig, so it must stay declared after it. It can be null, and each test asserts it
    // before use.
    underwater::UnderwaterEditor* e = rig.cabinEditor();
    const qdtest::TestFolder out { "web" };
    // Built from out, so it has to come after it.
    const juce::File folder = folderOf (out);

    // A fatal gtest assertion cannot stand in a constructor, so a null editor is only skipped here
    // and left to the test's own ASSERT_NE.
    Exported()
    {
        if (e != nullptr)
            (void) writtenAndReadBack (*e, folder);
    }
};

// Every answer the console would get.
struct Answers
{
    // In order of arrival; an invalid image takes a place like any other, so the size is the
    // number of answers.
    std::vector<juce::Image> got;
    // The function holds this, so the Answers object has to outlive any delivery that may still
    // call it.
    std::function<void (juce::Image)> answer()
    {
        return [this] (juce::Image image) { got.push_back (image); };
    }
};
} // namespace

// Checks the parsed file against two sources: fixed words and numbers for what a page relies on,
// and the live components' bounds for the controls' boxes. Moving a control therefore needs no
// change here, while renaming or reordering a key does.
TEST (WebExtras, TheWorldComesInTheTablesOrderWithTheCabinsControlsAsTheyStand)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const qdtest::TestFolder out ("web");
    const auto back = writtenAndReadBack (*e, folderOf (out));
    const auto& world = back.world;

    EXPECT_EQ (keysOf (world), juce::StringArray ({ "dome", "gears", "channelGears", "lever", "knobs", "rings", "knobNameY",
                                                    "columns", "switches", "squeeze", "cabinetScreen", "readings",
                                                    "readingPx" }));
    EXPECT_EQ (keysOf (back.root), juce::StringArray ({ "format", "window", "stills", "world" }))
        << "the editor's root keys stand before the world";
    EXPECT_EQ (rectOf (back.root["window"]), juce::Rectangle<double> (0, 0, 1672, 941));
    // Asserted rather than expected, here and before the other loops, because indexing a juce::var
    // past its array's end is not checked in a release build.
    ASSERT_EQ (back.root["stills"].size(), 1);
    EXPECT_EQ (back.root["stills"][0].toString(), "still.webp");

    EXPECT_EQ (rectOf (world["dome"]), juce::Rectangle<double> (0, 0, 1672, 941));
    // The type is checked first, since the cast below would also turn 3.0 or the string "3" into
    // 3.
    EXPECT_TRUE (world["gears"].isInt());
    EXPECT_EQ ((int) world["gears"], 3);
    ASSERT_EQ (world["channelGears"].size(), 3);
    // Channels 0, 1 and 2 take gears 1, 2 and 3, the same step of one that the lever's index has
    // because PARK comes first.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((int) world["channelGears"][i], i + 1);

    // The lever: its detents after PARK, named at the lever's own label points.
    const auto lever = world["lever"];
    EXPECT_EQ (keysOf (lever), juce::StringArray ({ "box", "slotX", "stops", "names", "capWidth", "capHeight", "does" }));
    EXPECT_EQ (rectOf (lever["box"]), boundsOf (e->channelLever));
    // Floats on purpose: 844.2f widened to double is not 844.2, so stops written here as doubles
    // would fail the exact comparison.
    const std::vector<float> stops { 844.2f, 872.9f, 901.5f };
    const std::vector<const char*> names { "CLEAN", "DIRT", "DRIVE" };
    const auto points = underwater::leverLabelPoints();
    ASSERT_EQ (lever["stops"].size(), 3);
    ASSERT_EQ (lever["names"].size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ ((double) lever["stops"][i], (double) stops[(size_t) i]);
        EXPECT_EQ (lever["names"][i]["name"].toString(), names[(size_t) i]);
        // The label points start with PARK and the stops do not, so stop 0, CLEAN, belongs to
        // points[1].
        EXPECT_EQ ((double) lever["names"][i]["at"]["x"], (double) points[(size_t) i + 1].x);
        EXPECT_EQ ((double) lever["names"][i]["at"]["y"], (double) stops[(size_t) i]);
    }
    EXPECT_EQ ((double) lever["slotX"], 214.0);

    // size() is 0 for an absent key as well; the key list above is what shows that "knobs" is
    // there, though empty.
    EXPECT_EQ (world["knobs"].size(), 0);
    EXPECT_EQ ((double) world["rings"]["driveWidth"], 3.0);
    EXPECT_EQ (world["rings"]["sockets"][1].toString(), "tones");
    EXPECT_EQ ((double) world["knobNameY"], 778.0);
    // 21 + 29/128, which binary holds exactly, so it comes through the text unchanged.
    EXPECT_EQ ((double) world["readingPx"], 21.2265625);

    // The five columns, COMP first; each box is its column's bounds.
    const std::vector<std::pair<const char*, const face::ColumnFader*>> columns {
        { "comp", &e->compColumn }, { "blend", &e->blendColumn }, { "octave", &e->octaveColumn },
        { "chorus", &e->chorusColumn }, { "reverb", &e->reverbColumn }
    };
    ASSERT_EQ (world["columns"].size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        const auto c = world["columns"][i];
        SCOPED_TRACE (c["id"].toString());
        EXPECT_EQ (keysOf (c), juce::StringArray ({ "id", "name", "box", "sprite", "capLength", "param", "travel", "reading" }));
        EXPECT_EQ (c["id"].toString(), columns[(size_t) i].first);
        EXPECT_EQ (rectOf (c["box"]), boundsOf (*columns[(size_t) i].second));
        // COMP's parameter is a threshold in decibels; the other four columns read as percent.
        EXPECT_EQ (c["reading"].toString(), i == 0 ? "whole dB" : "percent");
        EXPECT_EQ (c["sprite"].toString(), "fader-cap");
    }
    EXPECT_EQ (world["columns"][0]["param"].toString(), "comp_threshold");
    EXPECT_EQ (world["columns"][4]["param"].toString(), "reverb_mix");

    // The two switches with the export's words, the slot moved onto the face.
    ASSERT_EQ (world["switches"].size(), 2);
    for (const auto& [i, which, w0, w1, param] :
         { std::tuple<int, const tarnholt::SlideSwitch*, const char*, const char*, const char*> { 0, &e->stringSwitch, "5 STR", "4 STR", "davi_hpf" },
           { 1, &e->styleSwitch, "FINGERS", "SLAP", "davi_lpf" } })
    {
        const auto s = world["switches"][i];
        SCOPED_TRACE (s["id"].toString());
        EXPECT_EQ (keysOf (s), juce::StringArray ({ "id", "box", "slot", "wordsY", "wordRoom", "words", "param", "values" }));
        const auto box = boundsOf (*which);
        EXPECT_EQ (rectOf (s["box"]), box);
        // The switch keeps its slot in its own coordinates: a slot at x 10 in a switch at x 300 is
        // written as 310. The sum is made in float and widened afterwards, because adding in
        // double could end in other digits and fail the exact comparison.
        EXPECT_EQ (rectOf (s["slot"]), (which->slot + which->getBounds().toFloat().getPosition()).toDouble());
        EXPECT_EQ ((double) s["wordsY"], (double) ((float) which->getY() + which->wordsOffset));
        EXPECT_EQ ((double) s["wordRoom"], (double) which->wordWidth);
        EXPECT_EQ (s["words"][0].toString(), w0);
        EXPECT_EQ (s["words"][1].toString(), w1);
        EXPECT_EQ (s["param"].toString(), param);
        EXPECT_EQ ((int) s["values"][1], 1);
    }
    EXPECT_EQ (world["switches"][0]["id"].toString(), "lowCut");
    EXPECT_EQ (world["switches"][1]["id"].toString(), "highCut");

    // The squeeze names the processor's atomic it reads.
    const auto squeeze = world["squeeze"];
    EXPECT_EQ (keysOf (squeeze), juce::StringArray ({ "box", "slot", "across", "rangeDb", "reads" }));
    EXPECT_EQ (rectOf (squeeze["box"]), boundsOf (e->squeezeColumn));
    EXPECT_EQ ((double) squeeze["slot"]["y"], (double) 810.55f);
    EXPECT_EQ (squeeze["reads"].toString(), "COMP's gain reduction in dB (AmpProcessor::compReductionDb)");
    EXPECT_EQ (rectOf (world["cabinetScreen"]["box"]), boundsOf (e->cabinetScreen));

    // The first eleven readouts; the twelfth, the cabinet's name, is the screen's.
    ASSERT_EQ (e->readouts.size(), 12u);
    const auto readings = world["readings"];
    ASSERT_EQ (readings.size(), 11);
    const std::vector<const char*> ids { "drive", "blend", "in", "out", "octave", "chorus", "reverb",
                                         "tone0", "tone1", "tone2", "comp" };
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (readings[i]["id"].toString(), ids[(size_t) i]);
        // Names and boxes are paired by position alone. If the editor's readouts change their
        // order and the hook's names do not, a right name gets a wrong box, and this line shows
        // which.
        EXPECT_EQ (rectOf (readings[i]["box"]), boundsOf (*e->readouts[(size_t) i])) << ids[(size_t) i];
    }
    EXPECT_EQ (readings[10]["format"].toString(), "whole dB: -24 dB");
    for (int i = 0; i < 11; ++i)
        EXPECT_NE (rectOf (readings[i]["box"]), boundsOf (*e->cabinetScreen.nameReadout));
}

// Shortens the editor's list and exports again: the hook must stop where the readouts end and not
// run through all its names. With five left, the last reading is index 4, "octave".
TEST (WebExtras, FewerReadoutsGiveFewerReadings)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const qdtest::TestFolder out ("web");
    // The readouts past the fifth are set aside, still alive for whatever points at them.
    std::vector<std::unique_ptr<tarnholt::Readout>> aside;
    for (size_t i = 5; i < e->readouts.size(); ++i)
        aside.push_back (std::move (e->readouts[i]));
    // The slots from the fifth on were emptied by the moves, so shrinking the list destroys no
    // readout.
    e->readouts.resize (5);
    const auto back = writtenAndReadBack (*e, folderOf (out));
    ASSERT_EQ (back.world["readings"].size(), 5);
    EXPECT_EQ (back.world["readings"][4]["id"].toString(), "octave");
    // Put back in their old order. aside is destroyed before rig, so readouts left in it would go
    // while the editor is still open.
    for (auto& r : aside)
        e->readouts.push_back (std::move (r));
}

TEST (WebExtras, ThePlanPosesEveryChannelBehindTheWholeGlassAndHidesTheWindscreenOnly)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    // Channel 1 and not 0, so an opening pose left at zero could not pass.
    e->pickChannel (1);
    const qdtest::TestFolder out ("web");
    e->firstStill = flat (juce::Colours::red); // left from an earlier export
    (void) writtenAndReadBack (*e, folderOf (out));

    const auto& plan = e->webPoses;
    EXPECT_EQ (plan.poseCount, 3);
    EXPECT_EQ (plan.openingPose, 1);
    EXPECT_EQ (plan.window, juce::Rectangle<float> (0.0f, 0.0f, 1672.0f, 941.0f));
    ASSERT_EQ (plan.hideWhileShooting.size(), 1u);
    EXPECT_EQ (plan.hideWhileShooting[0], e->windscreen.get());
    EXPECT_FALSE ((bool) plan.holeMode);
    EXPECT_TRUE (plan.liveSource.startsWith ("the sea's first frame for the channel, behind the glass alone"));
    EXPECT_TRUE (plan.liveSource.endsWith ("the top poster is the channel the app opens at"));
    ASSERT_TRUE ((bool) plan.stillPicture);
    EXPECT_FALSE (e->firstStill.isValid()) << "each export starts without a still";
    EXPECT_FALSE (plan.stillPicture (0).isValid()) << "no frame came yet";

    ASSERT_TRUE ((bool) plan.pose);
    // Each pose differs from the channel before it, 1 to 2 and then 2 to 0, so neither can pass by
    // doing nothing.
    for (const int channel : { 2, 0 })
    {
        // The engine's channel is read with no pumping in between, so pose has to switch before it
        // returns.
        plan.pose (channel);
        EXPECT_EQ (rig.engine().channels().currentChannel(), channel);
        rig.expectKnobsOfChannel (channel);
        EXPECT_EQ (e->windscreen->gear.load(), channel + 1) << "the first frame takes the channel's gear";
        EXPECT_EQ (e->channelLever.index, channel + 1);
    }
}

// Calls the delivery functions by hand, so no GL is needed. Each stillDelivery gives a function
// that takes one frame, keeps and writes it if it is the first valid one, and hands it on to the
// answer either way.
TEST (WebExtras, OnlyTheFirstValidFrameBecomesTheStillAndEveryAnswerGetsAPictureOfItsOwn)
{
    Exported x;
    auto* e = x.e;
    ASSERT_NE (e, nullptr);
    const auto& folder = x.folder;
    const auto still = folder.getChildFile ("still.webp");

    Answers a;
    // A frame that could not be had writes nothing; the next valid one is written.
    e->stillDelivery (folder, a.answer()) (juce::Image());
    EXPECT_FALSE (still.exists());
    EXPECT_FALSE (e->firstStill.isValid());
    // The invalid frame before it did not use up the first place.
    e->stillDelivery (folder, a.answer()) (flat (juce::Colours::teal));
    ASSERT_TRUE (still.existsAsFile());
    const auto written = still.getLastModificationTime();
    e->stillDelivery (folder, a.answer()) (flat (juce::Colours::orange));

    // Keeping is limited to one frame, answering is not: three deliveries give three answers.
    ASSERT_EQ (a.got.size(), 3u);
    EXPECT_FALSE (a.got[0].isValid()) << "the caller hears of the missing frame too";
    EXPECT_EQ (a.got[1].getPixelAt (3, 3), juce::Colours::teal);
    EXPECT_EQ (a.got[2].getPixelAt (3, 3), juce::Colours::orange);
    EXPECT_EQ (e->firstStill.getPixelAt (3, 3), juce::Colours::teal) << "the first stays";
    EXPECT_EQ (still.getLastModificationTime(), written) << "and goes to disk once";
    const auto onDisk = readWebp (still);
    ASSERT_TRUE (onDisk.isValid());
    EXPECT_EQ (onDisk.getWidth(), 40);
    // This pixel has been through the WebP codec, so it may be off by up to 8 levels; the pictures
    // in memory must match exactly.
    EXPECT_NEAR (onDisk.getPixelAt (20, 15).getGreen(), juce::Colours::teal.getGreen(), 8);

    // Pictures of their own: drawing into one touches no other.
    auto picture = e->webPoses.stillPicture (2);
    ASSERT_TRUE (picture.isValid());
    // Copies of a juce::Image share their pixels. Without a real copy for each caller, this black
    // would show up in firstStill.
    picture.clear (picture.getBounds(), juce::Colours::black);
    a.got[1].clear (a.got[1].getBounds(), juce::Colours::black);
    EXPECT_EQ (e->firstStill.getPixelAt (3, 3), juce::Colours::teal);
    EXPECT_EQ (e->webPoses.stillPicture (0).getPixelAt (3, 3), juce::Colours::teal);
}

// The delivery function outlives the editor here, as a frame still on its way would. It has to
// notice by itself that the editor is gone.
TEST (WebExtras, AFrameArrivingAfterTheEditorClosedIsDroppedAndAnswersNothing)
{
    Exported x;
    auto* e = x.e;
    ASSERT_NE (e, nullptr);
    const auto& folder = x.folder;
    Answers a;
    auto delivery = e->stillDelivery (folder, a.answer());
    // e dangles from here on.
    x.rig.editor.reset();
    delivery (flat (juce::Colours::teal));
    EXPECT_TRUE (a.got.empty());
    EXPECT_FALSE (folder.getChildFile ("still.webp").exists());
}

// Takes the whole way through GL: liveFrame has the editor's context draw a second drive, and the
// picture comes back as a message. The live scene's drive must come through untouched.
TEST (WebExtras, TheSeasFirstFrameIsDrawnAtTwiceTheDesignSizeInTheChannelsGearThroughTheEditorsContext)
{
    SKIP_OFF_LINUX();
    ShownEditor shown (std::make_unique<TestDrive>());
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    ASSERT_TRUE (glRunsIn (shown));

    // Atomic, because the still's drive goes on the GL thread while the test reads these on the
    // message thread.
    std::atomic<int> stillGear { 0 };
    std::atomic<bool> goneOffMessageThread { false };
    e->makeStillDrive = stillDrives ([&] (const TestDrive& t) {
        for (const auto& c : t.calls())
            if (c.name == "setGear")
                stillGear = (int) c.value;
        goneOffMessageThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
    });
    const qdtest::TestFolder out ("web");
    const auto folder = folderOf (out);
    (void) writtenAndReadBack (*e, folder);
    // Posed first, since the frame takes its gear from the windscreen: channel 2 gives the gear 3
    // checked below.
    e->webPoses.pose (2);
    Answers a;
    e->webPoses.liveFrame (2, a.answer());
    // The answer must come by a later message, never from inside liveFrame.
    EXPECT_TRUE (a.got.empty());
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return ! a.got.empty(); }, 20000));

    ASSERT_TRUE (a.got[0].isValid());
    // 1672 x 941 doubled.
    EXPECT_EQ (a.got[0].getWidth(), 3344);
    EXPECT_EQ (a.got[0].getHeight(), 1882);
    // Rows 100 and 1800 lie on either side of the middle, 941. GL counts rows from the bottom, so
    // a picture that was not turned over would have the two colours swapped.
    EXPECT_EQ (a.got[0].getPixelAt (1672, 100).getARGB(), TestDrive::upperColour);
    EXPECT_EQ (a.got[0].getPixelAt (1672, 1800).getARGB(), TestDrive::lowerColour);
    EXPECT_EQ (stillGear.load(), 3);
    EXPECT_TRUE (goneOffMessageThread.load());
    const auto onDisk = readWebp (folder.getChildFile ("still.webp"));
    ASSERT_TRUE (onDisk.isValid());
    EXPECT_EQ (onDisk.getWidth(), 3344);
    EXPECT_EQ (onDisk.getHeight(), 1882);
    EXPECT_EQ (shown.testDrive->count ("buildGl"), 1) << "the live scene keeps what it built";
}

// Closes the editor at two moments. In the first pass the frame may still be waiting for the GL
// thread; in the second it is drawn and its answer waits in the message queue. Either way the
// drive must release its GL, and nothing may be written or answered.
TEST (WebExtras, ClosingTheEditorWhileAFirstFrameIsQueuedOrPostedWritesNothing)
{
    SKIP_OFF_LINUX();
    for (const bool posted : { false, true })
    {
        SCOPED_TRACE (posted ? "its delivery posted" : "the frame queued");
        ShownEditor shown (std::make_unique<TestDrive>());
        auto* e = shown.e;
        ASSERT_NE (e, nullptr);
        ASSERT_TRUE (glRunsIn (shown));

        // Shared and captured by value, because the drive that sets it goes on the GL thread at a
        // moment the test does not choose.
        auto released = std::make_shared<std::atomic<bool>> (false);
        e->makeStillDrive = stillDrives ([released] (const TestDrive& t) { *released = t.count ("releaseGl") == 1; });
        const qdtest::TestFolder out ("web");
        const auto folder = folderOf (out);
        (void) writtenAndReadBack (*e, folder);
        Answers a;
        e->webPoses.liveFrame (0, a.answer());
        // This wait must sleep and not pump: pumping would deliver the answer while the editor is
        // still open, and the case would be lost.
        if (posted)
        {
            // The GL thread draws, releases and posts while the message thread waits.
            for (int i = 0; i < 2000 && ! released->load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            ASSERT_TRUE (released->load());
            // The flag is set as the drive goes, which need not be after the posting, so the GL
            // thread gets a little longer to post.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        shown.close();
        EXPECT_TRUE (released->load()) << "detaching ran the queued frame";
        qdtest::pump (300); // the delivery arrives after the editor
        EXPECT_TRUE (a.got.empty());
        EXPECT_FALSE (folder.getChildFile ("still.webp").exists());
    }
}
