/*
 * Paints the panel's fixed picture in layers: the dashboard, the emblem, the badge texts, then the
 * captions and column names, with the tone and key labels in a separate call. Positions are fixed
 * design units, and the scale serves to size the emblem's mask and its relief. Two optional
 * callbacks change what the art pass shows, and liveState reports the same two as bits. The
 * emblem's mask and its build count are shared by all cabins in the process and have no lock, so
 * painting has to stay on one thread.
 */
#include "underwater/Cabin.h"

#include "appkit/BrandChrome.h"
#include "face/FaceText.h"
#include "underwater/UnderwaterFace.h"

#include <cmath>

namespace vantrellamp::underwater
{
namespace
{
// Its centre is x 836, midway between the badge texts centred on 648 and 1024.
const juce::Rectangle<float> emblemBox { 799.0f, 661.5f, 74.0f, 74.0f };
constexpr float badgeWidth = 182.0f; // each plate's width less 14
// Letter spacing used both for measuring and for drawing; if the two differed, fitted texts would
// miss their widths.
constexpr float tracking = 0.08f;
int maskBuilds = 0;

// The last mask together with the scale and box it was made for.
struct EmblemMask
{
    juce::Image mask;
    float scale = 0.0f;
    juce::Rectangle<float> box;
    // Set on each attempt, even one that yields no mask, so a missing logo is not tried again at
    // every paint.
    bool made = false;
};

// The maker's logo as an alpha mask for the emblem at this pixel scale, rebuilt only when the
// scale moves by 0.001 or more.
const juce::Image& emblemMask (float scale, juce::Rectangle<float> box)
{
    static EmblemMask kept;
    if (kept.made && std::abs (scale - kept.scale) < 0.001f && box == kept.box)
        return kept.mask;

    // The key is stored before the work starts, so the early return below also leaves a valid
    // cache entry, and the build count includes such attempts.
    kept = {};
    kept.made = true;
    kept.scale = scale;
    kept.box = box;
    ++maskBuilds;

    const int w = juce::roundToInt (box.getWidth() * scale), h = juce::roundToInt (box.getHeight() * scale);
    const auto* logo = tollvane::appkit::makerLogo();
    // The image returned here is invalid, which makes paintPicture leave the emblem out.
    if (w < 1 || h < 1 || logo == nullptr)
        return kept.mask;

    juce::Image drawn (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (drawn);
        // The recolouring is done on a copy, so the logo handed out by makerLogo keeps its own
        // colours.
        auto black = logo->createCopy();
        black->replaceColour (juce::Colours::white, juce::Colours::black);
        black->replaceColour (juce::Colour (0xff999999), juce::Colours::black);
        black->replaceColour (juce::Colour (0xff444444), juce::Colours::black);
        black->drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, box.getWidth(), box.getHeight()) * scale,
                           juce::RectanglePlacement::centred, 1.0f);
    }
    kept.mask = juce::Image (juce::Image::SingleChannel, w, h, true);
    // Just the alpha is carried over; the colour comes from the brush in use when the mask is
    // drawn.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            kept.mask.setPixelAt (x, y, juce::Colours::white.withAlpha (drawn.getPixelAt (x, y).getAlpha()));
    return kept.mask;
}

// Draws up to three passes: the shade 1 above, the edge 1 below, and the text itself last so that
// it covers the middle of both. Shade and edge are multiplied by the caption's alpha, so a dimmed
// caption dims as a whole.
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float height,
                  juce::Colour colour)
{
    const auto ink = cabinInk();
    const juce::Rectangle<float> box (centre.x - 180.0f, centre.y - 16.0f, 360.0f, 32.0f);
    auto font = face::faceFont (height);
    font.setExtraKerningFactor (tracking);
    if (! ink.shade.isTransparent())
    {
        g.setColour (ink.shade.withMultipliedAlpha (colour.getFloatAlpha()));
        face::drawWeightedText (g, text, font, box.translated (0.0f, -1.0f), ink.weight);
    }
    if (! ink.edge.isTransparent())
    {
        g.setColour (ink.edge.withMultipliedAlpha (colour.getFloatAlpha()));
        face::drawWeightedText (g, text, font, box.translated (0.0f, 1.0f), ink.weight);
    }
    g.setColour (colour);
    face::drawWeightedText (g, text, font, box, ink.weight);
}
} // namespace

juce::Colour Cabin::labelColour() const
{
    return cabinInk().words;
}

// An unset callback leaves its bit clear; with both true the result is 3.
int Cabin::liveState() const
{
    int state = 0;
    if (panelDrawnByGl && panelDrawnByGl())
        state |= 1;
    if (blendLocked && blendLocked())
        state |= 2;
    return state;
}

int Cabin::emblemMaskBuilds()
{
    return maskBuilds;
}

// The text that needs the smaller height decides for both, so the order of the arguments does not
// matter.
float Cabin::badgeHeight (const juce::String& first, const juce::String& second)
{
    return std::min (fitTextHeight (second, readingTextPx, badgeWidth, tracking),
                     fitTextHeight (first, readingTextPx, badgeWidth, tracking));
}

void Cabin::paintPicture (juce::Graphics& g, float scale)
{
    const auto& dashboard = faceArt()[dashboardArt];
    // The dashboard is left out just while the art is being rendered; any other pass draws it even
    // when GL has the panel.
    const bool glPanel = renderingArt && panelDrawnByGl && panelDrawnByGl();
    if (! glPanel && dashboard.isValid())
        g.drawImage (dashboard, juce::Rectangle<float> (0.0f, 0.0f, (float) designWidth, (float) designHeight));

    // The emblem, embossed: a dark copy up and left, a light copy down and right, the face.
    if (const auto& mask = emblemMask (scale, emblemBox); mask.isValid())
    {
        // The relief's depth in design units. From scale 1 up it stays at 1.6 pixels, as 0.8 units
        // at scale 2; below that it shrinks with the picture, to 0.8 pixels at scale 0.5.
        const float a = 1.6f / std::max (scale, 1.0f);
        // The mask is made at the pixel scale; its sub-pixel offsets need no more than bilinear.
        juce::Graphics::ScopedSaveState saved (g);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        const auto drawMask = [&] (juce::Rectangle<float> at) {
            // The last argument fills the mask's shape with the current brush, so the colour or
            // gradient has to be set before each call.
            g.drawImage (mask, at, juce::RectanglePlacement::stretchToFit, true);
        };
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        drawMask (emblemBox.translated (-a / 2.0f, -a));
        g.setColour (juce::Colour (0xffd8d2ee).withAlpha (0.28f));
        drawMask (emblemBox.translated (0.4f * a, a));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8698), emblemBox.getCentreX(), emblemBox.getY(),
                                                 juce::Colour (0xff4b4858), emblemBox.getCentreX(),
                                                 emblemBox.getBottom(), false));
        drawMask (emblemBox);
    }

    // The badge texts, one height for both.
    const auto ink = cabinInk();
    // The boxes below are 360 wide but the plates allow 182, so it is this height, not the box,
    // that keeps the texts on their plates.
    const float h = badgeHeight (brandWords, modelWords);
    ink.drawText (g, brandWords, { 648.0f - 180.0f, 715.5f - 16.0f, 360.0f, 32.0f }, h, cabinColours::badgeText,
                  tracking);
    ink.drawText (g, modelWords, { 1024.0f - 180.0f, 715.5f - 16.0f, 360.0f, 32.0f }, h, cabinColours::badgeText,
                  tracking);

    drawCaption (g, "DRIVE", { 465.0f, 778.0f }, captionPx, cabinColours::caption);
    if (renderingArt)
    {
        // While locked, the caption's alpha is replaced by the ink's least alpha or 0.35,
        // whichever is higher: a least alpha of 0.2 gives 0.35, and 0.5 gives 0.5.
        const bool locked = blendLocked && blendLocked();
        drawCaption (g, "BLEND", { 564.0f, 778.0f }, smallTextPx,
                     locked ? cabinColours::caption.withAlpha (std::max (ink.leastAlpha, 0.35f)) : cabinColours::caption);
    }
    drawCaption (g, "COMP", { 331.0f, 778.0f }, smallTextPx, cabinColours::caption);

    // The columns are 75 apart, which leaves at least 15 between names held to a width of 60.
    paintColumnName (g, "OCT", 993.0f, smallTextPx);
    paintColumnName (g, "CHR", 1068.0f, smallTextPx);
    paintColumnName (g, "REV", 1143.0f, smallTextPx);
}

void Cabin::paintColumnName (juce::Graphics& g, const char* name, float x, float height)
{
    // A name wider than its column is squeezed to the column, about its centre.
    const float w = textWidthAt (name, height, tracking);
    // Undoes the squeeze on return, so the next column starts unscaled.
    juce::Graphics::ScopedSaveState saved (g);
    if (w > columnNameWidth)
        g.addTransform (juce::AffineTransform::scale (columnNameWidth / w, 1.0f, x, 778.0f));
    // The box is centred on (x, 778), the same point the squeeze is anchored to; moving one
    // without the other would shift wide names sideways. A name 80 wide is scaled by 0.75 and
    // keeps its height.
    cabinInk().drawChars (g, name, { x - 180.0f, 762.0f, 360.0f, 32.0f }, height, cabinColours::caption, tracking);
}

void Cabin::paintLabels (juce::Graphics& g, float)
{
    const auto ink = cabinInk();
    const float alpha = cabinColours::caption.getFloatAlpha();
    // A label in its box widened by 20 on each side, in the edge colour 1 below (and the shade
    // 1 above) and then in the caption colour.
    const auto label = [&] (const juce::String& text, juce::Rectangle<float> labelBox, float height) {
        auto font = face::faceFont (height);
        font.setExtraKerningFactor (tracking);
        // Both sides grow equally, so the centre stays: 100 to 160 becomes 80 to 180.
        const auto box = labelBox.withX (labelBox.getX() - 20.0f).withWidth (labelBox.getWidth() + 40.0f);
        if (! ink.shade.isTransparent())
        {
            g.setColour (ink.shade.withMultipliedAlpha (alpha));
            face::drawWeightedText (g, text, font, box.translated (0.0f, -1.0f), ink.weight);
        }
        if (! ink.edge.isTransparent())
        {
            g.setColour (ink.edge.withMultipliedAlpha (alpha));
            face::drawWeightedText (g, text, font, box.translated (0.0f, 1.0f), ink.weight);
        }
        g.setColour (cabinColours::caption);
        face::drawWeightedText (g, text, font, box, ink.weight);
    };

    // The channel's tone knobs are named over their knobs.
    for (const auto& tone : keyLayout.tones)
        label (tone.name, tone.labelBox, labelHeight);
    // Keys before fixedKeyCount get no label here: with a count of 2 and five keys, 2, 3 and 4 are
    // labelled. A negative count is raised to 0 first, since the cast would turn it into a huge
    // index and skip them all.
    for (size_t i = (size_t) std::max (0, keyLayout.fixedKeyCount); i < keyLayout.keys.size(); ++i)
        label (keyLayout.keys[i].text, keyLayout.keys[i].labelBox, smallTextPx);
}

juce::Rectangle<int> Cabin::windowArea() const
{
    return { 1182, 692, 459, 52 };
}
} // namespace vantrellamp::underwater
