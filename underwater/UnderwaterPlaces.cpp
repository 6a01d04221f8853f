/*
 * Turns the cabin's design rectangles into the layout handed to the console and into a flat list
 * of named boxes. cabinSlots hands out the numbers held in CabinSlots; underwaterPlaces starts
 * from a default face::Places and overwrites part of it, cutting meters, faders, tuner, doors and
 * lamps from those slots and writing the rest as plain numbers. underwaterBoxes calls both and
 * puts names to the results. Nothing is kept between calls, so they may come in any order.
 */
#include "underwater/UnderwaterPlaces.h"

namespace vantrellamp::underwater
{
namespace
{
using Box = juce::Rectangle<float>;

// A square of side size centred on a point.
Box squareAround (juce::Point<float> centre, float size)
{
    return Box (size, size).withCentre (centre);
}

// Height and centre stay as they are: the 16 wide slot at x 62 has its centre at 70, so widened to
// 40 it runs from 50 to 90.
Box widenedAboutCentre (Box slot, float width)
{
    return slot.withSizeKeepingCentre (width, slot.getHeight());
}
} // namespace

CabinSlots cabinSlots()
{
    // The empty braces leave each member at the initialiser written in CabinSlots, so a box is
    // moved there and not here.
    return {};
}

face::Places underwaterPlaces()
{
    const auto slots = cabinSlots();
    face::Places p;

    p.drive = { 416.5f, 801.3f, 97.0f, 97.0f };

    // The channel's tone knobs: up to three in a row right of the drive, spread when fewer.
    p.toneRow.area = { 653.5f, 805.8f, 261.0f, 80.0f };
    // Three 80 wide items at this pitch take 2 x 90 + 80 = 260, which just fits the 261 wide area.
    p.toneRow.pitch = 90.0f;
    p.toneRow.itemWidth = 80.0f;
    p.toneRow.minScale = 1.0f;
    p.toneRow.widen = true;
    p.toneSize = 66.0f;
    p.toneLabelY = 778.0f;
    p.labelHeight = 19.59375f;
    p.toneLabelOffset = 0.0f;

    // UNDO, REDO and the registers A to D behind the glass window.
    p.holes = { { { 1232.0f, 718.5f }, { 1322.0f, 718.5f }, { 1399.0f, 718.5f },
                  { 1463.0f, 718.5f }, { 1527.0f, 718.5f }, { 1591.0f, 718.5f } } };
    p.holeKeySize = 30.0f;
    for (size_t i = 0; i < p.holes.size(); ++i)
    {
        // UNDO and REDO come first in holes and get 74 wide boxes, the registers 48. With the
        // centres above, that leaves a gap of 16 between neighbours along the whole row.
        const bool wide = i < 2;
        const float halfWidth = wide ? 37.0f : 24.0f;
        p.holeBoxes[i] = { p.holes[i].x - halfWidth, p.holes[i].y - 15.0f, 2.0f * halfWidth, 30.0f };
    }

    // The cabin has its own columns and cabinet screen in place of the plate sliders and the
    // cabinet filter keys.
    p.slidersShown = false;
    p.keysShown = false;
    p.sliderNames[2] = slots.cabinetStrip;
    p.faderCapLength = 16.0f;
    p.faderCapSquash = 0.5f;

    p.inMeter = slots.inMeterSlot.reduced (2.0f, 4.0f);
    p.outMeter = slots.outMeterSlot.reduced (2.0f, 4.0f);
    p.inFader = widenedAboutCentre (slots.inFaderSlot, 40.0f);
    p.outFader = widenedAboutCentre (slots.outFaderSlot, 40.0f);
    p.lampDot = 8.0f;
    p.tuner = slots.tunerStrip.reduced (6.0f, 3.0f);

    // The meters' lamps sit 9 above their slots; the doors' lamps 13 inside the doors' left
    // edges, on their middle lines.
    p.lamps = { { squareAround ({ slots.inMeterSlot.getCentreX(), slots.inMeterSlot.getY() - 9.0f }, 14.0f),
                  squareAround ({ slots.outMeterSlot.getCentreX(), slots.outMeterSlot.getY() - 9.0f }, 14.0f),
                  squareAround ({ slots.gateDoorSlot.getX() + 13.0f, slots.gateDoorSlot.getCentreY() }, 14.0f),
                  squareAround ({ slots.limiterDoorSlot.getX() + 13.0f, slots.limiterDoorSlot.getCentreY() }, 14.0f) } };

    p.emblemFace = { { 790.0f, 645.0f }, { 882.0f, 645.0f }, { 897.0f, 662.0f }, { 897.0f, 735.0f },
                     { 880.0f, 752.0f }, { 792.0f, 752.0f }, { 775.0f, 735.0f }, { 775.0f, 662.0f } };
    // Shares its centre, (836, 698.5), with the outline above; move the two together.
    p.emblemMark = { 799.0f, 661.5f, 74.0f, 74.0f };
    // Version and load end at the right edges of the brand and model plates (746 and 1122). These
    // are plain numbers, so they do not follow a plate that moves.
    p.version = { 670.0f, 670.0f, 76.0f, 28.0f };
    p.load = { 1050.0f, 670.0f, 72.0f, 28.0f };
    p.memory = { 926.0f, 670.0f, 120.0f, 28.0f };
    p.preset = { 552.0f, 670.0f, 116.0f, 28.0f };
    p.gateDoor = Box (slots.gateDoorSlot.getX() + 4.0f, slots.gateDoorSlot.getY() + 1.0f, 84.0f, 24.0f);
    p.limiterDoor = Box (slots.limiterDoorSlot.getX() + 4.0f, slots.limiterDoorSlot.getY() + 1.0f, 84.0f, 24.0f);
    p.limiterWord = "LIMIT";
    // The same value as readingTextPx in UnderwaterFace.h, written out again; change both
    // together.
    p.readingPx = 21.2265625f;
    p.readingsFit = true;
    p.tunerStrip = true;
    return p;
}

std::vector<NamedBox> underwaterBoxes()
{
    const auto p = underwaterPlaces();
    const auto s = cabinSlots();
    // Paired by index with holeBoxes and lamps below, so both lists must keep the order used in
    // underwaterPlaces and be at least as long as those arrays.
    static const char* const holeNames[] = { "undo", "redo", "registerA", "registerB", "registerC", "registerD" };
    static const char* const lampNames[] = { "inLamp", "outLamp", "gateLamp", "limiterLamp" };

    std::vector<NamedBox> boxes {
        { "drive", p.drive },
        { "toneRow", p.toneRow.area },
        { "inMeter", p.inMeter },
        { "inFader", p.inFader },
        { "outMeter", p.outMeter },
        { "outFader", p.outFader },
        { "tuner", p.tuner },
        { "tunerStrip", s.tunerStrip },
        { "emblemMark", p.emblemMark },
        { "version", p.version },
        { "load", p.load },
        { "memory", p.memory },
        { "preset", p.preset },
        { "gateDoor", p.gateDoor },
        { "limiterDoor", p.limiterDoor },
        { "brandPlate", s.brandPlate },
        { "modelPlate", s.modelPlate },
        { "window", s.window },
        { "cabinetStrip", s.cabinetStrip },
        { "cabinetReadout", s.cabinetReadout },
        { "lever", s.lever },
        { "comp", widenedAboutCentre (s.compSlot, 40.0f) },
        { "squeeze", s.squeezeSlot.reduced (2.0f, 4.0f) },
        { "blend", widenedAboutCentre (s.blendSlot, 40.0f) },
        { "octave", s.octave },
        { "chorus", s.chorus },
        { "reverb", s.reverb },
        { "stringSwitch", s.stringSwitch },
        { "styleSwitch", s.styleSwitch },
        { "spareKnob", s.spareKnob },
    };
    for (size_t i = 0; i < p.holeBoxes.size(); ++i)
        boxes.push_back ({ holeNames[i], p.holeBoxes[i] });
    for (size_t i = 0; i < p.lamps.size(); ++i)
        boxes.push_back ({ lampNames[i], p.lamps[i] });
    return boxes;
}
} // namespace vantrellamp::underwater
