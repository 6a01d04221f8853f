/*
 * Holds one line of text and draws it centred, narrowing it when the bounds are too tight. Only
 * show() asks for a repaint, so an owner that sets the colour, ink or font height directly must
 * repaint itself.
 */
#include "underwater/Readout.h"

#include "face/FaceText.h"

#include <algorithm>

namespace vantrellamp::tarnholt
{
bool Readout::show (const juce::String& newText)
{
    if (newText == text)
        return false;

    text = newText;
    repaint();
    return true;
}

void Readout::paint (juce::Graphics& g)
{
    const auto font = face::faceFont (fontHeight).withExtraKerningFactor (0.04f);
    const float t = font.getStringWidthFloat (text) + 4.0f;
    const auto b = getLocalBounds().toFloat();

    const juce::Graphics::ScopedSaveState saved (g);
    if (b.getWidth() < t)
        g.addTransform (juce::AffineTransform::scale (b.getWidth() / t, 1.0f, b.getCentreX(), b.getCentreY()));

    // The box takes the unsqueezed width, as the transform shrinks it too: text needing 120 in
    // bounds of 100 gets a box from -10 to 110, which lands on 0 to 100.
    const float d = std::max (t, b.getWidth());
    const juce::Rectangle<float> box (b.getX() + (b.getWidth() - d) / 2.0f, b.getY(), d, b.getHeight());

    if (! ink.edge.isTransparent())
    {
        g.setColour (ink.edge.withMultipliedAlpha (colour.getFloatAlpha()));
        face::drawWeightedText (g, text, font, box.translated (0.0f, 1.0f), ink.weight);
    }

    g.setColour (colour);
    face::drawWeightedText (g, text, font, box, ink.weight);
}
} // namespace vantrellamp::tarnholt
