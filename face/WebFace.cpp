/*
 * Converts geometry and colours to JSON-ready values, measures the opaque part of a picture and
 * times a simulated spring. The functions share no state.
 */
#include "face/WebFace.h"

#include <cmath>

namespace vantrellamp::face
{
juce::var webRect (juce::Rectangle<float> r)
{
    // The returned var holds a counted reference to this raw object and frees it with the last
    // one, so nothing deletes it here.
    auto* o = new juce::DynamicObject();
    o->setProperty ("x", (double) r.getX());
    o->setProperty ("y", (double) r.getY());
    o->setProperty ("w", (double) r.getWidth());
    o->setProperty ("h", (double) r.getHeight());
    return juce::var (o);
}

juce::var webPoint (juce::Point<float> p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("x", (double) p.x);
    o->setProperty ("y", (double) p.y);
    return juce::var (o);
}

juce::String webColour (juce::Colour c)
{
    // Padding keeps two digits per channel; 7 would otherwise come out as a single digit and shift
    // the rest.
    const auto hex = [] (juce::uint8 v) { return juce::String::toHexString ((int) v).paddedLeft ('0', 2); };
    return "#" + hex (c.getRed()) + hex (c.getGreen()) + hex (c.getBlue()) + hex (c.getAlpha());
}

juce::Rectangle<int> opaquePixelBounds (const juce::Image& picture)
{
    if (! picture.isValid())
        return {};
    // The edges start inverted, so the first opaque pixel sets all four, and right stays -1 when
    // there is none. They are inclusive, hence the + 1 below: a lone pixel at (3, 5) gives 3, 5,
    // 1, 1.
    int left = picture.getWidth(), top = picture.getHeight(), right = -1, bottom = -1;
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() > 0x80)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    if (right < 0)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

float webRiseSeconds (float stiffness, float damping)
{
    float x = 0.0f, v = 0.0f, t = 0.0f;
    const float h = 1.0f / 60.0f;
    while (t < 5.0f)
    {
        // Repeats the arithmetic of Spring::step, so a change there has to be made here too.
        // Stiffness 1800 and damping 46 pass 0.95 on the third step, giving 0.05 s.
        v += ((1.0f - x) * stiffness - v * damping) * h;
        x += v * h;
        if (std::abs (1.0f - x) < 0.0001f && std::abs (v) < 0.001f)
        {
            x = 1.0f;
            v = 0.0f;
        }
        t += h;
        if (! (x < 0.95f))
            break;
    }
    return t;
}
} // namespace vantrellamp::face
