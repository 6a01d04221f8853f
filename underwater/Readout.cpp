#include "underwater/Readout.h"

namespace vantrellamp::tarnholt
{
void Readout::paint (juce::Graphics&) {}

bool Readout::show (const juce::String& newText)
{
    if (newText == text)
        return false;
    text = newText;
    repaint();
    return true;
}
} // namespace vantrellamp::tarnholt
