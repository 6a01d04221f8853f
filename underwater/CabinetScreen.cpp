#include "underwater/CabinetScreen.h"

#include "underwater/Readout.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::tarnholt
{
CabinetScreen::CabinetScreen (const face::Ink& i, const juce::Image& cap, float capWidth, float capSquash)
    : ink (i), slider (cap)
{
    slider.capSize = capWidth;
    slider.capSquash = capSquash;
    slider.horizontal = true;
    slider.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    slider.tickCount = lastStep();
    slider.majorTick = -1;

    slider.onDragStart = [this] { draggedStep = stepGetter ? stepGetter() : -1; };
    slider.onChange = [this] (float v)
    {
        const int c = stepOf (v);
        snapSlider (c);
        if (c != draggedStep)
        {
            draggedStep = c;
            if (onStep)
                onStep (c);
            timerCallback();
        }
    };
    slider.onDragEnd = [this]
    {
        const int c = stepOf (slider.value);
        draggedStep = -1;
        snapSlider (c);
        if (onCommit)
            onCommit (c);
        timerCallback();
    };
    // A right click is the slider's own and changes nothing: with a menu callback set, the
    // fader takes the press no further.
    slider.onMenu = [] (const juce::MouseEvent&) {};

    addAndMakeVisible (slider);
    startTimerHz (4);
}

int CabinetScreen::lastStep() const noexcept
{
    // An empty cabinet list still has the one place the slider can sit.
    return std::max (steps, 1) - 1;
}

float CabinetScreen::stepSpan() const noexcept
{
    return (float) std::max (lastStep(), 1);
}

int CabinetScreen::stepOf (float value) const noexcept
{
    return std::clamp ((int) std::lround (value * stepSpan()), 0, lastStep());
}

void CabinetScreen::snapSlider (int step)
{
    const float v = std::clamp ((float) step / stepSpan(), 0.0f, 1.0f);
    if (std::abs (slider.value - v) >= 1.0e-6f)
    {
        slider.value = v;
        slider.repaint();
    }
}

void CabinetScreen::resized()
{
    slider.tickCount = lastStep();
    slider.hoverColour = accent;
    slider.setBounds (getLocalBounds());
}

void CabinetScreen::timerCallback()
{
    const auto text = nameSource ? nameSource() : juce::String();
    if (text != lastText)
    {
        lastText = text;
        if (nameReadout != nullptr)
        {
            nameReadout->colour = ink.values;
            nameReadout->show (text);
        }
    }

    // While the slider is dragged it follows the pointer, not the step in force.
    if (draggedStep >= 0 || ! stepGetter)
        return;

    const int s = stepGetter();
    if (s >= 0 && std::abs (slider.value - (float) s / stepSpan()) > 0.001f)
        snapSlider (s);
}
} // namespace vantrellamp::tarnholt
