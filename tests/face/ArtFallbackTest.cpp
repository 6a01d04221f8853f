/*
 * Paints a knob, a slider and a fader off screen and checks which shape each one draws when its
 * picture has no clearly opaque area to measure. Every case runs with a faint picture and with a
 * solid one, so the fallback shape is shown both to appear and to stay away. The painting goes
 * through a probe that counts the pictures drawn and notes whether all transforms were finite.
 */
#include "face/ArtKnob.h"
#include "face/ColumnFader.h"
#include "face/PlateSlider.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/TransformProbe.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrellamp::face
{
namespace
{
// Art of three kinds: none, a picture whose pixels are all faint (no opaque box), and a
// picture with an opaque block.
juce::Image faintArt()
{
    auto art = qdtest::blankImage (40, 20);
    art.clear (art.getBounds(), juce::Colour (0x80ffffff)); // alpha 128: not clearly opaque
    return art;
}

juce::Image solidArt()
{
    auto art = qdtest::blankImage (40, 20);
    // The opaque block covers 20 x 10 of the 40 x 20 pixels, so its box differs from the bounds of
    // the picture.
    art.clear ({ 10, 5, 20, 10 }, juce::Colours::white);
    return art;
}

struct Painted
{
    juce::Image image;
    bool finite = true;
    int imagesDrawn = 0;
};

Painted paintThrough (int width, int height, const std::function<void (juce::Graphics&)>& painter)
{
    Painted p { qdtest::blankImage (width, height) };
    qdtest::TransformProbe probe (p.image);
    {
        // The Graphics object ends with this block, before the probe's results are read.
        juce::Graphics g (probe);
        painter (g);
    }
    p.finite = probe.allFinite;
    p.imagesDrawn = probe.imagesDrawn;
    return p;
}

bool showsGrey (juce::Colour pixel)
{
    return pixel.getAlpha() == 255 && pixel.getRed() == 0x80 && pixel.getGreen() == 0x80 && pixel.getBlue() == 0x80;
}

TEST (WidgetArt, KnobWithoutAnOpaqueBoxDrawsItsDarkDisc)
{
    for (const bool faint : { true, false })
    {
        SCOPED_TRACE (faint);
        ArtKnob knob (faint ? faintArt() : solidArt(), { 0.3f, 0.9f, 0.1f });
        knob.setBounds (0, 0, 80, 80);
        const auto p = paintThrough (80, 80, [&] (juce::Graphics& g) { knob.paint (g); });
        // A scale worked out from an empty box would divide by zero and show up here as a
        // transform that is not finite.
        EXPECT_TRUE (p.finite);
        EXPECT_EQ (p.imagesDrawn > 0, ! faint);
        // The alpha is set to 255 on the probed pixel, so only its colour decides.
        const bool disc = p.image.getPixelAt (40, 70).withAlpha ((juce::uint8) 255) == juce::Colour (0xff1a1822);
        EXPECT_EQ (disc, faint);
    }
}

TEST (WidgetArt, SliderAndFaderCapsWithoutAnOpaqueBoxDrawTheGreyBar)
{
    for (const bool faint : { true, false })
    {
        SCOPED_TRACE (faint);
        const auto art = faint ? faintArt() : solidArt();

        PlateSlider slider;
        slider.cap = art;
        slider.hoverColour = juce::Colours::white;
        slider.dragging = true; // the hover glow is drawn too where there is art
        slider.setBounds (0, 0, 152, 40);
        slider.value = 0.5f;
        const auto s = paintThrough (152, 40, [&] (juce::Graphics& g) { slider.paint (g); });
        EXPECT_TRUE (s.finite);
        EXPECT_EQ (s.imagesDrawn > 0, ! faint);
        // cap centre at x = 26 + 100 x 0.5, y = 20
        EXPECT_EQ (showsGrey (s.image.getPixelAt (76, 20)), faint);

        ColumnFader fader (art);
        fader.capSquash = 0.5f; // the margin then comes from the art's box, when it has one
        fader.hoverColour = juce::Colours::white;
        fader.dragging = true;
        fader.setBounds (0, 0, 40, 200);
        // Half way puts the cap in the middle of the 40 x 200 face, at (20, 100), where the grey
        // is probed.
        fader.value = 0.5f;
        const auto f = paintThrough (40, 200, [&] (juce::Graphics& g) { fader.paint (g); });
        EXPECT_TRUE (f.finite);
        EXPECT_EQ (f.imagesDrawn > 0, ! faint);
        // 26 is the margin used without a box; with solid art the margin must come out different.
        EXPECT_EQ (fader.track().margin == 26.0f, faint);
        EXPECT_EQ (showsGrey (f.image.getPixelAt (20, 100)), faint);
    }
}
} // namespace
} // namespace vantrellamp::face
