/*
 * Renders the design into an image at the screen's pixel scale and then only draws that image,
 * with paintOver on top each time. Subclasses must supply paintPicture; the other hooks have plain
 * defaults.
 */
#include "face/Picture.h"

#include <cmath>

namespace vantrellamp::face
{
juce::Colour Picture::labelColour() const
{
    return juce::Colour (0xffc9b8f5);
}

void Picture::paintLabels (juce::Graphics&, float) {}

void Picture::paintOver (juce::Graphics&) {}

juce::Rectangle<int> Picture::windowArea() const
{
    return getLocalBounds();
}

int Picture::paintLive()
{
    return 0;
}

void Picture::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto live = paintLive();

    // Members such as undoLit or keyLayout are not compared here, so a change to them shows only
    // once paintLive returns another number or the cache is renewed for another reason.
    if (! cache.isValid() || std::abs (scale - cacheScale) > 0.001f || live != cacheState)
    {
        cacheScale = scale;
        cacheState = live;
        // At scale 2 this is 3344 x 1882 pixels.
        cache = juce::Image (juce::Image::ARGB,
                             std::max (1, juce::roundToInt (scale * (float) designWidth)),
                             std::max (1, juce::roundToInt (scale * (float) designHeight)),
                             true);

        juce::Graphics art (cache);
        art.addTransform (juce::AffineTransform::scale (scale));
        art.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        renderingArt = true;
        paintPicture (art, scale);
        renderingArt = false;
        paintLabels (art, scale);
    }

    g.drawImage (cache, juce::Rectangle<float> (0.0f, 0.0f, (float) designWidth, (float) designHeight));
    paintOver (g);
}
} // namespace vantrellamp::face
