/*
 * Sizes a small label to its text, keeps it inside its parent and paints it in capitals. say does
 * all the measuring, and paint relies on the bounds it leaves.
 */
#include "face/NameTag.h"

#include "face/FaceText.h"
#include "face/Palette.h"

namespace vantrellamp::face
{
NameTag::NameTag()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void NameTag::say (juce::Point<float> at, const juce::String& newText)
{
    text = newText;
    setVisible (text.isNotEmpty());
    if (text.isEmpty())
        return;

    // Must match the font and capitals used in paint, or the text would not fit. A text 100 wide
    // said at (300, 200) gives a 134 x 36 box at (233, 182), of which paint leaves a 2 px margin
    // clear.
    const auto font = faceFont (textPx).withExtraKerningFactor (0.06f);
    const float w = font.getStringWidthFloat (text.toUpperCase()) + 30.0f;
    auto bounds = juce::Rectangle<float> (at.x - w / 2.0f - 2.0f, at.y - 18.0f, w + 4.0f, 36.0f).getSmallestIntegerContainer();
    if (auto* parent = getParentComponent())
        bounds = bounds.constrainedWithin (parent->getLocalBounds());
    setBounds (bounds);
    repaint();
}

void NameTag::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (juce::Colour (0xe8050509));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (guiPalette::brand.withAlpha (0.7f));
    g.drawRoundedRectangle (r, 6.0f, 1.2f);
    g.setColour (guiPalette::paper);
    drawWeightedText (g, text.toUpperCase(), faceFont (textPx).withExtraKerningFactor (0.06f), r, 0.0f);
}
} // namespace vantrellamp::face
