#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// The horizontal mix and cabinet sliders: a cap travelling along a lit slot, 26 pixels in from
// either end (travel width - 52). A press more than 16 pixels beside the cap jumps it there;
// with steps of 2 or more it moves between steps and reports the step. The owner builds it in
// place and sets its members. Message thread only.
class PlateSlider : public juce::Component
{
public:
    PlateSlider();

    // Moves a stepped slider to step (clamped); onStep (with notify) when the step changed.
    void setStep (int step, bool notify);

    // The travel, max (width - 52, 0), and the cap centre's x for the current value.
    float travel() const noexcept;
    float capX() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    float capAngle = 1.5707964f;  // rotation of the cap art, radians
    float capSize = 0.0f;         // width the cap art is scaled to; not above 0: height - 4
    juce::Colour hoverColour;     // outline glow of the cap under the pointer; transparent: none
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void (float)> onChange; // continuous value changed
    std::function<void (int)> onStep;     // stepped slider moved to another step
    std::function<void (bool)> onHover;
    std::function<void (const juce::MouseEvent&)> onMenu;
    float defaultValue = 0.0f;    // restored by a double-click (continuous sliders only)
    juce::Image cap;
    juce::Colour litStart, litEnd; // gradient of the lit slot; litEnd also marks the current step
    int steps = 0;                // below 2: continuous
    float value = 0.0f;           // 0..1; a stepped slider holds step / (steps - 1)
    float dragStartValue = 0.0f;
    bool dragging = false;

private:
    void setFrom (float f);
    void moveTo (float v);
    int stepOf (float v) const noexcept;

    bool pointerOver = false;
};
} // namespace vantrellamp::face
