// What the web face export writes of the cabin beyond the console's own face: the "world"
// description of the cabin's controls with the rules a web page needs to draw them, the root's
// "window" and "stills", and the posters' plan, whose live frames are first frames of the sea
// drawn on the GL thread. Message thread only.

#include "underwater/UnderwaterEditor.h"

#include "face/WebFace.h"
#include "face/WebPicture.h"
#include "underwater/UnderwaterFace.h"

#include <algorithm>
#include <array>

namespace vantrellamp::underwater
{
namespace
{
// Two pixels per design unit each way, so four times the pixels of the design area.
constexpr int stillWidth = 2 * face::Console::designWidth, stillHeight = 2 * face::Console::designHeight;

const char* const liveSentence =
    "the sea's first frame for the channel, behind the glass alone: the bathyscaphe on the GPU from its world's "
    "start, in the channel's gear, settled, nothing stepped (t = 0); the top poster is the channel the app opens at";

// Shared by the world's "dome", the root's "window" and the plan's window, which keeps the three
// equal.
juce::Rectangle<float> designArea()
{
    return { 0.0f, 0.0f, (float) face::Console::designWidth, (float) face::Console::designHeight };
}

// A control's box: its bounds in its parent, whole numbers written as reals.
juce::var boxOf (const juce::Component* c)
{
    // A null component gives a rectangle of zeros, so the property is still written when a lookup
    // finds no control.
    return face::webRect (c != nullptr ? c->getBounds().toFloat() : juce::Rectangle<float>());
}

juce::var list (std::initializer_list<juce::var> items)
{
    return juce::Array<juce::var> (items);
}

// The id does double duty: it is exported, and writeWorld also looks the control up by it, so it
// must equal the component ID the editor gave that column.
struct ColumnRow
{
    const char* id;
    const char* name;
    const char* param;
    const char* travel;
    const char* reading;
};

// The travel text tells the page how to place the cap: a threshold of -24 dB is -24 / -48 = 0.5,
// half way up, and a reverb value of 30 is 30 / 100 = 0.3.
constexpr std::array<ColumnRow, 5> columnRows { {
    { "comp", "COMP", "comp_threshold", "travel = threshold / -48 dB: 0 dB at the foot, -48 dB at the head", "whole dB" },
    { "blend", "BLEND", "amp_blend_wet", "the value, 0..1, bottom to top", "percent" },
    { "octave", "OCTAVE", "octave", "the value, 0..1, bottom to top", "percent" },
    { "chorus", "CHORUS", "chorus", "the value, 0..1, bottom to top", "percent" },
    { "reverb", "REVERB", "reverb_mix", "the value / 100, bottom to top", "percent" },
} };

// Matched to the editor's readouts by position alone; the id is just what gets exported.
struct ReadingRow
{
    const char* id;
    const char* format;
};

// In the order the editor makes its readouts; the cabinet name, made last, is not one of them.
constexpr std::array<ReadingRow, 11> readingRows { {
    { "drive", "the dial, 0.0..10.0" },
    { "blend", "percent: 30%" },
    { "in", "dB, a tenth: +1.5 dB, 0.0 dB" },
    { "out", "dB, a tenth" },
    { "octave", "percent" },
    { "chorus", "percent" },
    { "reverb", "percent" },
    { "tone0", "dB, a tenth" },
    { "tone1", "dB, a tenth" },
    { "tone2", "dB, a tenth" },
    { "comp", "whole dB: -24 dB" },
} };

// Describes one two-way switch. Words and values pair by position: word0 belongs to value 0, word1
// to value 1.
juce::var switchObject (const tarnholt::SlideSwitch& which, const char* id, const char* word0, const char* word1,
                        const char* param)
{
    const auto box = which.getBounds().toFloat();
    // Reference counted: the var returned at the end takes it over, so nothing here deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("box", face::webRect (box));
    // The switch keeps its slot relative to itself; adding the box's position puts it in the same
    // coordinates as "box".
    o->setProperty ("slot", face::webRect (which.slot + box.getPosition()));
    o->setProperty ("wordsY", (double) (box.getY() + which.wordsOffset));
    o->setProperty ("wordRoom", (double) which.wordWidth);
    o->setProperty ("words", list ({ word0, word1 }));
    o->setProperty ("param", param);
    o->setProperty ("values", list ({ 0, 1 }));
    return juce::var (o);
}
} // namespace

// Reads the bounds the controls have at this moment, so the editor must be laid out before an
// export.
void UnderwaterEditor::writeWorld (juce::DynamicObject& world) const
{
    world.setProperty ("dome", face::webRect (designArea()));
    world.setProperty ("gears", channels != nullptr ? channels->channelCount() : 0);
    // Written out to agree with the lever's rule below, gear i + 1: channels 0, 1 and 2 take gears
    // 1, 2 and 3.
    world.setProperty ("channelGears", list ({ 1, 2, 3 }));

    {
        auto* lever = new juce::DynamicObject();
        lever->setProperty ("box", boxOf (&channelLever));
        // Repeats CabinSlots::leverSlotX; change both together.
        lever->setProperty ("slotX", 214.0);
        juce::Array<juce::var> stops, names;
        const auto points = leverLabelPoints();
        // The detents after PARK.
        for (size_t i = 1; i < leverStops.size(); ++i)
        {
            // Entry 0 is skipped, so the four table entries give three stops and stops[0] is
            // leverStops[1]. The names are shifted alike, so the two arrays still pair by
            // position.
            stops.add ((double) leverStops[i]);
            auto* name = new juce::DynamicObject();
            name->setProperty ("name", leverNames[i]);
            name->setProperty ("at", face::webPoint (points[i]));
            names.add (juce::var (name));
        }
        lever->setProperty ("stops", stops);
        lever->setProperty ("names", names);
        lever->setProperty ("capWidth", 44.0);
        lever->setProperty ("capHeight", 28.0);
        lever->setProperty ("does", "the channel: place i is channel i (the lineup's), its gear i + 1");
        world.setProperty ("lever", juce::var (lever));
    }

    world.setProperty ("knobs", juce::Array<juce::var>());
    {
        auto* rings = new juce::DynamicObject();
        rings->setProperty ("inset", 3.5);
        rings->setProperty ("width", 2.5);
        rings->setProperty ("driveWidth", 3.0);
        rings->setProperty ("sockets", list ({ "drive", "tones" }));
        world.setProperty ("rings", juce::var (rings));
    }
    world.setProperty ("knobNameY", 778.0);

    {
        juce::Array<juce::var> columns;
        for (const auto& row : columnRows)
        {
            auto* c = new juce::DynamicObject();
            c->setProperty ("id", row.id);
            c->setProperty ("name", row.name);
            // Searches the direct children of content, not deeper ones; a column moved into
            // another component would be exported with a zero box.
            c->setProperty ("box", boxOf (content.findChildWithID (row.id)));
            c->setProperty ("sprite", "fader-cap");
            c->setProperty ("capLength", 16.0);
            c->setProperty ("param", row.param);
            c->setProperty ("travel", row.travel);
            c->setProperty ("reading", row.reading);
            columns.add (juce::var (c));
        }
        world.setProperty ("columns", columns);
    }

    // The panel shows "FING"; the export names the style in full.
    world.setProperty ("switches", list ({ switchObject (stringSwitch, "lowCut", "5 STR", "4 STR", "davi_hpf"),
                                           switchObject (styleSwitch, "highCut", "FINGERS", "SLAP", "davi_lpf") }));

    {
        auto* squeeze = new juce::DynamicObject();
        squeeze->setProperty ("box", boxOf (&squeezeColumn));
        // Repeats CabinSlots::squeezeSlot, the whole slot before it is reduced for the meter.
        squeeze->setProperty ("slot", face::webRect ({ 349.0f, 810.55f, 14.0f, 78.5f }));
        squeeze->setProperty ("across", false);
        squeeze->setProperty ("rangeDb", 24.0);
        squeeze->setProperty ("reads", "COMP's gain reduction in dB (AmpProcessor::compReductionDb)");
        world.setProperty ("squeeze", juce::var (squeeze));
    }

    {
        auto* screen = new juce::DynamicObject();
        screen->setProperty ("box", boxOf (&cabinetScreen));
        screen->setProperty ("shows", "the playing cabinet's name, a list on a click");
        world.setProperty ("cabinetScreen", juce::var (screen));
    }

    {
        juce::Array<juce::var> readings;
        // Stopping at the shorter list drops the cabinet name at the end of readouts. A readout
        // added among the others needs its row at the same index, or the later ids and formats
        // land on the wrong boxes.
        for (size_t i = 0; i < std::min (readouts.size(), readingRows.size()); ++i)
        {
            auto* r = new juce::DynamicObject();
            r->setProperty ("id", readingRows[i].id);
            r->setProperty ("box", boxOf (readouts[i].get()));
            r->setProperty ("format", readingRows[i].format);
            readings.add (juce::var (r));
        }
        world.setProperty ("readings", readings);
    }
    world.setProperty ("readingPx", (double) readingTextPx);
}

// Fills the world and the root at once, but only prepares the plan: its functions run later, after
// this has returned, so they capture the folder by value.
void UnderwaterEditor::webExtras (const juce::File& folder, juce::DynamicObject& root, juce::DynamicObject& world)
{
    // 1
    writeWorld (world);

    // 2
    root.setProperty ("window", face::webRect (designArea()));
    root.setProperty ("stills", list ({ "still.webp" }));

    // 3: each function of the plan reaches the editor through a safe pointer, for a first frame
    // queued as the editor closes still runs, and answers after the editor is gone.
    auto& plan = webPoses;
    // Without channels the plan has no poses and opens at 0.
    plan.poseCount = channels != nullptr ? channels->channelCount() : 0;
    plan.openingPose = channels != nullptr ? channels->currentChannel() : 0;
    const juce::Component::SafePointer<UnderwaterEditor> safe (this);
    plan.pose = [safe] (int channel) {
        if (auto* e = safe.getComponent())
            e->pickChannel (channel);
    };
    // deliverStill keeps just the first valid frame while this is null, so clearing it lets a
    // repeated export take a new still.
    firstStill = {};
    // Gives a null image until a live frame has been delivered. The copy keeps the receiver from
    // sharing pixels with firstStill.
    plan.stillPicture = [safe] (int) {
        auto* e = safe.getComponent();
        return e != nullptr ? e->firstStill.createCopy() : juce::Image();
    };
    // The channel argument is ignored: the frame shows whatever the last pose set, so pose must
    // come first. With the editor gone, the answer is never called.
    plan.liveFrame = [safe, folder] (int, std::function<void (juce::Image)> answer) {
        if (auto* e = safe.getComponent())
            e->renderStill (folder, std::move (answer));
    };
    plan.liveSource = liveSentence;
    plan.window = designArea();
    // The plan is a member and outlives one export; without clearing, the windscreen would be
    // listed again each time.
    plan.hideWhileShooting.clear();
    if (windscreen != nullptr)
        plan.hideWhileShooting.push_back (windscreen.get());
}

void UnderwaterEditor::renderStill (const juce::File& folder, std::function<void (juce::Image)> answer)
{
    // Wrapped before the branch, so a null image and a real frame both pass through deliverStill.
    auto delivery = stillDelivery (folder, std::move (answer));
    if (windscreen == nullptr)
    {
        // Posted rather than called, so the caller gets its answer after this returns, as a later
        // message.
        juce::MessageManager::callAsync ([delivery] { delivery (juce::Image()); });
        return;
    }
    // The first frame takes the windscreen's gear, which the pose set.
    windscreen->firstFrame (makeStillDrive ? makeStillDrive() : makeUnderwaterDrive(), stillWidth, stillHeight,
                            std::move (delivery));
}

std::function<void (juce::Image)> UnderwaterEditor::stillDelivery (const juce::File& folder,
                                                                    std::function<void (juce::Image)> answer)
{
    // Holds the folder and the answer by value because the frame may arrive long after the
    // caller's own are gone.
    return [safe = juce::Component::SafePointer<UnderwaterEditor> (this), folder, answer = std::move (answer)] (juce::Image image) {
        // An editor gone meanwhile took its export with it.
        if (auto* e = safe.getComponent())
            e->deliverStill (folder, image, answer);
    };
}

void UnderwaterEditor::deliverStill (const juce::File& folder, const juce::Image& image,
                                     const std::function<void (juce::Image)>& answer)
{
    // For frames null, valid, valid, the second becomes the still and is written; the third is
    // just passed on. A null image is still answered below, so the caller is not left waiting.
    if (image.isValid() && ! firstStill.isValid())
    {
        firstStill = image.createCopy();
        (void) face::writeWebp (folder.getChildFile ("still.webp"), firstStill, 70.0f);
    }
    // An empty std::function would throw when called.
    if (answer)
        answer (image.createCopy());
}
} // namespace vantrellamp::underwater
