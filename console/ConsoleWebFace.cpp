// The web face description's keys from "format" to "look": the places, the emblem's light,
// the channel lineup with its tones, keys and switches, the cabinets, and the look.

#include "console/Console.h"
#include "face/Drawing.h"
#include "face/WebFace.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"

namespace vantrellamp::face
{
namespace
{
// Turns any range of boxes into a JSON array in the same order, so an index in places.json matches
// the index in the source list.
juce::var rects (const auto& boxes)
{
    juce::Array<juce::var> list;
    for (const auto& b : boxes)
        list.add (webRect (b));
    return list;
}

juce::var points (const auto& centres)
{
    juce::Array<juce::var> list;
    for (const auto& p : centres)
        list.add (webPoint (p));
    return list;
}

// The floats are widened to double unchanged, so 0.1f is carried as about 0.1000000015 and not as
// a rounded 0.1. The same goes for the other casts in this description.
juce::var ring (const Look::PointerLine& line)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("inner", (double) line.inner);
    o->setProperty ("outer", (double) line.outer);
    o->setProperty ("width", (double) line.width);
    return juce::var (o);
}

// Takes the colour as alpha, red, green, blue from the high byte down, so the literals in webLook
// need their leading ff to be opaque.
juce::String colourOf (juce::uint32 argb)
{
    return webColour (juce::Colour (argb));
}

// Goes out as the "how" text of emblemLit, next to the spring's numbers; a change in how the light
// moves has to be made in both.
const char* const emblemHow =
    "Lay the lit picture over the badge with an opacity equal to the light's value; the value follows a spring "
    "without overshoot toward 1 while the pointer is over the emblem and toward 0 otherwise, so the emblem's "
    "inner floor is lit through while its walls stay, with a glow past its edges.";
} // namespace

// The channel's own default wins and is used as it is. Otherwise the parameter's default, stored
// as 0 to 1, is converted to its real range: 0.5 on a linear range of 0 to 10 gives 5. An id known
// to neither gives 0, which callers cannot tell from a real 0.
float Console::webDefault (int channel, const juce::String& id) const
{
    if (channels != nullptr)
        if (const auto v = channels->channelDefault (channel, id))
            return *v;
    auto* parameter = processor.parameters.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
}

// Fills the face in the order the keys are to appear in places.json. It also writes files on the
// way, the lit emblem here and the tone icons through webLineup, and each of these adds to
// spriteBounds.
void Console::addWebFaceKeys (const juce::File& folder, juce::DynamicObject& face)
{
    const auto& p = places;
    face.setProperty ("format", "vantrellamp-web-face");
    face.setProperty ("schema", 4);
    face.setProperty ("stage", webRect ({ 0.0f, 0.0f, (float) designWidth, (float) designHeight }));
    // Only the names are set here; the cabin pictures may still be encoding on another thread,
    // under the base name "cabin" that exportForWeb gives them.
    face.setProperty ("cabin", "cabin.webp");
    face.setProperty ("cabin1x", "cabin@1x.webp");
    face.setProperty ("cabinHalf", "cabin@half.webp");
    // Must agree with the factor exportForWeb paints the cabin at.
    face.setProperty ("cabinScale", 2);
    face.setProperty ("drive", webRect (p.drive));
    face.setProperty ("keys", points (p.keys));
    face.setProperty ("keySize", (double) p.keySize);
    face.setProperty ("holes", points (p.holes));
    face.setProperty ("holeKeySize", (double) p.holeKeySize);
    face.setProperty ("sliders", rects (p.sliders));
    face.setProperty ("sliderNames", rects (p.sliderNames));
    face.setProperty ("sliderCapAngle", (double) p.sliderCapAngle);
    face.setProperty ("sliderCapLength", (double) p.sliderCapLength);
    face.setProperty ("faderCapLength", (double) p.faderCapLength);
    face.setProperty ("faderCapSquash", (double) p.faderCapSquash);
    face.setProperty ("inMeter", webRect (p.inMeter));
    face.setProperty ("inFader", webRect (p.inFader));
    face.setProperty ("outMeter", webRect (p.outMeter));
    face.setProperty ("outFader", webRect (p.outFader));
    face.setProperty ("tuner", webRect (p.tuner));
    face.setProperty ("lamps", rects (p.lamps));
    face.setProperty ("emblemFace", points (p.emblemFace));
    face.setProperty ("emblemMark", webRect (p.emblemMark));

    // Stays an empty var, written as null, when the emblem has no glow colour or its glow picture
    // is invalid, so the key is there in either case.
    juce::var lit;
    if (! emblem.glowColour.isTransparent())
        if (const auto& glow = emblem.drawnGlow (2.0f); glow.isValid())
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("sprite", writeSprite (folder, "emblem-lit", glow));
            o->setProperty ("box", webRect (emblem.glowBounds()));
            o->setProperty ("lamp", webColour (emblem.glowColour));
            o->setProperty ("lights", "mark");
            o->setProperty ("stiffness", (double) emblem.glow.stiffness);
            o->setProperty ("damping", (double) emblem.glow.damping);
            // One spring drives the light both ways, so the rise time serves as the fall time too.
            const auto rise = (double) webRiseSeconds (emblem.glow.stiffness, emblem.glow.damping);
            o->setProperty ("riseSeconds", rise);
            o->setProperty ("fallSeconds", rise);
            o->setProperty ("how", emblemHow);
            lit = juce::var (o);
        }
    face.setProperty ("emblemLit", lit);

    face.setProperty ("version", webRect (p.version));
    face.setProperty ("load", webRect (p.load));
    face.setProperty ("memory", webRect (p.memory));
    face.setProperty ("preset", webRect (p.preset));
    face.setProperty ("gateDoor", webRect (p.gateDoor));
    face.setProperty ("limiterDoor", webRect (p.limiterDoor));
    face.setProperty ("gateDoorAngle", (double) p.gateDoorAngle);
    face.setProperty ("limiterDoorAngle", (double) p.limiterDoorAngle);
    // Null in the output when the count is below 1. The tuner dial further down differs: without a
    // reach its key is left out altogether.
    juce::var dots;
    if (p.meterDots.count >= 1)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("count", p.meterDots.count);
        o->setProperty ("size", (double) p.meterDots.size);
        dots = juce::var (o);
    }
    face.setProperty ("meterDots", dots);
    face.setProperty ("lampDot", (double) p.lampDot);
    face.setProperty ("readingPx", (double) p.readingPx);
    face.setProperty ("readingsFit", p.readingsFit);
    face.setProperty ("tunerStrip", p.tunerStrip);
    if (p.tunerDial.reach > 0.0f)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("pivot", webPoint (p.tunerDial.pivot));
        o->setProperty ("reach", (double) p.tunerDial.reach);
        o->setProperty ("sweep", (double) p.tunerDial.sweep);
        o->setProperty ("window", webRect (p.tunerDial.window));
        face.setProperty ("tunerDial", juce::var (o));
    }
    face.setProperty ("lineup", webLineup (folder));

    auto* boost = new juce::DynamicObject();
    boost->setProperty ("param", "out_boost");
    boost->setProperty ("levels", juce::Array<juce::var> { -3, 0, 3, 6, 9 });
    auto* boostParameter = processor.parameters.getParameter ("out_boost");
    // The parameter's default is converted to its real value, to be comparable with the levels
    // above; 3, itself one of the levels, stands in when the parameter does not exist.
    boost->setProperty ("default", boostParameter != nullptr
                                       ? juce::var ((double) boostParameter->convertFrom0to1 (boostParameter->getDefaultValue()))
                                       : juce::var (3));
    face.setProperty ("boostLevel", juce::var (boost));
    face.setProperty ("look", webLook());
}

// Gathers the channels, the cabinets and the delay's opening values. Without a channel source both
// lists are empty and the opening cabinet is an empty string, but all the keys are still set.
juce::var Console::webLineup (const juce::File& folder)
{
    auto* lineup = new juce::DynamicObject();
    juce::Array<juce::var> list;
    // A count of 0 without channels also keeps webChannel from being called, which uses the
    // pointer unchecked.
    const int count = channels != nullptr ? channels->channelCount() : 0;
    for (int c = 0; c < count; ++c)
        list.add (webChannel (folder, c));
    lineup->setProperty ("channels", list);

    juce::Array<juce::var> cabinets;
    // Gives both kinds of cabinet the same three keys; drawn cabinets pass an empty folder.
    const auto cabinet = [] (const juce::String& file, const juce::String& name, const juce::String& folderText) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("file", file);
        o->setProperty ("name", name);
        o->setProperty ("folder", folderText);
        return juce::var (o);
    };
    if (channels != nullptr && channels->drawsCabinets())
        for (int s = 0; s < channels->cabinetCount(); ++s)
            cabinets.add (cabinet (channels->cabinetFile (s), channels->factoryCabName (s), {}));
    else if (channels != nullptr)
        for (int i = 0; i < channels->irCount(); ++i)
        {
            const auto file = channels->irFile (i);
            auto name = file.getFileNameWithoutExtension();
            // A leading run of digits and the separators after it are not part of the name,
            // unless the name is only digits.
            const auto digits = name.initialSectionContainingOnly ("0123456789").length();
            // "01-Warm_Room" has 2 leading digits, so it becomes "-Warm_Room" and then
            // "Warm_Room", shown as "Warm Room". "1960" is digits throughout and stays whole. The
            // shortened name goes into "file" as well.
            if (digits > 0 && digits < name.length())
                name = name.substring (digits).trimCharactersAtStart ("-_. ");
            cabinets.add (cabinet (name, name.replaceCharacters ("-_", "  ").trim(), channels->factoryIrPath (i)));
        }
    lineup->setProperty ("cabinet", channels != nullptr ? channels->openingCabinet() : juce::String());
    lineup->setProperty ("cabinets", cabinets);
    // Never below 2, even with no cabinet or a single one; five cabinets give 5.
    lineup->setProperty ("cabSteps", std::max (2, cabinets.size()));

    auto* delay = new juce::DynamicObject();
    // The delay is described once for the whole lineup, from channel 0's defaults. The value is an
    // index into the note names, and one outside the list gives an empty string.
    const int division = juce::roundToInt (webDefault (0, "delay_div"));
    delay->setProperty ("division", division >= 0 && division < noteDivisionNames.size() ? noteDivisionNames[division]
                                                                                         : juce::String());
    delay->setProperty ("bpm", (double) webDefault (0, "delay_bpm"));
    lineup->setProperty ("delay", juce::var (delay));
    return juce::var (lineup);
}

// Describes channel c: its names, effects, knobs, key layout and switches. channels must not be
// null, and c must be below its channel count. It also writes one icon file per tone on the
// layout.
juce::var Console::webChannel (const juce::File& folder, int c)
{
    auto* o = new juce::DynamicObject();
    const auto selections = channels->defaultSelections (c);
    o->setProperty ("name", channels->channelName (c));
    o->setProperty ("pack", channels->channelPack (c));
    // Holds at most one entry, for the first pinned selection, and stays an empty object without
    // one. Selection indexes count from 0 and parameter names from 1, so index 0 becomes
    // "preamp_sel1". The entry is the value itself, not its index.
    auto* held = new juce::DynamicObject();
    for (const auto& s : selections)
        if (s.pinned)
        {
            held->setProperty ("preamp_sel" + juce::String (s.index + 1), s.values[s.valueIndex]);
            break;
        }
    o->setProperty ("held", juce::var (held));
    // Flipping the lowest bit pairs neighbours: 0 with 1, 2 with 3, 4 with 5. The key is null when
    // channels are not paired.
    o->setProperty ("pair", channels->pairsChannels() ? juce::var (c ^ 1) : juce::var());
    o->setProperty ("hot", false);

    const int reverb = juce::roundToInt (webDefault (c, "reverb_type"));
    o->setProperty ("reverb", reverb >= 0 && reverb < reverbTypeNames.size() ? reverbTypeNames[reverb] : juce::String());
    // An effect counts as present unless the lineup gives a default of 0.5 or less. When it is not
    // present its mix goes out as 0, whatever the channel's own default says.
    const auto present = [this] (const char* id) {
        const auto v = channels->lineupDefault (id);
        return ! v.has_value() || *v > 0.5f;
    };
    o->setProperty ("reverbMix", present ("reverb_present") ? (double) webDefault (c, "reverb_mix") : 0.0);
    o->setProperty ("delayMix", present ("delay_present") ? (double) webDefault (c, "delay_mix") : 0.0);

    // Returns a bare object that nothing owns yet, so the caller must wrap it in a juce::var,
    // which then holds the reference. "min" and "max" are missing when the parameter is not found.
    const auto knob = [this, c] (const juce::String& id) {
        auto* k = new juce::DynamicObject();
        k->setProperty ("param", id);
        k->setProperty ("value", (double) webDefault (c, id));
        if (auto* parameter = processor.parameters.getParameter (id))
        {
            const auto range = parameter->getNormalisableRange();
            k->setProperty ("min", (double) range.start);
            k->setProperty ("max", (double) range.end);
        }
        return k;
    };
    o->setProperty ("drive", juce::var (knob ("preamp_gain")));

    const auto names = channels->toneNames (c);
    juce::Array<juce::var> tones;
    for (int k = 0; k < names.size(); ++k)
    {
        // The name is added before the object is wrapped; tone k of the names goes with parameter
        // k of the same channel.
        auto* tone = knob (channels->toneParameterId (c, k));
        tone->setProperty ("name", names[k]);
        tones.add (juce::var (tone));
    }
    o->setProperty ("tones", tones);

    // The keys as the face would show channel c.
    const auto layout = layoutChannelKeys (c);
    const auto spots = channelKeySpots (c);
    const auto labelColour = picture != nullptr ? picture->labelColour() : juce::Colours::white;
    auto* keyFace = new juce::DynamicObject();
    juce::Array<juce::var> toneSpots;
    for (const auto& spot : layout.tones)
    {
        auto* t = new juce::DynamicObject();
        t->setProperty ("box", webRect (spot.box));
        t->setProperty ("label", webRect (spot.labelBox));
        const float w = spot.labelBox.getWidth(), h = spot.labelBox.getHeight();
        // Twice the label's size, as the cabin is, and never below one pixel because an image
        // cannot be empty: a width of 20.3 gives 41 pixels and a width of 0 gives 1.
        juce::Image icon (juce::Image::ARGB, std::max (1, juce::roundToInt (2.0f * w)), std::max (1, juce::roundToInt (2.0f * h)), true);
        {
            // The block ends the Graphics, so the drawing is complete before writeSprite reads the
            // pixels.
            juce::Graphics g (icon);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            drawToneCurve (g, { 0.0f, 0.0f, w, h }, spot.curve, labelColour, layout.curveHeight);
        }
        // Channel and tone index are both in the name, so tone 2 of channel 0 is "tone-0-2" and
        // icons of different channels do not overwrite each other or their bounds.
        t->setProperty ("icon", writeSprite (folder, "tone-" + juce::String (c) + "-" + juce::String (spot.index), icon));
        t->setProperty ("text", spot.name);
        t->setProperty ("tone", spot.index);
        t->setProperty ("param", spot.paramId);
        toneSpots.add (juce::var (t));
    }
    keyFace->setProperty ("tones", toneSpots);
    keyFace->setProperty ("toneScale", (double) layout.toneScale);
    juce::Array<juce::var> keyList;
    // The fixed keys stand first in the layout and are left out.
    for (size_t j = (size_t) layout.fixedKeyCount; j < layout.keys.size(); ++j)
    {
        const auto& key = layout.keys[j];
        auto* k = new juce::DynamicObject();
        k->setProperty ("box", webRect (key.box));
        k->setProperty ("label", webRect (key.labelBox));
        k->setProperty ("text", key.text);
        // Spots are counted from the first key after the fixed ones: with 4 fixed keys, layout key
        // 6 takes spot 2. A key beyond the end of spots gets a default ChannelKeySpot.
        const size_t s = j - (size_t) layout.fixedKeyCount;
        const ChannelKeySpot spot = s < spots.size() ? spots[s] : ChannelKeySpot {};
        // Each key falls into one of three cases: absent, which is dark and says so in a note;
        // tied to a selection, with the value that lights it; or "own", with neither.
        if (spot.absent)
        {
            k->setProperty ("dark", true);
            k->setProperty ("says", key.text + "  " + places.offKeyNote);
        }
        else if (spot.control >= 0)
        {
            // Matched by the selection's index and not its place in the list; the text stays empty
            // when no selection matches.
            juce::String control;
            for (const auto& sel : selections)
                if (sel.index == spot.control)
                    control = sel.name;
            k->setProperty ("control", control);
            k->setProperty ("param", "preamp_sel" + juce::String (spot.control + 1));
            k->setProperty ("lit", spot.onValue);
            // A negative offValue means there is no value to go back to, and "off" is then left
            // out.
            if (spot.offValue >= 0)
                k->setProperty ("off", spot.offValue);
        }
        else
        {
            k->setProperty ("own", true);
        }
        keyList.add (juce::var (k));
    }
    keyFace->setProperty ("keys", keyList);
    keyFace->setProperty ("keyScale", (double) layout.keyScale);
    // Null when the layout has no frame of any size.
    keyFace->setProperty ("frame", layout.frame.getWidth() > 0.0f && layout.frame.getHeight() > 0.0f ? webRect (layout.frame)
                                                                                                    : juce::var());
    o->setProperty ("face", juce::var (keyFace));

    juce::Array<juce::var> switches;
    for (const auto& sel : selections)
    {
        // Only the first two selections become switches, in their given order; further ones are
        // left out here, though a key can still refer to them.
        if (switches.size() >= 2)
            break;
        auto* sw = new juce::DynamicObject();
        sw->setProperty ("name", sel.name);
        juce::Array<juce::var> values;
        for (const auto& v : sel.values)
            values.add (v);
        sw->setProperty ("values", values);
        // Falls back to the first value when the stored index is outside the list, as -1 would be.
        sw->setProperty ("opening", sel.valueIndex >= 0 && sel.valueIndex < sel.values.size() ? sel.valueIndex : 0);
        // A flag for this one switch, unlike the channel's own "held", which is an object of
        // parameter values.
        sw->setProperty ("held", sel.pinned);
        switches.add (juce::var (sw));
    }
    o->setProperty ("switches", switches);
    return juce::var (o);
}

// Mixes values from look with literals set right here, so a change to look does not reach the
// literal colours, the label sizes or the tuner's colours.
juce::var Console::webLook() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("drivePointer", ring (look.drivePointer));
    o->setProperty ("tonePointer", ring (look.tonePointer));
    o->setProperty ("pointerColour", colourOf (0xffd9c8ff));
    o->setProperty ("pointerGlow", colourOf (0xff9778ff));
    o->setProperty ("handLight", webColour (look.handLight));
    auto* inkObject = new juce::DynamicObject();
    inkObject->setProperty ("words", webColour (look.ink.words));
    inkObject->setProperty ("values", webColour (look.ink.values));
    inkObject->setProperty ("state", webColour (look.ink.state));
    inkObject->setProperty ("edge", webColour (look.ink.edge));
    inkObject->setProperty ("shade", webColour (look.ink.shade));
    inkObject->setProperty ("weight", (double) look.ink.weight);
    inkObject->setProperty ("leastAlpha", (double) look.ink.leastAlpha);
    inkObject->setProperty ("edgeDrop", 1);
    o->setProperty ("ink", juce::var (inkObject));
    o->setProperty ("labelLilac", colourOf (0xffc9b8f5));
    auto* px = new juce::DynamicObject();
    // Each size is scaled by 1672 / 1024, which is 1.6328125: 11 becomes 17.9609375, 13 becomes
    // 21.2265625 and 15 becomes 24.4921875.
    px->setProperty ("px11", 11.0 * 1672.0 / 1024.0);
    px->setProperty ("px13", 13.0 * 1672.0 / 1024.0);
    px->setProperty ("px15", 15.0 * 1672.0 / 1024.0);
    // As the face's own float arithmetic gives it, one float step above 26.125.
    px->setProperty ("px16", (double) 26.125002f);
    o->setProperty ("labelPx", juce::var (px));
    // Carries the float's exact value, slightly under 0.04, and not the decimal.
    o->setProperty ("keyTracking", (double) 0.04f);
    auto* tuner = new juce::DynamicObject();
    // One colour at several strengths. The cast picks the withAlpha overload that takes 0 to 255,
    // so a must lie between 0 and 1: 0.35 gives 89, 0.6 gives 153 and 0.8 gives 204.
    const auto alphaOf = [] (float a) { return juce::Colour (0xffb9a6ff).withAlpha ((juce::uint8) juce::roundToInt (a * 255.0f)); };
    tuner->setProperty ("off", colourOf (0xff9778ff));
    tuner->setProperty ("on", colourOf (0xffff8a3d));
    tuner->setProperty ("note", colourOf (0xffece9f6));
    tuner->setProperty ("inTune", colourOf (0xff5fc97a));
    tuner->setProperty ("idle", webColour (alphaOf (0.35f)));
    tuner->setProperty ("quiet", webColour (alphaOf (0.8f)));
    tuner->setProperty ("numbers", webColour (alphaOf (0.6f)));
    tuner->setProperty ("tick", colourOf (0xff9778ff));
    tuner->setProperty ("centreTick", colourOf (0xffff8a3d));
    tuner->setProperty ("majorTickAlpha", (double) 0.9f);
    tuner->setProperty ("minorTickAlpha", (double) 0.4f);
    tuner->setProperty ("needleWarmsToOrangeByCents", 25);
    o->setProperty ("tuner", juce::var (tuner));
    return juce::var (o);
}
} // namespace vantrellamp::face
