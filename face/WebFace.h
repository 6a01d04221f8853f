#pragma once

// The value shapes of the web face description (places.json): rectangles, points and colours
// as JSON values, the opaque bounds of a sprite and the emblem spring's rise time.

#include <juce_graphics/juce_graphics.h>

namespace vantrellamp::face
{
// {"x", "y", "w", "h"}, each widened to double.
juce::var webRect (juce::Rectangle<float> r);
// {"x", "y"}.
juce::var webPoint (juce::Point<float> p);
// "#rrggbbaa" in lower case, alpha last.
juce::String webColour (juce::Colour c);
// The box of the pixels whose un-premultiplied alpha is above 128, in the picture's pixels;
// empty (0, 0, 0, 0) when there is none.
juce::Rectangle<int> opaquePixelBounds (const juce::Image& picture);
// Seconds a spring of this stiffness and damping takes from 0 to 95 % of the way to 1, in
// steps of 1/60 s in float arithmetic; at most about 5.
float webRiseSeconds (float stiffness, float damping);
} // namespace vantrellamp::face
