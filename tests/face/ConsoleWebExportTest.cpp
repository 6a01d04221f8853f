// The web face export of a test console into a folder of the test's own: the cabin pictures,
// the sprites and their bounds, places.json against a golden description (both parsed, keys
// compared in order), the posters of a console that gives a pose, and exports cut short by
// the console's end.

#include "face/WebFace.h"
#include "face/WebPicture.h"
#include "tests/face/ConsoleFixtures.h"
#include "tests/face/WebFaceGolden.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrellamp::face;
using qdtest::ConsoleRig;

// Three channels of fixture devices and twelve drawn cabinets.
struct WebChannels : ConsoleChannels
{
    int channelCount() const override { return 3; }
    int currentChannel() const override { return current; }
    void selectChannel (int channel) override { current = channel; }
    // Knobs count from 0 and ids from 1: knob 2 of channel 0 is "preamp_meas3". A knob past the
    // channel's last tone gets an empty id.
    juce::String toneParameterId (int channel, int knob) const override
    {
        return knob < toneNames (channel).size() ? "preamp_meas" + juce::String (knob + 1) : juce::String();
    }
    // The channels have three tones, none and one, so the export meets a full row, an empty one
    // and a single knob.
    juce::StringArray toneNames (int channel) const override
    {
        if (channel == 0)
            return { "Bass", "Middle", "Treble" };
        if (channel == 2)
            return { "Tone" };
        return {};
    }
    std::vector<ToneControl> toneControls (int channel) const override
    {
        ToneControl shelf;
        shelf.sections.push_back ({ 0, 120.0, 0.7, 6.0, 0.0, 0.0 });
        // One control for each tone name, all with the same shelf, so the two lists stay equal in
        // length.
        return std::vector<ToneControl> ((size_t) toneNames (channel).size(), shelf);
    }
    std::vector<ChannelSelector> defaultSelections (int channel) const override
    {
        if (channel == 0)
            return { { 0, "Bright", { "Off", "On" }, 1, false } };
        if (channel == 2)
            return { { 0, "Bright", { "Off", "On" }, 0, false }, { 1, "Voice", { "Low", "Mid", "High" }, 2, true } };
        return {};
    }
    bool drawsCabinets() const override { return true; }
    int cabinetCount() const override { return 12; }
    int cabinetSlot() const override { return 0; }
    juce::String factoryCabName (int slot) const override { return "Box " + juce::String (slot + 1); }
    bool isCabOn() const override { return true; }
    juce::String irDisplayText (int) const override { return {}; }

    juce::String channelName (int c) const override { return juce::StringArray { "CLEAN", "DIRT", "DRIVE" }[c]; }
    juce::String channelPack (int c) const override
    {
        return juce::StringArray { "vadadu-bass-clean-0fba", "vadadu-bass-dirt-e9d4", "vadadu-bass-drive-2655" }[c];
    }
    std::optional<float> channelDefault (int c, const juce::String& id) const override
    {
        // Gives 2, 5 and 8 for channels 0, 1 and 2. Any other id has no default of the channel's
        // own.
        if (id == "preamp_gain")
            return 2.0f + (float) c * 3.0f;
        return {};
    }
    std::optional<float> lineupDefault (const juce::String& id) const override
    {
        // A default of 0 is not the same as none, which is why the result is optional.
        if (id == "delay_present")
            return 0.0f;
        return {};
    }
    // File numbers count from 1 and have two digits: slot 3, the opening cabinet, is "bass-04".
    juce::String cabinetFile (int slot) const override { return "bass-" + juce::String (slot + 1).paddedLeft ('0', 2); }
    juce::String openingCabinet() const override { return cabinetFile (3); }

    int current = 0;
};

Places webPlaces()
{
    auto p = qdtest::channelRowPlaces();
    p.keyControls = { { "Bright", "Fuzz" } }; // "Fuzz": a key no channel's device has
    p.meterDots = { 12, 3.5f };
    return p;
}

struct WebRig : ConsoleRig
{
    WebChannels lineup;
    qdtest::TestFolder folder { "web" };

    explicit WebRig (const Places& places = webPlaces()) : ConsoleRig (places)
    {
        // Set before any export runs: the first test expects this colour in places.json as
        // "#9a7affff", with the alpha moved from the front to the end.
        console->emblem.glowColour = juce::Colour (0xff9a7aff);
        console->setChannels (&lineup);
    }

    // Only the parent folder is made by the test. The "face" folder inside it is left for the
    // export to create.
    juce::File out() const { return juce::File (juce::String (folder.path().string())).getChildFile ("face"); }
    // Parses the file anew on each call, so a test may alter the result without touching what
    // another call returns.
    juce::var places() const { return juce::JSON::parse (out().getChildFile ("places.json")); }
};

// Equal values, object keys in the same order.
::testing::AssertionResult sameJson (const juce::var& a, const juce::var& b, const juce::String& at = "$")
{
    // The walk goes down objects and arrays and stops at the first difference. The path grows on
    // the way, so a failure names its place, such as "$.posters[0].hole".
    if (auto* oa = a.getDynamicObject())
    {
        auto* ob = b.getDynamicObject();
        if (ob == nullptr)
            return ::testing::AssertionFailure() << at << ": not an object";
        const auto& pa = oa->getProperties();
        const auto& pb = ob->getProperties();
        // Runs to the longer of the two key lists, so a key missing at the end of either side is
        // reported. With 3 keys against 4, index 3 fails as "none" against the wanted name.
        for (int i = 0; i < std::max (pa.size(), pb.size()); ++i)
        {
            if (i >= pa.size() || i >= pb.size() || pa.getName (i) != pb.getName (i))
                return ::testing::AssertionFailure() << at << ": key " << i << " is "
                                                     << (i < pa.size() ? pa.getName (i).toString() : "none") << ", wanted "
                                                     << (i < pb.size() ? pb.getName (i).toString() : "none");
            if (auto r = sameJson (pa.getValueAt (i), pb.getValueAt (i), at + "." + pa.getName (i).toString()); ! r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (auto* la = a.getArray())
    {
        auto* lb = b.getArray();
        if (lb == nullptr || la->size() != lb->size())
            return ::testing::AssertionFailure() << at << ": arrays differ in length";
        for (int i = 0; i < la->size(); ++i)
            if (auto r = sameJson ((*la)[i], (*lb)[i], at + "[" + juce::String (i) + "]"); ! r)
                return r;
        return ::testing::AssertionSuccess();
    }
    // The kinds are compared before the values because a var's own comparison converts between
    // them: the string "1" would equal the number 1.
    if (a.isVoid() != b.isVoid() || a.isString() != b.isString() || a.isBool() != b.isBool())
        return ::testing::AssertionFailure() << at << ": " << a.toString() << " is not " << b.toString();
    if (a.isString() || a.isBool() || a.isVoid())
        return a == b ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << at << ": " << a.toString() << " is not " << b.toString();
    // What is left is compared as double, exactly and with no tolerance, so 12 and 12.0 are equal
    // whichever way the parser stored them.
    if ((double) a != (double) b)
        return ::testing::AssertionFailure() << at << ": " << a.toString() << " is not " << b.toString();
    return ::testing::AssertionSuccess();
}

// Decodes the file from disk, so the size checks are about what was written and not about an image
// still in memory.
juce::Image pictureAt (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return decodeWebp (bytes.getData(), bytes.getSize());
}

TEST (WebExport, AFaceWithoutExtrasWritesEverythingBeforeTheExportReturns)
{
    WebRig r;
    r.console->exportForWeb (r.out());

    // The widths are twice, once and half the 1672 by 941 face. Half of 941 is 470.5, and the
    // export rounds it down to 470.
    const std::pair<const char*, int> cabins[] = { { "cabin.webp", 3344 }, { "cabin@1x.webp", 1672 }, { "cabin@half.webp", 836 } };
    for (const auto& [name, width] : cabins)
    {
        const auto image = pictureAt (r.out().getChildFile (name));
        EXPECT_EQ (image.getWidth(), width) << name;
        EXPECT_EQ (image.getHeight(), width == 3344 ? 1882 : width == 1672 ? 941 : 470) << name;
    }
    // Tone sprites are named by channel and knob: "tone-0-2" is the last of channel 0's three,
    // "tone-2-0" the only one of channel 2. Channel 1 has no tones and so no sprite to look for.
    for (const char* sprite : { "knob-drive", "knob-tone", "slider-cap", "fader-cap", "lamp-0", "lamp-1", "lamp-3",
                                "emblem-lit", "tone-0-0", "tone-0-2", "tone-2-0" })
        EXPECT_TRUE (r.out().getChildFile ("sprites").getChildFile (juce::String (sprite) + ".webp").existsAsFile()) << sprite;
    EXPECT_FALSE (r.out().getChildFile ("sprites/lamp-2.webp").exists());
    EXPECT_EQ (r.out().getChildFile ("done.txt").loadFileAsString(), "done");

    // The raw text is checked because parsing would hide the line endings. Once the CRLF pairs are
    // taken out no line feed may be left, so a lone one fails; a byte order mark at the start
    // fails too.
    const auto written = r.out().getChildFile ("places.json").loadFileAsString();
    EXPECT_TRUE (written.contains ("\r\n"));
    EXPECT_FALSE (written.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (written.startsWithChar ((juce::juce_wchar) 0xfeff));

    // The emblem's glow is drawn at the test's own scale: its box and rise come from the
    // console, so they are compared apart from the golden description.
    auto places = r.places();
    ASSERT_TRUE (places.isObject());
    const auto lit = places["emblemLit"];
    ASSERT_TRUE (lit.isObject());
    EXPECT_EQ (lit["sprite"].toString(), "sprites/emblem-lit.webp");
    EXPECT_EQ (lit["lamp"].toString(), "#9a7affff");
    EXPECT_NEAR ((double) lit["riseSeconds"], (double) webRiseSeconds (220.0f, 30.0f), 1e-9);
    EXPECT_EQ (lit["riseSeconds"], lit["fallSeconds"]);
    EXPECT_TRUE (sameJson (lit["box"], webRect (r.console->emblem.glowBounds())));
    EXPECT_TRUE (places["spriteBounds"].getDynamicObject()->hasProperty ("emblem-lit"));

    const auto golden = juce::JSON::parse (juce::String (qdtest::webFaceGolden));
    ASSERT_TRUE (golden.isObject());
    // Both trees get the same change, made in place since a var shares its object. "emblemLit" is
    // blanked and not removed, so its position among the keys still counts in the comparison.
    for (auto* o : { places.getDynamicObject(), golden.getDynamicObject() })
    {
        o->setProperty ("emblemLit", juce::var());
        o->getProperty ("spriteBounds").getDynamicObject()->removeProperty ("emblem-lit");
    }
    EXPECT_TRUE (sameJson (places, golden));
}

TEST (WebExport, MeterDotsAndTheTunerDialFollowThePlaces)
{
    struct Case
    {
        int dots;
        float reach;
        bool dotsNull, dialShown;
    };
    // The two cases pair no dots and no dial with twelve dots and a dial. Without dots "meterDots"
    // reads as null, while a dial with no reach has its key left out altogether, hence the
    // different checks.
    for (const auto c : { Case { 0, 0.0f, true, false }, Case { 12, 90.0f, false, true } })
    {
        auto p = webPlaces();
        p.meterDots = { c.dots, 3.5f };
        p.tunerDial.reach = c.reach;
        // The places go in as the console is built, so each case changes them first and makes a
        // rig of its own.
        WebRig r (p);
        r.console->exportForWeb (r.out());
        const auto places = r.places();
        EXPECT_EQ (places["meterDots"].isVoid(), c.dotsNull);
        if (! c.dotsNull)
        {
            EXPECT_EQ ((int) places["meterDots"]["count"], 12);
            EXPECT_EQ ((double) places["meterDots"]["size"], 3.5);
        }
        EXPECT_EQ (places.getDynamicObject()->hasProperty ("tunerDial"), c.dialShown);
    }
}

TEST (WebExport, SpriteBoundsCountPixelsAboveHalfAlpha)
{
    WebRig r;
    juce::Image faint (juce::Image::ARGB, 16, 16, true);
    // Alpha 128 sits right on the limit and must not count, so a picture filled with it has empty
    // bounds.
    faint.clear (faint.getBounds(), juce::Colours::white.withAlpha ((juce::uint8) 128));
    juce::Image one (juce::Image::ARGB, 16, 16, true);
    one.setPixelAt (5, 7, juce::Colours::red);
    // Only the opaque pixel at 5, 7 may count, which gives a box of 1 by 1. Were this half-clear
    // pixel counted as well, the box would grow to 5 by 3.
    one.setPixelAt (9, 9, juce::Colours::red.withAlpha ((juce::uint8) 128));

    EXPECT_EQ (r.console->writeSprite (r.out(), "faint", faint).toString(), "sprites/faint.webp");
    EXPECT_EQ (r.console->writeSprite (r.out(), "one", one).toString(), "sprites/one.webp");
    // A null image writes nothing, returns void and leaves no bounds entry, so three calls make
    // two entries.
    EXPECT_TRUE (r.console->writeSprite (r.out(), "null", juce::Image()).isVoid());
    ASSERT_EQ (r.console->spriteBounds.size(), 2u);
    const auto& b0 = r.console->spriteBounds[0];
    const auto& b1 = r.console->spriteBounds[1];
    EXPECT_EQ (juce::Rectangle<float> (b0.x, b0.y, b0.w, b0.h), juce::Rectangle<float>());
    EXPECT_EQ (juce::Rectangle<float> (b1.x, b1.y, b1.w, b1.h), juce::Rectangle<float> (5, 7, 1, 1));
    EXPECT_EQ (webColour (juce::Colour (0x59b9a6ffu)), "#b9a6ff59");
}

// Runs the message loop until done says so: at most a minute, a bound on a broken build only.
template <typename Done>
bool pumpUntil (Done done)
{
    // The condition is tested before the first wait, so one that already holds costs no time. It
    // is called again for the result, so it must be free of side effects.
    for (int i = 0; i < 6000 && ! done(); ++i)
        qdtest::ProcessorHarness::pumpMessages (10);
    return done();
}

TEST (WebExport, TheVariableStartsTheExportOnlyWhenItNamesAFolder)
{
    qdtest::TestFolder folder ("web");
    const auto out = juce::File (juce::String (folder.path().string())).getChildFile ("face");
    for (const auto& value : { std::optional<std::string>(), std::optional<std::string> ("") })
    {
        // Declared before the rig, so the variable is in place while the console is built and
        // until it is gone.
        qdtest::ScopedVariable variable ("VANTRELLAMP_WEB_EXPORT", value);
        ConsoleRig rig;
        // The export is posted as a message. Without running the loop for a while, the missing
        // folder would prove nothing.
        qdtest::ProcessorHarness::pumpMessages (100);
        EXPECT_FALSE (out.exists());
    }
    qdtest::ScopedVariable variable ("VANTRELLAMP_WEB_EXPORT", out.getFullPathName().toStdString());
    ConsoleRig rig;
    EXPECT_FALSE (out.getChildFile ("done.txt").exists()); // posted, not run in the constructor
    EXPECT_TRUE (pumpUntil ([&] { return out.getChildFile ("done.txt").existsAsFile(); }));
}

// A console that gives one pose and a window, whose live frames come when the test says.
struct PosingConsole : Console
{
    using Console::Console;
    // The export calls this to collect what the face adds: properties for places.json, and the
    // pose callbacks that turn on the posters. The callbacks here only record, so the test drives
    // each step.
    void webExtras (const juce::File&, juce::DynamicObject& face, juce::DynamicObject& world) override
    {
        face.setProperty ("window", webRect ({ 0, 0, 1672, 941 }));
        world.setProperty ("dome", true);
        webPoses.poseCount = 1;
        webPoses.openingPose = 0;
        webPoses.pose = [this] (int i) { posed.push_back (i); };
        // The still is an empty picture, yet the tests expect the still posters to be written at
        // full size all the same.
        webPoses.stillPicture = [] (int) { return juce::Image(); };
        // Keeps the answer function and does not call it, so a test decides when a frame comes, or
        // whether it comes before the time-out. The first ask is for the top poster, the second
        // for pose 0.
        webPoses.liveFrame = [this] (int i, std::function<void (juce::Image)> answer) { asks.emplace_back (i, std::move (answer)); };
        webPoses.liveSource = "the scene's first frame";
        webPoses.window = { 100.0f, 100.0f, 400.0f, 300.0f };
    }
    std::vector<int> posed;
    std::vector<std::pair<int, std::function<void (juce::Image)>>> asks;
};

struct PosingRig
{
    // The console uses the processor and the art, so both are declared before it and outlive it.
    std::unique_ptr<vantrellamp::AmpProcessor> processor = qdtest::ProcessorHarness::create();
    qdtest::TestArt art;
    std::unique_ptr<PosingConsole> console;
    qdtest::TestFolder folder { "web" };

    PosingRig()
    {
        Look look;
        look.driveArt = &art.knob;
        console = std::make_unique<PosingConsole> (*processor, std::make_unique<qdtest::FlatPicture>(), qdtest::testPlaces(), look);
        // Short waits, set before any export starts: 20 ms between setting a pose and asking for
        // its frame, 100 ms for the answer.
        console->poseDelayMs = 20;
        console->liveFrameTimeoutMs = 100;
    }
    juce::File out() const { return juce::File (juce::String (folder.path().string())); }
};

// A small picture in the 4 to 3 shape of the 400 by 300 window, with one flat colour.
juce::Image frame()
{
    juce::Image image (juce::Image::ARGB, 64, 48, true);
    image.clear (image.getBounds(), juce::Colours::teal);
    return image;
}

TEST (WebExport, ALateLiveFrameLeavesThePosterOnItsStill)
{
    PosingRig r;
    r.console->exportForWeb (r.out());
    ASSERT_EQ (r.console->asks.size(), 1u);
    // Answering runs the next step within the call: the top poster's files are written and pose 0
    // is set. The export then waits out its pause, so there is no done file yet.
    r.console->asks[0].second (frame()); // the top poster's frame comes at once
    EXPECT_TRUE (r.out().getChildFile ("poster.webp").existsAsFile());
    EXPECT_TRUE (r.out().getChildFile ("poster-still@1x.webp").existsAsFile());
    EXPECT_EQ (r.console->posed, std::vector<int> ({ 0 }));
    EXPECT_FALSE (r.out().getChildFile ("done.txt").exists());

    // Past the pause, pose 0's frame is asked for; past its time-out, the export ends. Waited
    // for, not timed: a loaded machine encodes the top poster slowly.
    ASSERT_TRUE (pumpUntil ([&] { return r.console->asks.size() >= 2u; }));
    ASSERT_EQ (r.console->asks.size(), 2u);
    ASSERT_TRUE (pumpUntil ([&] { return r.out().getChildFile ("done.txt").existsAsFile(); }));
    EXPECT_TRUE (r.out().getChildFile ("poster-hole@half.webp").existsAsFile()) << "written by the end";
    // The answer function outlives the wait it was made for. Calling it after the time-out must do
    // no harm and must not add a "poster-0.webp" to a finished export.
    r.console->asks[1].second (frame()); // too late: dropped
    EXPECT_FALSE (r.out().getChildFile ("poster-0.webp").exists());
    EXPECT_TRUE (r.out().getChildFile ("poster-0-still.webp").existsAsFile());
    // The full 3344 shows that this poster was drawn at the face's size and not taken from the 64
    // pixel frame.
    EXPECT_EQ (pictureAt (r.out().getChildFile ("poster-0-still.webp")).getWidth(), 3344);

    const auto places = juce::JSON::parse (r.out().getChildFile ("places.json"));
    EXPECT_EQ (places["poster"].toString(), "poster.webp");
    EXPECT_EQ (places["posterStill"]["poster1x"].toString(), "poster-still@1x.webp");
    EXPECT_EQ (places["posterHole"]["posterHalf"].toString(), "poster-hole@half.webp");
    // The text quotes the console's own liveSource and then tells of the still, because pose 0
    // missed its frame while the top poster had one.
    EXPECT_EQ (places["posterWindow"].toString(),
               "live: the scene's first frame; where a place's frame could not be had, the still (the still the app "
               "ships, as its STILL mode shows it)");
    ASSERT_EQ (places["posters"].size(), 1);
    // With no live frame the entry names the still's file, so the description does not point to a
    // picture that was never written.
    EXPECT_EQ (places["posters"][0]["poster"].toString(), "poster-0-still.webp");
    EXPECT_EQ (places["posters"][0]["hole"]["poster"].toString(), "poster-0-hole.webp");
    EXPECT_TRUE ((bool) places["world"]["dome"]);
    // The six top-poster keys stand before "posters", after "world".
    const auto& keys = places.getDynamicObject()->getProperties();
    EXPECT_EQ (keys.indexOf ("world") + 1, keys.indexOf ("poster"));
    EXPECT_EQ (keys.indexOf ("posterWindow") + 1, keys.indexOf ("posters"));
}

TEST (WebExport, ClosingTheEditorDuringThePauseWritesNoDoneFile)
{
    PosingRig r;
    r.console->exportForWeb (r.out());
    r.console->asks[0].second (frame());
    ASSERT_EQ (r.console->posed.size(), 1u);
    // The top frame is in and pose 0 is set, so the console goes while its next step is still
    // pending.
    r.console.reset();
    // Longer than the 20 ms pause and the 100 ms time-out together, so a step that survived the
    // console would have run by now.
    qdtest::ProcessorHarness::pumpMessages (300);
    EXPECT_FALSE (r.out().getChildFile ("done.txt").exists());
    // places.json is missing as well, so an export cut short leaves no description that could pass
    // for a complete one.
    EXPECT_FALSE (r.out().getChildFile ("places.json").exists());
}
} // namespace
