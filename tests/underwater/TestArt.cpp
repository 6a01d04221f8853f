/*
 * Paints a small stand-alone set of pictures for the face and writes them as WebP files, with flat
 * shapes whose colours a test can recognise in a screen picture. The dashboard is clear above the
 * glass's edge and opaque below it, so a scene shows through the upper part while the lower part
 * gives the panel colour to measure by.
 */
#include "tests/underwater/TestArt.h"

#include "face/WebPicture.h"
#include "underwater/UnderwaterPlaces.h"

namespace qdtest
{
juce::Image testDashboard()
{
    juce::Image image (juce::Image::ARGB, 1672, 941, true);
    juce::Graphics g (image);
    g.setColour (testPanelColour);
    g.fillRect (juce::Rectangle<float> (0.0f, testGlassBottom, 1672.0f, 941.0f - testGlassBottom));
    g.setColour (testPanelColour.brighter (0.4f));
    // The outlines are brighter than the panel by far more than the picture check's tolerance, so
    // they do not count as panel.
    for (const auto& box : vantrellamp::underwater::underwaterBoxes())
        g.drawRect (box.box, 1.0f);
    return image;
}

namespace
{
juce::Image disc (int size, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (colour);
    g.fillEllipse (1.0f, 1.0f, (float) size - 2.0f, (float) size - 2.0f);
    return image;
}

juce::Image cap()
{
    juce::Image image (juce::Image::ARGB, 32, 64, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xffd0d0dc));
    g.fillRoundedRectangle (2.0f, 2.0f, 28.0f, 60.0f, 4.0f);
    return image;
}
} // namespace

bool writeTestArt (const juce::File& folder)
{
    using vantrellamp::face::writeWebp;
    // The chain stops at the first failure, so the pictures after it are not written.
    return writeWebp (folder.getChildFile ("dashboard.webp"), testDashboard(), 90.0f)
           && writeWebp (folder.getChildFile ("knob-drive.webp"), disc (96, juce::Colour (0xff9090a8)), 90.0f)
           && writeWebp (folder.getChildFile ("knob-tone.webp"), disc (64, juce::Colour (0xff8080a0)), 90.0f)
           && writeWebp (folder.getChildFile ("fader-cap.webp"), cap(), 90.0f);
}
} // namespace qdtest
