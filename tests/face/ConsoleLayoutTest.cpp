/*
 * Checks where a console puts its widgets and how it scales them. The layout tests build a rig
 * from the test Places table and compare integer bounds, visibility, labels and transforms with
 * values worked out by hand. Two of them switch a group of controls off in the table, then move a
 * parameter to prove that nothing follows. The scaling tests resize the editor and look at the
 * content's origin, its transform and the painted pixels. Widget bounds are in the 1672 x 941
 * design space, origins and borders in editor pixels.
 */
#include "tests/face/ConsoleFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrellamp::face;
using qdtest::ConsoleRig;
using qdtest::testPlaces;

juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, w, h };
}

// Position and size are rounded separately, not edge by edge. The drive box starts at 700.4 and is
// 150.4 wide: rounded alone these give 700 and 150, while rounding its right edge, 850.8, to 851
// would give a width of 151.
TEST (ConsoleLayout, EveryWidgetSitsAtItsPlaceWithEachNumberRounded)
{
    ConsoleRig rig;
    auto& c = *rig.console;

    struct Case
    {
        const char* what;
        juce::Component* widget;
        juce::Rectangle<int> expected;
    };
    // Keys and hole keys are placed by their centre, and half the unrounded size comes off before
    // rounding: HPF starts at 120.4 - 20.2 = 100.2 and 600.6 - 17 = 583.6, hence 100 and 584.
    const Case cases[] = {
        { "drive", &c.driveKnob, box (700, 301, 150, 150) },
        { "HPF", c.keys[0].get(), box (100, 584, 40, 34) },   // 40.4 x 34 centred on (120.4, 600.6)
        { "LPF", c.keys[1].get(), box (160, 583, 40, 34) },   // centred on (180.6, 600.4)
        { "UNDO", c.undoKey.get(), box (980, 780, 40, 40) },  // square of holeKeySize on the point
        { "REDO", c.redoKey.get(), box (1040, 781, 41, 39) }, // its own hole box
        { "A", c.registerKeys[0].get(), box (1100, 781, 40, 40) }, // 30 x 0 box: the square
        { "B", c.registerKeys[1].get(), box (1160, 780, 40, 40) },
        { "reverb mix", c.plateSliders[0].get(), box (300, 701, 200, 31) },
        { "delay mix", c.plateSliders[1].get(), box (521, 700, 201, 30) },
        { "cabinet", c.plateSliders[2].get(), box (740, 701, 200, 30) },
        { "reverb legend", &c.reverbLegend, box (300, 741, 200, 25) },
        { "cabinet legend", &c.cabinetLegend, box (741, 740, 200, 24) },
        { "in meter", &c.inMeter, box (230, 201, 20, 301) },
        { "in fader", &c.inFader, box (261, 200, 50, 300) },
        { "out meter", &c.outMeter, box (1560, 201, 20, 301) },
        { "out fader", &c.outFader, box (1501, 200, 50, 300) },
        { "tuner", &c.tunerFace, box (600, 41, 460, 121) },
        { "lamp 1", c.lamps[0].get(), box (200, 101, 20, 21) },
        { "lamp 2", c.lamps[1].get(), box (241, 100, 20, 20) },
        { "lamp 3", c.lamps[2].get(), box (280, 101, 21, 20) },
        { "lamp 4", c.lamps[3].get(), box (321, 100, 20, 21) },
        { "version", &c.versionLegend, box (1500, 901, 80, 25) },
        { "load", &c.loadLegend, box (40, 901, 120, 24) },
        { "memory", &c.memoryLegend, box (171, 900, 121, 24) },
        { "preset", &c.presetLegend, box (300, 901, 200, 24) },
        { "gate door", &c.gateLegend, box (400, 501, 80, 30) },
        { "limiter door", &c.limiterLegend, box (1201, 500, 90, 31) },
        // the outline's bounds (1400.2, 850.7) to (1470, 905.5), grown by 6, each number rounded
        { "emblem", &c.emblem, box (1394, 845, 82, 67) },
    };
    for (const auto& k : cases)
    {
        // getBounds ignores a component's transform, so the gate door can be compared with its
        // upright box although it is also rotated, and the editor's scale does not enter either.
        EXPECT_EQ (k.widget->getBounds(), k.expected) << k.what;
        EXPECT_EQ (k.widget->getParentComponent(), &c.content) << k.what;
    }
    // The picture and the content keep the design size although the editor itself opens at 1024 x
    // 576; the content's transform makes up the difference.
    EXPECT_EQ (c.picture->getBounds(), box (0, 0, 1672, 941));
    EXPECT_EQ (c.content.getBounds(), box (0, 0, 1672, 941));
}

TEST (ConsoleLayout, ShownAndHiddenWidgets)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    for (auto* shown : std::initializer_list<juce::Component*> { &c.driveKnob, c.keys[0].get(), c.keys[1].get(),
                                                                  c.undoKey.get(), c.registerKeys[3].get(), c.plateSliders[2].get(),
                                                                  &c.reverbLegend, &c.cabinetLegend, &c.delayLegend, &c.inFader,
                                                                  &c.outMeter, &c.tunerFace, c.lamps[2].get(), &c.emblem,
                                                                  &c.versionLegend, &c.loadLegend, &c.presetLegend, &c.gateLegend,
                                                                  &c.limiterLegend })
        EXPECT_TRUE (shown->isVisible()) << shown->getName();
    // the memory reading waits for the readout tick; the tag for something to say
    EXPECT_FALSE (c.memoryLegend.isVisible());
    EXPECT_FALSE (c.nameTag.isVisible());
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ (c.keys[(size_t) i]->getParentComponent(), &c.content);
    EXPECT_EQ (c.keys[0]->label, "HPF");
    EXPECT_EQ (c.keys[1]->label, "LPF");
    EXPECT_EQ (c.keyNames[0], "HPF");
    EXPECT_EQ (c.keyNames[1], "LPF");
    // the tag is the topmost child of the content, above every widget
    EXPECT_EQ (c.content.getChildComponent (c.content.getNumChildComponents() - 1), &c.nameTag);
    // momentary history and register keys
    EXPECT_FALSE (c.undoKey->toggles);
    EXPECT_FALSE (c.registerKeys[0]->toggles);
    EXPECT_EQ (c.undoKey->label, "UNDO");
    EXPECT_EQ (c.registerKeys[2]->label, "C");
}

TEST (ConsoleLayout, ADoorAngleRotatesItsLegendAboutTheBoxCentreAndNoAngleLeavesItAlone)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    EXPECT_TRUE (c.limiterLegend.getTransform().isIdentity());
    const auto places = testPlaces();
    // The angle is in radians and the pivot is the centre of the unrounded box: 400.4 + 80.4 / 2 =
    // 440.6 and 500.6 + 30.4 / 2 = 515.8. A pivot taken from the rounded bounds, (440, 516), would
    // shift mat02 and mat12 and fail the comparison.
    const auto expected = juce::AffineTransform::rotation (places.gateDoorAngle, places.gateDoor.getCentreX(),
                                                           places.gateDoor.getCentreY());
    const auto t = c.gateLegend.getTransform();
    EXPECT_FLOAT_EQ (t.mat00, expected.mat00);
    EXPECT_FLOAT_EQ (t.mat01, expected.mat01);
    EXPECT_FLOAT_EQ (t.mat02, expected.mat02);
    EXPECT_FLOAT_EQ (t.mat12, expected.mat12);
    // the door's centre stays put
    juce::Point<float> centre = places.gateDoor.getCentre();
    EXPECT_NEAR (centre.transformedBy (t).x, centre.x, 1.0e-3f);
    EXPECT_NEAR (centre.transformedBy (t).y, centre.y, 1.0e-3f);
}

TEST (ConsoleLayout, WithoutSlidersTheyAndTheirLegendsStayHiddenAndTheMixesUnbound)
{
    auto places = testPlaces();
    places.slidersShown = false;
    ConsoleRig rig (places);
    auto& c = *rig.console;
    for (auto& slider : c.plateSliders)
        EXPECT_FALSE (slider->isVisible());
    for (auto* legend : { &c.reverbLegend, &c.cabinetLegend, &c.delayLegend, &c.divisionLegend, &c.bpmLegend })
        EXPECT_FALSE (legend->isVisible());
    for (size_t i = 0; i < 2; ++i)
    {
        auto& slider = *c.plateSliders[i];
        EXPECT_FALSE ((bool) slider.onChange);
        EXPECT_FALSE ((bool) slider.onDragStart);
        const float before = slider.value;
        auto& mix = rig.parameter (i == 0 ? "reverb_mix" : "delay_mix");
        // The mix jumps across the middle by at least 0.4, for example from 0.3 to 0.9 or from 0.6
        // to 0.1, so a slider that still listened would show it.
        mix.setValueNotifyingHost (mix.getValue() > 0.5f ? 0.1f : 0.9f);
        EXPECT_EQ (slider.value, before);
    }
}

TEST (ConsoleLayout, WithSlidersTheMixesAreBoundBothWays)
{
    ConsoleRig rig;
    auto& slider = *rig.console->plateSliders[0];
    auto& mix = rig.parameter ("reverb_mix");
    // No message loop runs between this call and the check, so the slider has to be updated before
    // setValueNotifyingHost returns.
    mix.setValueNotifyingHost (0.25f);
    EXPECT_NEAR (slider.value, 0.25f, 1.0e-6f);
    ASSERT_TRUE ((bool) slider.onChange);
    slider.onDragStart();
    slider.onChange (0.75f);
    slider.onDragEnd();
    EXPECT_NEAR (mix.getValue(), 0.75f, 1.0e-6f);
}

TEST (ConsoleLayout, WithoutFilterKeysKeysZeroAndOneStayHiddenAndUnbound)
{
    auto places = testPlaces();
    places.keysShown = false;
    ConsoleRig rig (places);
    auto& c = *rig.console;
    EXPECT_FALSE (c.keys[0]->isVisible());
    EXPECT_FALSE (c.keys[1]->isVisible());
    EXPECT_FALSE ((bool) c.keys[0]->onToggle);
    EXPECT_TRUE (c.keyNames[0].isEmpty());
    auto& hpf = rig.parameter ("cab_hpf_on");
    const bool before = c.keys[0]->on;
    // The parameter is set to the opposite of what the key shows, so a key that was still bound
    // would have to flip.
    hpf.setValueNotifyingHost (before ? 0.0f : 1.0f);
    EXPECT_EQ (c.keys[0]->on, before);
}

//==============================================================================
// Scaling: the editor painted alone over a white image, so that what paint leaves untouched
// stays white.
juce::Image paintedEditor (Console& c, int w, int h)
{
    // A change of size lays the editor out at once, so origin and scale already belong to this
    // size when paint is called.
    c.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    // Calling paint directly leaves the child components out; the flat picture would otherwise
    // cover the white that the tests look for.
    c.paint (g);
    return image;
}

bool isBlack (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y) == juce::Colour (0xff000000);
}

bool isWhite (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y) == juce::Colours::white;
}

TEST (ConsoleScaling, TheDesignSizeAndOneUnitTallerPaintNoBorder)
{
    ConsoleRig rig;
    for (int h : { 941, 942 })
    {
        const auto image = paintedEditor (*rig.console, 1672, h);
        EXPECT_EQ (rig.console->contentOrigin(), juce::Point<int> (0, 0)) << h;
        for (auto [x, y] : { std::pair { 0, 0 }, { 1671, 0 }, { 0, h - 1 }, { 1671, h - 1 }, { 836, 470 } })
            EXPECT_TRUE (isWhite (image, x, y)) << h << " at " << x << ", " << y;
    }
}

TEST (ConsoleScaling, AWideEditorIsCentredWithBlackSidesOnePixelShortOfTheContent)
{
    ConsoleRig rig;
    const auto image = paintedEditor (*rig.console, 2000, 941);
    // The height limits the scale to 1, so the content is 1672 wide and starts at (2000 - 1672) /
    // 2 = 164, covering columns 164 to 1835. The pixel checks below rest on these numbers, hence
    // the ASSERT.
    ASSERT_EQ (rig.console->contentOrigin(), juce::Point<int> (164, 0));
    EXPECT_TRUE (isBlack (image, 0, 470));
    EXPECT_TRUE (isBlack (image, 164, 470));  // the content's own first column
    EXPECT_TRUE (isWhite (image, 165, 470));
    EXPECT_TRUE (isWhite (image, 1834, 470));
    EXPECT_TRUE (isBlack (image, 1835, 470)); // the content's last column
    EXPECT_TRUE (isBlack (image, 1999, 470));
    EXPECT_TRUE (isBlack (image, 1000, 0));   // and its first and last rows
    EXPECT_TRUE (isWhite (image, 1000, 1));
    EXPECT_TRUE (isWhite (image, 1000, 939));
    EXPECT_TRUE (isBlack (image, 1000, 940));

    // the content is drawn at scale 1, moved right by the origin
    const auto t = rig.console->content.getTransform();
    EXPECT_FLOAT_EQ (t.mat00, 1.0f);
    EXPECT_FLOAT_EQ (t.mat02, 164.0f);
    EXPECT_FLOAT_EQ (t.mat12, 0.0f);
}

TEST (ConsoleScaling, ContentOriginAndScaleForSeveralSizes)
{
    ConsoleRig rig;
    struct Case
    {
        int w, h;
        juce::Point<int> origin;
        float scale;
    };
    // Unless the height decides, the scale is w / 1672 and the spare height is split in two: at
    // 1200 x 900 the content is 675.4 tall, and (900 - 675.4) / 2 = 112.3 gives 112. At 2000 x 941
    // the width alone would ask for a height of 1125.6, so the scale is 941 / 941 instead.
    const Case cases[] = {
        { 1024, 576, { 0, 0 }, 1024.0f / 1672.0f },  // 576.3 tall by width: within the unit of slack
        { 960, 600, { 0, 30 }, 960.0f / 1672.0f },   // (600 - 540.3) / 2 rounded
        { 2000, 941, { 164, 0 }, 1.0f },             // the height decides
        { 1672, 1201, { 0, 130 }, 1.0f },
        { 1200, 900, { 0, 112 }, 1200.0f / 1672.0f },
    };
    for (const auto& k : cases)
    {
        rig.console->setSize (k.w, k.h);
        EXPECT_EQ (rig.console->contentOrigin(), k.origin) << k.w << " x " << k.h;
        EXPECT_FLOAT_EQ (rig.console->contentScale(), k.scale) << k.w << " x " << k.h;
        const auto t = rig.console->content.getTransform();
        EXPECT_FLOAT_EQ (t.mat00, k.scale);
        EXPECT_FLOAT_EQ (t.mat11, k.scale);
        EXPECT_FLOAT_EQ (t.mat02, (float) k.origin.x);
        EXPECT_FLOAT_EQ (t.mat12, (float) k.origin.y);
    }
}

TEST (ConsoleScaling, ResizableWithFixedAspectAndLimits)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    EXPECT_EQ (c.getWidth(), 1024);
    EXPECT_EQ (c.getHeight(), 576);
    EXPECT_TRUE (c.isResizable());
    auto* constrainer = c.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // This is 1672 / 941, and the height limits agree with it: 960 / 1.77683 = 540.3 and 2048 /
    // 1.77683 = 1152.6, rounded to 540 and 1153.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.7768331562167907);
    EXPECT_EQ (constrainer->getMinimumWidth(), 960);
    EXPECT_EQ (constrainer->getMinimumHeight(), 540);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2048);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1153);

    // a size asked for through the constrainer keeps within the limits and the aspect
    juce::Rectangle<int> bounds (0, 0, 3000, 1000), old (0, 0, 1024, 576);
    juce::Rectangle<int> limits (0, 0, 10000, 10000);
    // The four flags say which edges move, in the order top, left, bottom, right: this is a drag
    // of the bottom right corner. The call changes bounds in place.
    constrainer->checkBounds (bounds, old, limits, false, false, true, true);
    EXPECT_LE (bounds.getWidth(), 2048);
    EXPECT_LE (bounds.getHeight(), 1153);
    EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1.7768331562167907, 0.01);
}

TEST (ConsoleScaling, AnOpenSheetCoversTheWholeEditor)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    // The sheet is in place before the resize, so that the layout run by setSize finds it. As a
    // child of the editor and not of the content it is measured in editor pixels and covers the
    // borders too, here about 56 pixels above and below.
    c.sheet = std::make_unique<Sheet> (std::make_unique<juce::Component>());
    c.addAndMakeVisible (*c.sheet);
    c.setSize (1400, 900);
    EXPECT_EQ (c.sheet->getBounds(), c.getLocalBounds());
}
} // namespace
