#include "tools/artgen/Art.h"
#include "tools/artgen/Surface.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/UnderwaterPlaces.h"

#include <cmath>

namespace vantrellamp::artgen
{
namespace
{
using Box = juce::Rectangle<float>;
using Pt = juce::Point<float>;

// The windscreen's opening in the cabin, in design units: a frame 18 wide along the sides and
// 20 along the top, and the panel's top edge, which rises into a hood over the emblem. The
// panel's plates stand at least 16 below the edge, the hood 20 above the emblem.
constexpr float frameSide = 18.0f;
constexpr float frameTop = 20.0f;
constexpr float deckTop = 652.0f;
constexpr float hoodTop = 622.0f;
constexpr float upperDeckBottom = 756.0f;

juce::Path glassOpening (const face::Places& places)
{
    // The hood spans the emblem with 23 to spare on each side and slopes down over 28 more.
    float left = 1e9f, right = -1e9f;
    for (const auto& p : places.emblemFace)
    {
        left = std::min (left, p.x);
        right = std::max (right, p.x);
    }
    const float hoodLeft = left - 23.0f, hoodRight = right + 23.0f;
    const float w = (float) designWidth;

    juce::Path glass;
    glass.startNewSubPath (frameSide, frameTop + 56.0f);
    glass.quadraticTo (frameSide, frameTop, frameSide + 56.0f, frameTop);
    glass.lineTo (w - frameSide - 56.0f, frameTop);
    glass.quadraticTo (w - frameSide, frameTop, w - frameSide, frameTop + 56.0f);
    glass.lineTo (w - frameSide, deckTop - 52.0f);
    glass.quadraticTo (w - frameSide, deckTop, w - frameSide - 52.0f, deckTop);
    glass.lineTo (hoodRight + 28.0f, deckTop);
    glass.cubicTo (hoodRight + 10.0f, deckTop, hoodRight + 14.0f, hoodTop, hoodRight - 4.0f, hoodTop);
    glass.lineTo (hoodLeft + 4.0f, hoodTop);
    glass.cubicTo (hoodLeft - 14.0f, hoodTop, hoodLeft - 10.0f, deckTop, hoodLeft - 28.0f, deckTop);
    glass.lineTo (frameSide + 52.0f, deckTop);
    glass.quadraticTo (frameSide, deckTop, frameSide, deckTop - 52.0f);
    glass.closeSubPath();
    return glass;
}

Box circleBox (Pt c, float r)
{
    return Box (2 * r, 2 * r).withCentre (c);
}

// The panel's body: the cabin's frame and the decks, as solid metal over the whole picture (the
// glass is cut out afterwards, so that everything else stays exactly opaque).
void drawBody (juce::Graphics& g)
{
    const float w = (float) designWidth, h = (float) designHeight;
    // Anodised graphite with a violet cast: lighter on the upper deck, which faces the light
    // coming through the glass, darker down to the floor.
    juce::ColourGradient metal (juce::Colour (0xff2b2939), 0, hoodTop, juce::Colour (0xff101017), 0, h, false);
    metal.addColour ((double) ((upperDeckBottom - hoodTop) / (h - hoodTop)) - 0.01, juce::Colour (0xff1f1d2a));
    metal.addColour ((double) ((upperDeckBottom - hoodTop) / (h - hoodTop)) + 0.01, juce::Colour (0xff1b1a25));
    g.setGradientFill (metal);
    g.fillRect (juce::Rectangle<float> (0, hoodTop, w, h - hoodTop));

    // The frame round the glass is a shade cooler and lit from the glass side.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff262433), 0, 0, juce::Colour (0xff191822), 0, hoodTop, false));
    g.fillRect (juce::Rectangle<float> (0, 0, w, hoodTop));
}

// Makes the glass transparent: each pixel keeps the part of it the glass does not cover, so the
// rim is anti-aliased and the panel away from it stays at alpha 255.
void cutGlass (juce::Image& image, const juce::Path& glass)
{
    juce::Image cover (juce::Image::SingleChannel, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (cover);
        g.setColour (juce::Colours::white);
        g.fillPath (glass, juce::AffineTransform::scale (artScale));
    }
    const juce::Image::BitmapData mask (cover, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const int covered = *mask.getPixelPointer (x, y);
            if (covered == 0)
                continue;
            auto* p = data.getPixelPointer (x, y);
            for (int c = 0; c < 4; ++c)
                p[c] = (juce::uint8) ((p[c] * (255 - covered) + 127) / 255);
        }
}

// The bright edge of the panel along the glass: a rubber seal, then the lit lip of the metal.
void drawGlassEdge (juce::Graphics& g, const juce::Path& glass)
{
    g.setColour (juce::Colour (0xff050507));
    g.strokePath (glass, juce::PathStrokeType (5.0f));
    g.setColour (juce::Colour (0x55d8ccff));
    g.strokePath (glass, juce::PathStrokeType (1.0f), juce::AffineTransform::scale (1.0f, 1.0f).translated (0, 0));
    // The lip facing the sea catches the light on its upper side.
    juce::Path lip;
    juce::PathStrokeType (7.0f).createStrokedPath (lip, glass);
    g.saveState();
    g.reduceClipRegion (lip);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x30a0f0ff), 0, hoodTop - 6, juce::Colour (0x00a0f0ff), 0, deckTop + 10, false));
    g.fillRect (Box (0, hoodTop - 8, (float) designWidth, deckTop - hoodTop + 24));
    g.restoreState();
}

// The seam between the upper deck and the control deck, and the screws that hold the decks.
void drawSeamsAndScrews (juce::Graphics& g)
{
    const float w = (float) designWidth;
    g.setColour (juce::Colour (0xcc050507));
    g.fillRect (Box (frameSide + 6, upperDeckBottom - 1.0f, w - 2 * frameSide - 12, 2.0f));
    g.setColour (juce::Colour (0x24e0d8ff));
    g.fillRect (Box (frameSide + 6, upperDeckBottom + 1.0f, w - 2 * frameSide - 12, 0.8f));
    // A violet inlay along the seam, fading out towards both ends.
    juce::ColourGradient inlay (juce::Colour (0x009778ff), frameSide + 40, 0, juce::Colour (0x009778ff), w - frameSide - 40, 0, false);
    inlay.addColour (0.2, juce::Colour (0x669778ff));
    inlay.addColour (0.8, juce::Colour (0x669778ff));
    g.setGradientFill (inlay);
    g.fillRect (Box (frameSide + 40, upperDeckBottom + 2.2f, w - 2 * frameSide - 80, 0.9f));
    // The floor lip along the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), 0, 926, juce::Colour (0xaa000000), 0, 941, false));
    g.fillRect (Box (0, 926, w, 15));

    const Pt screws[] = { { 26, 672 }, { w - 26, 672 }, { 26, 780 }, { w - 26, 780 }, { 26, 918 }, { w - 26, 918 },
                          { 120, 10 }, { w - 120, 10 }, { w * 0.5f, 10 } };
    int i = 0;
    for (const auto& s : screws)
        screw (g, s, 4.2f, 0.6f + 1.3f * (float) (i++));
}

// A raised plate that groups the controls of one section of the deck, with an engraved line
// round its face.
void drawSectionPlate (juce::Graphics& g, Box plate)
{
    juce::Path p;
    p.addRoundedRectangle (plate, 9.0f);
    raisedPlate (g, p, juce::Colour (0xff292738), juce::Colour (0xff181720));
    const auto line = plate.reduced (4.0f);
    g.setColour (juce::Colour (0x90000000));
    g.drawRoundedRectangle (line, 6.0f, 0.8f);
    g.setColour (juce::Colour (0x1ee6deff));
    g.drawRoundedRectangle (line.translated (0, 0.8f), 6.0f, 0.6f);
}

// The smallest box holding all the given boxes, grown by a margin on every side.
Box around (std::initializer_list<Box> boxes, float margin)
{
    Box all = *boxes.begin();
    for (const auto& b : boxes)
        all = all.getUnion (b);
    return all.expanded (margin);
}

// Light from the glass falling on the decks: brighter in the middle under the hood, falling off
// towards the sides and the floor.
void drawDeckLight (juce::Graphics& g)
{
    const float w = (float) designWidth;
    juce::ColourGradient glow (juce::Colour (0x1a9fe8ff), w * 0.5f, deckTop, juce::Colour (0x009fe8ff), w * 0.5f, deckTop + 420.0f, true);
    g.setGradientFill (glow);
    g.fillRect (Box (0, hoodTop, w, (float) designHeight - hoodTop));
    for (const bool left : { true, false })
    {
        const float x = left ? 0.0f : w;
        juce::ColourGradient shade (juce::Colour (0x50000000), x, (float) designHeight, juce::Colour (0x00000000), x + (left ? 260.0f : -260.0f),
                                    (float) designHeight - 120.0f, false);
        g.setGradientFill (shade);
        g.fillRect (Box (left ? 0.0f : w - 300.0f, hoodTop, 300.0f, (float) designHeight - hoodTop));
    }
}

void drawLamp (juce::Graphics& g, Box lamp)
{
    const auto c = lamp.getCentre();
    const float r = lamp.getWidth() * 0.5f + 2.0f;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (circleBox (c.translated (0, 0.8f), r + 1));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a566e), c.x, c.y - r, juce::Colour (0xff121118), c.x, c.y + r, false));
    g.fillEllipse (circleBox (c, r));
    g.setColour (juce::Colour (0xff060609));
    g.fillEllipse (circleBox (c, r - 2.2f));
}

// A vertical slot for a fader cap or a meter: a deep rounded channel.
void drawSlot (juce::Graphics& g, Box slot)
{
    recess (g, slot, slot.getWidth() * 0.5f, 1.2f);
}

// A column fader's bay: a sunken plate the column stands in, its ticks drawn by the column.
void drawColumnBay (juce::Graphics& g, Box column)
{
    recess (g, column.expanded (3.0f, 4.0f), 6.0f, 0.8f);
}

// The lever's track: a slot down the lever's x between its end stops, with a notch at each stop.
void drawLeverTrack (juce::Graphics& g, Box lever, float slotX, const std::array<float, 4>& stops)
{
    recess (g, lever.reduced (1.0f), 9.0f, 0.5f);
    const float top = stops.front() - 16.0f, bottom = stops.back() + 16.0f;
    recess (g, Box (slotX - 6.0f, top, 12.0f, bottom - top), 6.0f, 1.4f);
    for (const float y : stops)
    {
        g.setColour (juce::Colour (0xcc020203));
        g.fillRoundedRectangle (Box (slotX - 27.0f, y - 1.2f, 10.0f, 2.4f), 1.2f);
        g.fillRoundedRectangle (Box (slotX + 17.0f, y - 1.2f, 10.0f, 2.4f), 1.2f);
        g.setColour (juce::Colour (0x40e6deff));
        g.fillRect (Box (slotX - 27.0f, y + 1.2f, 10.0f, 0.6f));
        g.fillRect (Box (slotX + 17.0f, y + 1.2f, 10.0f, 0.6f));
    }
}

// A slide switch's track: a pill the switch's knob runs in (the switch cuts it out of this
// picture as its own background).
void drawSwitchTrack (juce::Graphics& g, Box track)
{
    const float r = track.getHeight() * 0.5f;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (track.expanded (3.0f).translated (0, 1.0f), r + 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4d4a63), track.getX(), track.getY() - 3,
                                             juce::Colour (0xff121118), track.getX(), track.getBottom() + 3, false));
    g.fillRoundedRectangle (track.expanded (2.6f), r + 2.6f);
    recess (g, track, r, 1.3f);
}

// A dark glass screen (the tuner's strip, the cabinet's strip): sunk into the panel, with the
// reflection of the window across its upper half.
void drawScreen (juce::Graphics& g, Box screen, float corner)
{
    recess (g, screen.expanded (2.0f), corner + 2.0f, 1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0c0d14), screen.getX(), screen.getY(),
                                             juce::Colour (0xff06060a), screen.getX(), screen.getBottom(), false));
    g.fillRoundedRectangle (screen, corner);
    juce::Path sheen;
    sheen.startNewSubPath (screen.getX() + corner, screen.getY() + 1);
    sheen.lineTo (screen.getX() + screen.getWidth() * 0.62f, screen.getY() + 1);
    sheen.lineTo (screen.getX() + screen.getWidth() * 0.48f, screen.getCentreY());
    sheen.lineTo (screen.getX() + corner, screen.getCentreY());
    sheen.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x1cb8d8ff), screen.getX(), screen.getY(),
                                             juce::Colour (0x00b8d8ff), screen.getX(), screen.getCentreY(), false));
    g.fillPath (sheen);
    g.setColour (juce::Colour (0x2a9f8cff));
    g.drawRoundedRectangle (screen.reduced (0.5f), corner, 0.7f);
}

void drawBadgePlate (juce::Graphics& g, Box plate)
{
    juce::Path p;
    p.addRoundedRectangle (plate, 5.0f);
    raisedPlate (g, p, juce::Colour (0xff2e2c3e), juce::Colour (0xff1a1924));
    // Brushed across, as a plate cut from sheet.
    for (int i = 0; i < 6; ++i)
    {
        g.setColour (juce::Colour ((i & 1) != 0 ? 0x08ffffffu : 0x0a000000u));
        g.fillRect (plate.reduced (4, 0).withY (plate.getY() + 4 + 4.0f * (float) i).withHeight (1.2f));
    }
}

void drawEmblemPlate (juce::Graphics& g, const std::vector<Pt>& outline)
{
    juce::Path face;
    face.startNewSubPath (outline.front());
    for (size_t i = 1; i < outline.size(); ++i)
        face.lineTo (outline[i]);
    face.closeSubPath();
    raisedPlate (g, face, juce::Colour (0xff363447), juce::Colour (0xff1b1a25));

    // The chamfer: a second outline 5 inside, whose face is sunk a little.
    const auto b = face.getBounds();
    const float sx = (b.getWidth() - 10.0f) / b.getWidth(), sy = (b.getHeight() - 10.0f) / b.getHeight();
    juce::Path inner (face);
    inner.applyTransform (juce::AffineTransform::translation (-b.getCentre()).scaled (sx, sy).translated (b.getCentre()));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1f1e2a), b.getCentreX(), b.getY(),
                                             juce::Colour (0xff2a2838), b.getCentreX(), b.getBottom(), false));
    g.fillPath (inner);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x90000000), b.getCentreX(), b.getY(),
                                             juce::Colour (0x50e6deff), b.getCentreX(), b.getBottom(), false));
    g.strokePath (inner, juce::PathStrokeType (0.9f));
}

// The knobs' scale: eleven ticks over the 270 degrees the pointer sweeps.
void drawKnobScale (juce::Graphics& g, Pt c, float inner, float outer)
{
    for (int i = 0; i <= 10; ++i)
    {
        const float a = juce::degreesToRadians (-135.0f + 27.0f * (float) i);
        const Pt dir (std::sin (a), -std::cos (a));
        juce::Line<float> tick (c + dir * inner, c + dir * outer);
        g.setColour (juce::Colour (i == 0 || i == 10 || i == 5 ? 0x99b9a6ffu : 0x55b9a6ffu));
        g.drawLine (tick, i % 5 == 0 ? 1.4f : 0.9f);
    }
}
} // namespace

juce::Image drawDashboard()
{
    const auto places = underwater::underwaterPlaces();
    const auto slots = underwater::cabinSlots();
    juce::Image image (juce::Image::ARGB, (int) (designWidth * artScale), (int) (designHeight * artScale), true,
                       juce::SoftwareImageType());
    const auto glass = glassOpening (places);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (artScale));
        drawBody (g);
    }
    brush (image, image.getBounds(), 0.09f, 11u);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (artScale));
        drawGlassEdge (g, glass);
    }
    cutGlass (image, glass);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (artScale));
    // Nothing after the cut may tint the glass: everything else is drawn on the panel alone.
    {
        juce::Path panel;
        panel.addRectangle (0, 0, (float) designWidth, (float) designHeight);
        panel.addPath (glass);
        panel.setUsingNonZeroWinding (false);
        g.reduceClipRegion (panel);
    }
    drawDeckLight (g);
    drawSeamsAndScrews (g);

    // The control deck's sections, each on a plate of its own: the input trim with its meter and
    // the gate's door, the lever with the compressor, the blend with the tone knobs, the effects,
    // the cabinet with its two switches, the output trim with its meter and the limiter's door.
    const float deckFloor = 926.0f;
    const auto section = [&] (std::initializer_list<Box> boxes, float top) {
        auto b = around (boxes, 8.0f);
        drawSectionPlate (g, b.withTop (top).withBottom (deckFloor));
    };
    section ({ slots.inFaderSlot.withSizeKeepingCentre (40, slots.inFaderSlot.getHeight()), slots.inMeterSlot, slots.gateDoorSlot, places.lamps[0] }, upperDeckBottom + 3.0f);
    section ({ slots.outFaderSlot.withSizeKeepingCentre (40, slots.outFaderSlot.getHeight()), slots.outMeterSlot, slots.limiterDoorSlot, places.lamps[1] }, upperDeckBottom + 3.0f);
    section ({ slots.lever, slots.compSlot, slots.squeezeSlot }, slots.lever.getY() - 7.0f);
    section ({ slots.blendSlot.withSizeKeepingCentre (40, slots.blendSlot.getHeight()), places.toneRow.area.expanded (0, 0) }, slots.lever.getY() - 7.0f);
    section ({ slots.octave, slots.chorus, slots.reverb }, slots.lever.getY() - 7.0f);
    section ({ slots.cabinetReadout, slots.cabinetStrip, slots.stringSwitch.withSizeKeepingCentre (slots.stringSwitch.getWidth() + 108, 34),
               slots.styleSwitch.withSizeKeepingCentre (slots.styleSwitch.getWidth() + 108, 34) },
             slots.cabinetReadout.getY() - 6.0f);

    // The upper deck: the tuner's screen, the readouts' slots, the badge plates, the emblem and
    // the window of the hole keys.
    drawScreen (g, slots.tunerStrip, 6.0f);
    for (const auto& r : { places.version, places.load, places.memory, places.preset })
        recess (g, r.reduced (0, 2), 5.0f, 0.6f);
    drawBadgePlate (g, slots.brandPlate);
    drawBadgePlate (g, slots.modelPlate);
    drawEmblemPlate (g, places.emblemFace);
    drawScreen (g, slots.window, 10.0f);
    for (const auto& key : places.holeBoxes)
        recess (g, key.expanded (1.0f), 7.0f, 0.9f);

    // The control deck: trims and meters at both ends, the lever, the compressor's columns, the
    // drive and tone knobs, the blend, the effects' columns, the cabinet and the two switches,
    // the doors and the lamps.
    for (const auto& slot : { slots.inFaderSlot, slots.outFaderSlot, slots.inMeterSlot, slots.outMeterSlot })
        drawSlot (g, slot);
    for (const auto& slot : { slots.compSlot, slots.squeezeSlot, slots.blendSlot })
        drawSlot (g, slot);
    for (const auto& column : { slots.octave, slots.chorus, slots.reverb })
        drawColumnBay (g, column);
    drawLeverTrack (g, slots.lever, slots.leverSlotX, underwater::leverStops);

    knobSocket (g, slots.driveRingCentre, slots.driveRingRadius - 2.0f, 7.0f);
    drawKnobScale (g, slots.driveRingCentre, slots.driveRingRadius + 6.5f, slots.driveRingRadius + 10.5f);
    const int tones = (int) std::lround (places.toneRow.area.getWidth() / places.toneRow.pitch);
    for (int i = 0; i < tones; ++i)
    {
        const auto c = slots.toneRingCentre.translated (places.toneRow.pitch * (float) i, 0);
        knobSocket (g, c, slots.toneRingRadius - 1.5f, 5.0f);
        drawKnobScale (g, c, slots.toneRingRadius + 4.5f, slots.toneRingRadius + 7.5f);
    }

    drawScreen (g, slots.cabinetStrip, 8.0f);
    recess (g, slots.cabinetReadout.reduced (20, 1), 4.0f, 0.4f);
    drawSwitchTrack (g, slots.stringSwitch);
    drawSwitchTrack (g, slots.styleSwitch);
    recess (g, slots.gateDoorSlot, 6.0f, 1.0f);
    recess (g, slots.limiterDoorSlot, 6.0f, 1.0f);
    for (const auto& lamp : places.lamps)
        drawLamp (g, lamp);
    return image;
}

juce::Image drawSea()
{
    const int w = designWidth, h = designHeight;
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        const float v = (float) y / (float) (h - 1);
        for (int x = 0; x < w; ++x)
        {
            const float u = (float) x / (float) (w - 1);
            // Depth: bright green-blue under the surface, deep blue down by the floor.
            float r = 0.05f + 0.12f * (1 - v), gr = 0.30f + 0.32f * (1 - v), b = 0.38f + 0.2f * (1 - v);
            // The caustic net: crossing ridges of a few waves, sharpened.
            const float px = u * 11.0f, py = v * 6.2f;
            const float wave = std::sin (px * 1.7f + std::sin (py * 2.3f) * 1.2f) + std::sin (py * 2.9f - px * 0.8f + std::sin (px * 1.1f))
                               + std::sin ((px + py) * 1.3f + 0.7f);
            const float ridge = std::pow (1.0f - std::min (1.0f, std::fabs (wave) * 0.6f), 4.0f);
            const float light = 0.22f * ridge * (1.0f - 0.6f * v);
            // Rays from the surface, slanting as the scene's light does.
            const float ray = std::pow (0.5f + 0.5f * std::sin ((u - 0.35f * v) * 23.0f + std::sin (u * 5.0f) * 1.5f), 6.0f)
                              * 0.12f * (1.0f - v);
            r += light * 0.6f + ray * 0.5f;
            gr += light + ray;
            b += light * 0.8f + ray * 0.8f;
            const float grain = (hash01 ((std::uint32_t) x, (std::uint32_t) y, 5u) - 0.5f) * 0.012f;
            auto* p = data.getPixelPointer (x, y);
            p[0] = (juce::uint8) std::clamp ((int) std::lround ((b + grain) * 255.0f), 0, 255);
            p[1] = (juce::uint8) std::clamp ((int) std::lround ((gr + grain) * 255.0f), 0, 255);
            p[2] = (juce::uint8) std::clamp ((int) std::lround ((r + grain) * 255.0f), 0, 255);
            p[3] = 255;
        }
    }
    return image;
}
} // namespace vantrellamp::artgen
