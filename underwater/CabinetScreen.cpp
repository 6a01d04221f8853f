#include "underwater/CabinetScreen.h"

#include "underwater/Readout.h"

namespace vantrellamp::tarnholt
{
CabinetScreen::CabinetScreen (const face::Ink& i, const juce::Image& cap, float capWidth, float capSquash)
    : ink (i), slider (cap)
{
    slider.capSize = capWidth;
    slider.capSquash = capSquash;
    slider.horizontal = true;
    addAndMakeVisible (slider);
}

int CabinetScreen::lastStep() const noexcept { return steps > 1 ? steps - 1 : 0; }
float CabinetScreen::stepSpan() const noexcept { return (float) (lastStep() > 1 ? lastStep() : 1); }
int CabinetScreen::stepOf (float) const noexcept { return 0; }
void CabinetScreen::snapSlider (int) {}
void CabinetScreen::resized() { slider.setBounds (getLocalBounds()); }
void CabinetScreen::timerCallback() {}
} // namespace vantrellamp::tarnholt
