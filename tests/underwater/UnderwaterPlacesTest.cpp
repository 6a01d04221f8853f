/*
 * Holds the underwater panel's layout to numbers written out by hand. One test gathers the boxes
 * from underwaterBoxes() by name and compares them with a fixed table, so a missing, extra or
 * repeated name fails as well as a moved box. The other checks values the face sets in
 * underwaterPlaces(), then compares a few it leaves alone with a default-constructed Places. Both
 * compare rectangles through expectBox, which allows for float rounding.
 */
#include "underwater/UnderwaterPlaces.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using vantrellamp::underwater::underwaterBoxes;
using vantrellamp::underwater::underwaterPlaces;
using Box = juce::Rectangle<float>;

namespace
{
// The panel's boxes as the art is drawn around them, written out by hand: every derived box
// (meters from their slots, faders widened, lamps over the meters and inside the doors, the
// doors moved into their slots) is given as its final numbers.
const std::map<std::string, Box>& expectedBoxes()
{
    // Several rows depend on one another, so moving one part can mean changing others. inLamp is
    // centred over inMeter (107 + 7 = 109 + 5 = 114), tunerStrip is tuner grown by 6 at each side
    // and 3 above and below (50 - 6 = 44, 434 + 12 = 446), and squeeze begins at comp's right edge
    // (311 + 40 = 351).
    static const std::map<std::string, Box> boxes {
        { "drive", { 416.5f, 801.3f, 97.0f, 97.0f } },
        { "toneRow", { 653.5f, 805.8f, 261.0f, 80.0f } },
        { "inMeter", { 109.0f, 783.5f, 10.0f, 80.0f } },
        { "inFader", { 50.0f, 779.5f, 40.0f, 88.0f } },
        { "outMeter", { 1553.0f, 783.5f, 10.0f, 80.0f } },
        { "outFader", { 1582.0f, 779.5f, 40.0f, 88.0f } },
        { "tuner", { 50.0f, 701.5f, 434.0f, 32.0f } },
        { "tunerStrip", { 44.0f, 698.5f, 446.0f, 38.0f } },
        { "inLamp", { 107.0f, 763.5f, 14.0f, 14.0f } },
        { "outLamp", { 1551.0f, 763.5f, 14.0f, 14.0f } },
        { "gateLamp", { 52.0f, 900.0f, 14.0f, 14.0f } },
        { "limiterLamp", { 1540.0f, 900.0f, 14.0f, 14.0f } },
        { "emblemMark", { 799.0f, 661.5f, 74.0f, 74.0f } },
        { "version", { 670.0f, 670.0f, 76.0f, 28.0f } },
        { "load", { 1050.0f, 670.0f, 72.0f, 28.0f } },
        { "memory", { 926.0f, 670.0f, 120.0f, 28.0f } },
        { "preset", { 552.0f, 670.0f, 116.0f, 28.0f } },
        { "gateDoor", { 50.0f, 895.0f, 84.0f, 24.0f } },
        { "limiterDoor", { 1538.0f, 895.0f, 84.0f, 24.0f } },
        { "undo", { 1195.0f, 703.5f, 74.0f, 30.0f } },
        { "redo", { 1285.0f, 703.5f, 74.0f, 30.0f } },
        { "registerA", { 1375.0f, 703.5f, 48.0f, 30.0f } },
        { "registerB", { 1439.0f, 703.5f, 48.0f, 30.0f } },
        { "registerC", { 1503.0f, 703.5f, 48.0f, 30.0f } },
        { "registerD", { 1567.0f, 703.5f, 48.0f, 30.0f } },
        { "brandPlate", { 550.0f, 700.5f, 196.0f, 30.0f } },
        { "modelPlate", { 926.0f, 700.5f, 196.0f, 30.0f } },
        { "window", { 1182.0f, 692.0f, 459.0f, 52.0f } },
        { "cabinetStrip", { 1232.0f, 791.5f, 244.0f, 38.0f } },
        { "cabinetReadout", { 1232.0f, 768.0f, 244.0f, 20.0f } },
        { "lever", { 188.0f, 797.0f, 104.0f, 122.0f } },
        { "comp", { 311.0f, 810.55f, 40.0f, 78.5f } },
        { "squeeze", { 351.0f, 814.55f, 10.0f, 70.5f } },
        { "blend", { 544.0f, 810.55f, 40.0f, 78.5f } },
        { "octave", { 971.0f, 811.0f, 44.0f, 78.0f } },
        { "chorus", { 1046.0f, 811.0f, 44.0f, 78.0f } },
        { "reverb", { 1121.0f, 811.0f, 44.0f, 78.0f } },
        { "stringSwitch", { 1328.0f, 843.2f, 52.0f, 28.0f } },
        { "styleSwitch", { 1328.0f, 884.9f, 52.0f, 28.0f } },
        { "spareKnob", { 751.0f, 813.0f, 66.0f, 66.0f } },
    };
    return boxes;
}

// The tolerance is there because derived positions are float sums: near 1600 neighbouring floats
// lie about 0.00012 apart, so an exact comparison could fail on rounding alone.
void expectBox (const Box& actual, const Box& expected, const std::string& name)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-3f) << name;
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-3f) << name;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-3f) << name;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-3f) << name;
}
} // namespace

TEST (UnderwaterPlaces, EveryBoxOfThePanelIsWhereTheArtExpectsIt)
{
    const auto boxes = underwaterBoxes();
    std::map<std::string, Box> byName;
    // emplace keeps the first entry and returns false in second for a repeated name, so a
    // duplicate is reported instead of being lost in the map.
    for (const auto& b : boxes)
        EXPECT_TRUE (byName.emplace (b.name, b.box).second) << "two boxes named " << b.name;

    // The loop below visits only the expected names, so without this count an extra box would go
    // unnoticed.
    EXPECT_EQ (byName.size(), expectedBoxes().size());
    for (const auto& [name, box] : expectedBoxes())
    {
        const auto found = byName.find (name);
        if (found == byName.end())
            ADD_FAILURE() << "no box " << name;
        else
            expectBox (found->second, box, name);
    }
}

TEST (UnderwaterPlaces, TheConsoleGetsTheFaceValuesOverItsDefaults)
{
    const auto p = underwaterPlaces();
    // Comparing with a fresh Places rather than literal numbers lets the console's defaults change
    // without breaking this test.
    const vantrellamp::face::Places defaults;

    EXPECT_FLOAT_EQ (p.toneRow.pitch, 90.0f);
    EXPECT_FLOAT_EQ (p.toneRow.itemWidth, 80.0f);
    EXPECT_FLOAT_EQ (p.toneRow.minScale, 1.0f);
    EXPECT_TRUE (p.toneRow.widen);
    EXPECT_FLOAT_EQ (p.toneSize, 66.0f);
    EXPECT_FLOAT_EQ (p.toneLabelY, 778.0f);
    EXPECT_FLOAT_EQ (p.labelHeight, 19.59375f);
    EXPECT_FLOAT_EQ (p.toneLabelOffset, 0.0f);
    EXPECT_FLOAT_EQ (p.holeKeySize, 30.0f);
    // The first and last holes are the centres of the undo and registerD boxes: 1195 + 74 / 2 =
    // 1232 and 1567 + 48 / 2 = 1591, both at 703.5 + 30 / 2 = 718.5.
    EXPECT_EQ (p.holes[0], (juce::Point<float> { 1232.0f, 718.5f }));
    EXPECT_EQ (p.holes[5], (juce::Point<float> { 1591.0f, 718.5f }));
    EXPECT_FALSE (p.slidersShown);
    EXPECT_FALSE (p.keysShown);
    // The same rectangle as cabinetStrip in the table above, so the two have to change together.
    expectBox (p.sliderNames[2], { 1232.0f, 791.5f, 244.0f, 38.0f }, "cabinet legend");
    EXPECT_FLOAT_EQ (p.faderCapLength, 16.0f);
    EXPECT_FLOAT_EQ (p.faderCapSquash, 0.5f);
    EXPECT_FLOAT_EQ (p.lampDot, 8.0f);
    // ASSERT ends the test on a wrong size, because front() and back() must not be called on an
    // empty list.
    ASSERT_EQ (p.emblemFace.size(), 8u);
    EXPECT_EQ (p.emblemFace.front(), (juce::Point<float> { 790.0f, 645.0f }));
    EXPECT_EQ (p.emblemFace.back(), (juce::Point<float> { 775.0f, 662.0f }));
    EXPECT_STREQ (p.limiterWord, "LIMIT");
    EXPECT_FLOAT_EQ (p.readingPx, 21.2265625f);
    EXPECT_TRUE (p.readingsFit);
    EXPECT_TRUE (p.tunerStrip);
    EXPECT_FLOAT_EQ (p.tunerDial.reach, 0.0f);

    // What the face does not set stays the console's.
    EXPECT_EQ (p.keyRow, defaults.keyRow);
    EXPECT_FLOAT_EQ (p.keySize, defaults.keySize);
    EXPECT_FLOAT_EQ (p.gateDoorAngle, defaults.gateDoorAngle);
    EXPECT_EQ (p.meterDots.count, defaults.meterDots.count);
}
