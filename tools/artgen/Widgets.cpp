#include "tools/artgen/Art.h"
#include "tools/artgen/Surface.h"

#include <cmath>

namespace vantrellamp::artgen
{
namespace
{
using Pt = juce::Point<float>;

juce::Rectangle<float> circleBox (Pt c, float r)
{
    return juce::Rectangle<float> (2 * r, 2 * r).withCentre (c);
}

// A knob seen from straight above, lit from the top left: a knurled skirt, a bevelled shoulder
// and a dark cap turned in fine rings. The console draws the pointer over it, so the art is
// round and the same at every angle of the knob.
juce::Image drawKnob (int side, float skirtShare, juce::Colour capColour, std::uint32_t salt)
{
    juce::Image image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
    const float s = (float) side;
    const Pt c (s * 0.5f, s * 0.5f);
    const float outer = s * 0.47f;
    const float shoulder = outer * (1.0f - skirtShare);
    const float cap = shoulder * 0.9f;
    {
        juce::Graphics g (image);
        // Its shadow in the socket: soft, so it lies outside the knob's opaque box.
        for (int i = 0; i < 6; ++i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.09f));
            g.fillEllipse (circleBox (c.translated (0, s * 0.012f), outer + s * 0.004f * (float) i));
        }

        // The skirt: ridges all round, lit on the upper left.
        const int ridges = 48;
        for (int i = 0; i < ridges; ++i)
        {
            const float a0 = juce::MathConstants<float>::twoPi * (float) i / (float) ridges;
            const float a1 = a0 + juce::MathConstants<float>::twoPi / (float) ridges;
            const float mid = 0.5f * (a0 + a1);
            // How much this ridge faces the light (up and to the left).
            const float facing = 0.5f + 0.5f * std::cos (mid - juce::degreesToRadians (-135.0f));
            juce::Path wedge;
            wedge.addPieSegment (circleBox (c, outer), a0, a1, shoulder / outer * 0.98f);
            const auto level = (juce::uint8) (20 + 70 * facing * facing);
            g.setColour (juce::Colour (level, (juce::uint8) (level - 6), (juce::uint8) (level + 16)));
            g.fillPath (wedge);
            juce::Path groove;
            groove.addPieSegment (circleBox (c, outer), a0, a0 + (a1 - a0) * 0.28f, shoulder / outer * 0.98f);
            g.setColour (juce::Colour (0x66000000));
            g.fillPath (groove);
        }
        g.setColour (juce::Colour (0x99000000));
        g.drawEllipse (circleBox (c, outer - 0.5f), 1.0f);

        // The shoulder: a bright chamfer on the lit side.
        juce::ColourGradient chamfer (juce::Colour (0xffbdb7d6), c.x - shoulder * 0.7f, c.y - shoulder * 0.7f,
                                      juce::Colour (0xff16151d), c.x + shoulder * 0.7f, c.y + shoulder * 0.7f, false);
        chamfer.addColour (0.5, juce::Colour (0xff45425a));
        g.setGradientFill (chamfer);
        g.fillEllipse (circleBox (c, shoulder));

        // The cap: dark anodised metal, a broad soft highlight where the light falls.
        juce::ColourGradient face (capColour.brighter (0.35f), c.x - cap * 0.5f, c.y - cap * 0.6f,
                                   capColour.darker (0.6f), c.x + cap * 0.6f, c.y + cap * 0.8f, true);
        g.setGradientFill (face);
        g.fillEllipse (circleBox (c, cap));
    }

    // Turned rings on the cap: a fine radial grain, lighter and darker by ring.
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const float dx = (float) x + 0.5f - c.x, dy = (float) y + 0.5f - c.y;
                const float r = std::sqrt (dx * dx + dy * dy);
                if (r > cap - 1.0f)
                    continue;
                const float ring = lineNoise (r, 1.7f, 3u, salt) - 0.5f;
                // The rings shine across the two quadrants facing the light, as a turned face does.
                const float angle = std::atan2 (dy, dx);
                const float sheen = 0.5f + 0.5f * std::cos (2.0f * (angle + juce::degreesToRadians (45.0f)));
                const float k = 1.0f + ring * (0.10f + 0.22f * sheen) + 0.07f * (sheen - 0.5f);
                auto* p = data.getPixelPointer (x, y);
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = (juce::uint8) std::clamp ((int) std::lround ((float) p[ch] * k), 0, (int) p[3]);
            }
    }

    juce::Graphics g (image);
    // The cap's edge: a thin dark line and a lit arc at the top left.
    g.setColour (juce::Colour (0xaa000000));
    g.drawEllipse (circleBox (c, cap), 1.2f);
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, cap - 1.2f, cap - 1.2f, 0.0f, juce::degreesToRadians (-120.0f), juce::degreesToRadians (-20.0f), true);
    g.setColour (juce::Colour (0x60ffffff));
    g.strokePath (arc, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}
} // namespace

juce::Image drawDriveKnob()
{
    return drawKnob (256, 0.14f, juce::Colour (0xff24222f), 21u);
}

juce::Image drawToneKnob()
{
    return drawKnob (192, 0.17f, juce::Colour (0xff282634), 22u);
}

// The fader cap, drawn upright (the columns squash it to half its height, the cabinet slider
// turns it): a block of machined metal with grip ridges across it and a lit line in the middle
// that marks its value.
juce::Image drawFaderCap()
{
    const int w = 128, h = 112;
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const juce::Rectangle<float> body (6.0f, 6.0f, (float) w - 12.0f, (float) h - 14.0f);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (body.translated (0, 4.0f).expanded (2.0f), 14.0f);

    juce::ColourGradient metal (juce::Colour (0xff8d88a6), 0, body.getY(), juce::Colour (0xff2a2836), 0, body.getBottom(), false);
    metal.addColour (0.48, juce::Colour (0xff4d4a60));
    metal.addColour (0.52, juce::Colour (0xff3a384a));
    g.setGradientFill (metal);
    g.fillRoundedRectangle (body, 12.0f);

    // Grip ridges across the cap, above and below its middle.
    for (int i = 0; i < 9; ++i)
    {
        if (i == 4)
            continue;
        const float y = body.getY() + 10.0f + (body.getHeight() - 20.0f) * (float) i / 8.0f;
        g.setColour (juce::Colour (0x70000000));
        g.fillRect (juce::Rectangle<float> (body.getX() + 8, y, body.getWidth() - 16, 3.0f));
        g.setColour (juce::Colour (0x40ffffff));
        g.fillRect (juce::Rectangle<float> (body.getX() + 8, y + 3.0f, body.getWidth() - 16, 1.5f));
    }
    // The value line.
    const float mid = body.getCentreY();
    g.setColour (juce::Colour (0xff0e0d14));
    g.fillRect (juce::Rectangle<float> (body.getX() + 2, mid - 4.0f, body.getWidth() - 4, 8.0f));
    g.setColour (juce::Colour (0xffe6ddff));
    g.fillRect (juce::Rectangle<float> (body.getX() + 4, mid - 1.6f, body.getWidth() - 8, 3.2f));

    // The edges: lit on top, dark below.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb0ffffff), 0, body.getY(), juce::Colour (0x90000000), 0, body.getBottom(), false));
    g.drawRoundedRectangle (body.reduced (1.0f), 11.0f, 2.0f);
    return image;
}
} // namespace vantrellamp::artgen
