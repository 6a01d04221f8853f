/*
 * Lays out and paints a clickable mark of two text lines beside square logos. The constructor
 * measures the ink of both texts once at 100 px; geometryFor turns those measures into sizes and
 * positions for a height, and both preferredWidth and paint work from its result. The mouse
 * handlers keep the hover flag that paint reads for its colours. logoTint and logoInset are plain
 * fields, so a change to them shows only at the next repaint.
 */
#include "appkit/BrandMark.h"

#include "appkit/BrandChrome.h"

#include <cmath>

namespace tollvane::appkit::chrome
{
namespace
{
juce::String fromView (std::string_view text)
{
    // The view need not end in a zero byte, so its length goes along.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The baseline lies at y = 0 and y grows downwards, so ink above it has negative y; the ascents
// are negated for that reason.
juce::Path outlinesOf (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

bool finite (float v) noexcept
{
    return std::isfinite (v) && std::abs (v) < 1e30f;
}
} // namespace

BrandMark::BrandMark (const vantrellamp::ProductInfo& row, LogoDrawer drawer)
    : makerText (juce::String::fromUTF8 (withTypographicApostrophe (row.maker).c_str())),
      productText (juce::String::fromUTF8 (withTypographicApostrophe (row.displayName).c_str())),
      markUrl (fromView (row.pageUrl)),
      logoDrawer (std::move (drawer))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    onLink = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    const auto font = brandFont (100.0f);
    const auto maker = outlinesOf (font, makerText).getBounds();
    const auto product = outlinesOf (font, productText).getBounds();

    makerWidth = maker.getWidth();
    makerAscent = -maker.getY();
    makerDescent = std::max (maker.getBottom(), 0.0f);
    productWidth = product.getWidth();
    productAscent = -product.getY();
    productDescent = std::max (product.getBottom(), 0.0f);

    // Sample letters stand in for the tallest and deepest ink, so the font size follows from the
    // face and not from the two texts.
    capRatio = -outlinesOf (font, juce::String::fromUTF8 ("Hbdfhklt\xe2\x80\x99")).getBounds().getY() / 100.0f;
    descentRatio = outlinesOf (font, "gjpqy").getBounds().getBottom() / 100.0f;
}

BrandMark::Geometry BrandMark::geometryFor (int height) const
{
    Geometry geometry;
    const float c = (float) std::max (height - 11, 0); // 5 px above and below, 1 px spare
    geometry.side = c;

    // NaN fails the comparisons and infinity is caught by finite. lineGap is the upper limit of
    // the clamp below, so it may not drop under 0.9. An unusable result still carries side, which
    // preferredWidth needs.
    const bool usable = capRatio > 0.0f && descentRatio >= 0.0f && lineGap >= 0.9f && c > 0.0f
                        && makerWidth > 0.0f && productWidth > 0.0f && makerAscent > 0.0f && productAscent > 0.0f
                        && productDescent >= 0.0f
                        && finite (capRatio) && finite (descentRatio) && finite (makerWidth) && finite (productWidth)
                        && finite (makerAscent) && finite (makerDescent) && finite (productAscent)
                        && finite (productDescent);
    if (! usable)
        return geometry;

    // Height of the tallest block allowed for, in maker font sizes: maker ascent, a 0.3 gap and a
    // product line at the full lineGap scale. Ratios of 0.75 and 0.25 give 1.6 + 0.75 + 0.3 =
    // 2.65, so height 61 means c = 50 and u of about 18.9.
    const float g = (descentRatio + capRatio) * lineGap + capRatio + 0.3f;
    const float u = c / g;
    // Widths 300 and 250 give 1.2, making the lines equally wide; 300 and 500 give 0.6, which is
    // raised to 0.9.
    const float f = juce::jlimit (0.9f, lineGap, makerWidth / productWidth);
    const float block = (makerAscent / 100.0f + 0.3f) * u + (productAscent / 100.0f + productDescent / 100.0f) * u * f;

    // The tolerance keeps rounding from rejecting a block that exactly fills the square; ink
    // taller than the sample letters can still make it too high.
    geometry.fits = g * u <= 1.00001f * c && block <= 1.00001f * c;
    geometry.makerSize = u;
    geometry.productScale = f;
    geometry.makerBaseline = 5.0f + u * makerAscent / 100.0f + (c - block) / 2.0f;
    geometry.productBaseline = geometry.makerBaseline + 0.3f * u + (productAscent / 100.0f) * u * f;
    geometry.textX = inset() + c + (compact ? 10.0f : 18.0f);
    geometry.textWidth = std::max (u * makerWidth / 100.0f, u * f * productWidth / 100.0f);
    return geometry;
}

int BrandMark::preferredWidth (int height) const
{
    const auto geometry = geometryFor (height);
    const float d = compact ? geometry.side + 10.0f : 2.0f * (geometry.side + 18.0f);

    if (geometry.fits)
        return (int) std::ceil (geometry.textWidth + 2.0f + d);

    return (int) std::ceil (d);
}

void BrandMark::setColours (juce::Colour first, juce::Colour second)
{
    if (first == firstColour && second == secondColour)
        return;

    firstColour = first;
    secondColour = second;
    repaint();
}

void BrandMark::setHoverColours (std::optional<juce::Colour> first, std::optional<juce::Colour> second)
{
    if (first == firstHover && second == secondHover)
        return;

    firstHover = first;
    secondHover = second;
    repaint();
}

void BrandMark::setCompact (bool shouldBeCompact)
{
    if (shouldBeCompact == compact)
        return;

    compact = shouldBeCompact;
    repaint();
}

void BrandMark::paint (juce::Graphics& g)
{
    const auto geometry = geometryFor (getHeight());
    if (! geometry.fits)
        return;

    const float c = geometry.side;

    if (const auto* logo = tintedMakerLogo (logoTint))
        logo->drawWithin (g, { inset(), 5.0f, c, c }, juce::RectanglePlacement::centred, 1.0f);

    if (! compact && logoDrawer)
        logoDrawer (g, { geometry.textX + geometry.textWidth + 18.0f, 5.0f, c, c }, hover);

    const auto drawLine = [&] (const juce::String& text, float size, float baseline, juce::Colour colour) {
        auto path = outlinesOf (brandFont (size), text);
        // Subtracting each path's own left edge lines up the ink of both lines at textX, whatever
        // space the font leaves before the first letter.
        path.applyTransform (juce::AffineTransform::translation (geometry.textX - path.getBounds().getX(), baseline));
        g.setColour (colour);
        g.fillPath (path);
    };

    const auto first = hover ? firstHover.value_or (firstColour.brighter (0.3f)) : firstColour;
    const auto second = hover ? secondHover.value_or (secondColour.brighter (0.3f)) : secondColour;
    drawLine (makerText, geometry.makerSize, geometry.makerBaseline, first);
    drawLine (productText, geometry.makerSize * geometry.productScale, geometry.productBaseline, second);
}

void BrandMark::mouseEnter (const juce::MouseEvent&)
{
    if (! hover)
    {
        hover = true;
        repaint();
    }
}

void BrandMark::mouseExit (const juce::MouseEvent&)
{
    if (hover)
    {
        hover = false;
        repaint();
    }
}

void BrandMark::mouseUp (const juce::MouseEvent& e)
{
    // Releasing outside the mark cancels the click.
    if (getLocalBounds().toFloat().contains (e.position) && onLink)
        onLink (juce::URL (markUrl));
}
} // namespace tollvane::appkit::chrome
