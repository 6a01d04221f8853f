#pragma once

#include "face/Look.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// The drive and tone knobs: art turned by a glowing pointer over 270 degrees (value 0 at
// 7:30, 1 at 4:30). Dragging up 280 pixels sweeps the range (1400 with shift), a wheel step
// moves 0.12 per unit of delta and a double-click restores the default. The knob keeps its value
// in 0..1 and reports what the user does through its callbacks; it never touches a parameter.
// Message thread only.
class ArtKnob : public juce::Component
{
public:
    ArtKnob (juce::Image art, Look::PointerLine pointer);

    // Repaints when the shown value differs from the one last painted (after the owner set value).
    void refresh();

    // Whether the pointer is over the knob or a drag is in progress.
    bool isHovered() const noexcept { return pointerOver || dragging; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::function<void()> onDragStart;                    // a gesture begins (press, double-click, wheel step)
    std::function<void()> onDragEnd;                      // the gesture ends
    std::function<void (float)> onChange;                 // the new value
    std::function<void (const juce::MouseEvent&)> onMenu; // right button pressed
    std::function<float (float)> valueMap;                // raw value to shown value; identity when empty
    float defaultValue = 0.5f;                            // restored by a double-click
    std::function<void (bool)> onHover;                   // pointer entered (true) or left (false)
    juce::Image art;                                      // may be invalid: a dark circle then
    float pointerInner, pointerOuter, pointerWidth;       // fractions of the radius
    float value = 0.5f;                                   // shown value, 0..1
    float dragStartValue = 0.0f;
    float rawValue = 0.5f;                                // unmapped value the wheel and double-click work from
    float paintedValue = -1.0f;
    int dragStartY = 0;                                   // screen y of the press
    bool dragging = false;

private:
    float mapped (float raw) const;
    void moveTo (float v);

    bool pointerOver = false;
};
} // namespace vantrellamp::face
