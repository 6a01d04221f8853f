#include "underwater/SlideSwitch.h"

namespace vantrellamp::tarnholt
{
SlideSwitch::SlideSwitch (const face::Ink& i, const juce::String& n, const juce::String& l, const juce::String& r, bool rev)
    : ink (i), name (n), leftWord (l), rightWord (r), reversed (rev)
{
}

int SlideSwitch::knobPlace() const noexcept { return reversed ? 1 - position : position; }
void SlideSwitch::paint (juce::Graphics&) {}
void SlideSwitch::mouseDown (const juce::MouseEvent&) {}
void SlideSwitch::mouseEnter (const juce::MouseEvent&) {}
void SlideSwitch::mouseExit (const juce::MouseEvent&) {}
} // namespace vantrellamp::tarnholt
