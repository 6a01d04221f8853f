#include "underwater/GrColumn.h"

namespace vantrellamp::tarnholt
{
void drawFittedWord (juce::Graphics&, const face::Ink&, const juce::String&, juce::Point<float>, float, float, juce::Colour) {}

void GrColumn::paint (juce::Graphics&) {}
void GrColumn::timerCallback() {}
} // namespace vantrellamp::tarnholt
