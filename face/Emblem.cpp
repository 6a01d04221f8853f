/*
 * Shows a mark that lights up while the pointer is over its outline and calls onClick when
 * released there. Entering or leaving sets the spring's target, the timer steps it, and paint uses
 * its position as opacity. The mark is rendered from SVG into an alpha mask, which renderGlow
 * colours and surrounds with halos; the mask and the finished glow are both cached, so a fade only
 * redraws an image. The outline and markBox are in the parent's coordinates, so painting and hit
 * tests convert by the component's position.
 */
#include "face/Emblem.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vantrellamp::face::markdata
{
extern const char mark_svg[];
extern const int mark_svgSize;
} // namespace vantrellamp::face::markdata

namespace vantrellamp::face
{
namespace
{
const juce::Drawable* markDrawable()
{
    // Parsed once, on first use; SVG text that does not parse leaves a null drawable for good,
    // which emblemMask checks.
    static const auto drawable = []() -> std::unique_ptr<juce::Drawable> {
        const auto xml = juce::parseXML (juce::String::fromUTF8 (markdata::mark_svg, markdata::mark_svgSize));
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    }();
    return drawable.get();
}

// The mask drawn white at (x, y) into an image of the given size: the source of a halo.
juce::Image silhouette (const juce::Image& mask, int width, int height, int x, int y)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.drawImageAt (mask, x, y, true);
    return image;
}
} // namespace

juce::Image emblemMask (float scale, juce::Rectangle<float> box)
{
    // One entry shared by all callers: asking for another scale or box replaces it. A failed
    // attempt is remembered too, as an invalid image.
    static juce::Image last;
    static float lastScale = 0.0f;
    static juce::Rectangle<float> lastBox;
    static bool made = false;

    if (made && box == lastBox && std::abs (scale - lastScale) < 0.001f)
        return last;

    made = true;
    lastScale = scale;
    lastBox = box;
    last = {};

    const int w = (int) std::lround (scale * box.getWidth());
    const int h = (int) std::lround (scale * box.getHeight());
    const auto* drawable = markDrawable();
    if (w <= 0 || h <= 0 || drawable == nullptr)
        return last;

    // Drawn on black so that brightness can serve as coverage: black stays 0 and white becomes
    // 255. The inner scope ends the Graphics before the pixels are read.
    juce::Image drawn (juce::Image::RGB, w, h, false);
    {
        juce::Graphics g (drawn);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (scale));
        drawable->drawWithin (g, { 0.0f, 0.0f, box.getWidth(), box.getHeight() }, juce::RectanglePlacement::centred, 1.0f);
    }

    juce::Image mask (juce::Image::SingleChannel, w, h, false);
    {
        const juce::Image::BitmapData from (drawn, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The brightest channel counts, so a coloured pixel of 200, 40, 0 gives a mask
                // value of 200 rather than a dimmer average.
                const auto c = from.getPixelColour (x, y);
                *to.getPixelPointer (x, y) = std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
            }
    }

    last = mask;
    return last;
}

Emblem::Emblem()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Emblem::~Emblem()
{
    stopTimer();
}

void Emblem::placeAroundOutline()
{
    setBounds (outline.getBounds().expanded (6.0f).getSmallestIntegerContainer());
}

void Emblem::clearGlowCache()
{
    glowCache = {};
    glowCacheScale = 0.0f;
}

// Runs a separate spring with the glow's stiffness and damping from 0 towards 1, leaving the live
// one alone. Reaching 0.95 at step 12 gives 0.2 seconds; 300 steps without reaching it give 5.
float Emblem::riseTime() const
{
    Spring s { 0.0f, 1.0f, 0.0f, glow.stiffness, glow.damping };
    constexpr int limit = 5 * 60;
    for (int step = 1; step <= limit; ++step)
    {
        s.step (1.0f / 60.0f);
        if (s.position >= 0.95f)
            return (float) step / 60.0f;
    }
    return 5.0f;
}

bool Emblem::outlineContains (juce::Point<float> local) const
{
    return outline.contains (local + getPosition().toFloat());
}

// The bounds are a rectangle around the outline, so this keeps its corners from reacting to the
// pointer.
bool Emblem::hitTest (int x, int y)
{
    return outlineContains ({ (float) x, (float) y });
}

void Emblem::mouseEnter (const juce::MouseEvent&)
{
    glow.target = 1.0f;
    startTimerHz (60);
}

void Emblem::mouseExit (const juce::MouseEvent&)
{
    glow.target = 0.0f;
    startTimerHz (60);
}

void Emblem::mouseUp (const juce::MouseEvent& e)
{
    // Checked again at release, so dragging off the outline before letting go cancels the click.
    if (onClick && outlineContains (e.position))
        onClick();
}

void Emblem::timerCallback()
{
    if (! glow.step (1.0f / 60.0f))
        stopTimer();
    repaint();
}

// The area renderGlow's image covers, in the parent's coordinates. paint stretches the image onto
// it, so a margin changed here must change there too.
juce::Rectangle<float> Emblem::glowBounds() const
{
    auto box = markBox.expanded (5.0f);
    box.setSize (std::max (box.getWidth(), 0.0f), std::max (box.getHeight(), 0.0f));
    if (! fillCentre.isTransparent() && ! areaColour.isTransparent())
        box = box.getUnion (outline.getBounds());
    return box;
}

const juce::Image& Emblem::drawnGlow (float s)
{
    // Only the scale is compared: after a change to the colours, halo radii, markBox or outline,
    // clearGlowCache must be called or the old glow stays.
    if (glowCacheScale <= 0.0f || std::abs (s - glowCacheScale) >= 0.001f)
    {
        glowCache = renderGlow (s);
        glowCacheScale = s;
    }
    return glowCache;
}

juce::Image Emblem::renderGlow (float s) const
{
    if (glowColour.isTransparent())
        return {};

    const auto mask = emblemMask (s, markBox);
    if (! mask.isValid())
        return {};

    const int mw = mask.getWidth(), mh = mask.getHeight();

    if (fillCentre.isTransparent())
    {
        // Matches the 5 unit margin of glowBounds: at scale 2 a mark 40 wide has an 80 pixel mask
        // and a 100 pixel image, leaving room for the halo.
        const int e = (int) std::lround (5.0f * s);
        const int w = mw + 2 * e, h = mh + 2 * e;
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        juce::DropShadow (glowColour.withAlpha (0.55f), std::max (1, (int) std::lround (4.0f * s)), {})
            .drawForImage (g, silhouette (mask, w, h, e, e));

        const float cx = (float) e + (float) mw / 2.0f;
        g.setGradientFill (juce::ColourGradient (glowColour.interpolatedWith (juce::Colours::white, 0.45f).withAlpha (0.92f),
                                                 cx, (float) e + (float) mh / 2.0f, glowColour.withAlpha (0.55f), cx,
                                                 (float) e - 0.1f * (float) mh, true));
        g.drawImageAt (mask, e, e, true);
        return image;
    }

    const auto bounds = glowBounds();
    const int w = std::max (1, (int) std::lround (bounds.getWidth() * s));
    const int h = std::max (1, (int) std::lround (bounds.getHeight() * s));
    const int l = (int) std::lround ((markBox.getX() - bounds.getX()) * s);
    const int t = (int) std::lround ((markBox.getY() - bounds.getY()) * s);
    const juce::Point<float> markCentre ((float) l + (float) mw / 2.0f, (float) t + (float) mh / 2.0f);

    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);

    if (! areaColour.isTransparent())
    {
        auto area = outline;
        // Translation comes before scaling: with bounds at (90, 40) and scale 2, the outline point
        // (100, 50) lands at (20, 20).
        area.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (s));
        const auto box = area.getBounds();
        // The distance to the farthest corner makes the gradient span the whole area, fading to a
        // third of its alpha there.
        float reach = 0.0f;
        for (const auto corner : { box.getTopLeft(), box.getTopRight(), box.getBottomLeft(), box.getBottomRight() })
            reach = std::max (reach, markCentre.getDistanceFrom (corner));

        g.setGradientFill (juce::ColourGradient (areaColour, markCentre.x, markCentre.y,
                                                 areaColour.withMultipliedAlpha (1.0f / 3.0f), markCentre.x + reach,
                                                 markCentre.y, true));
        g.fillPath (area);
    }

    // As large as the whole image, so the halos line up with the mark and are not cut off at the
    // mask's edge. They go down before the mark, which then covers their middle.
    const auto shape = silhouette (mask, w, h, l, t);
    if (! outerHaloColour.isTransparent())
        juce::DropShadow (outerHaloColour, std::max (1, (int) std::lround (s * outerHaloRadius)), {}).drawForImage (g, shape);
    if (! innerHaloColour.isTransparent())
        juce::DropShadow (innerHaloColour, std::max (1, (int) std::lround (s * innerHaloRadius)), {}).drawForImage (g, shape);

    g.setGradientFill (juce::ColourGradient (fillCentre, markCentre.x, markCentre.y, fillEdge, (float) l, (float) t, true));
    g.drawImageAt (mask, l, t, true);
    return image;
}

void Emblem::paint (juce::Graphics& g)
{
    // The spring may overshoot, and opacity must stay within 0 to 1. Below 0.004, about one step
    // of 8-bit alpha, nothing would show.
    const float c = std::clamp (glow.position, 0.0f, 1.0f);
    if (c < 0.004f)
        return;

    // Rendering at the physical pixel scale keeps the mark sharp on high-density displays.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto origin = getPosition().toFloat();

    // Without a glow colour the bare mask is tinted at up to half opacity, bypassing the glow
    // cache.
    if (glowColour.isTransparent())
    {
        const auto mask = emblemMask (s, markBox);
        if (! mask.isValid())
            return;
        g.setColour (juce::Colour (0xff4a36a2).withAlpha (c * 0.5f));
        g.drawImage (mask, markBox - origin, juce::RectanglePlacement::stretchToFit, true);
        return;
    }

    const auto& drawn = drawnGlow (s);
    if (! drawn.isValid())
        return;

    g.setOpacity (c);
    g.drawImage (drawn, glowBounds() - origin, juce::RectanglePlacement::stretchToFit, false);
}
} // namespace vantrellamp::face
