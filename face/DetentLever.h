#pragma once

#include "face/Spring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// A lever that rests in one of count detents and springs between them at 60 Hz. The derived
// lever says where each detent lies along it (positionOf) and which detent a position is
// nearest (detentAt), and handles the press and drag; this base keeps the index, animates the
// spring, takes the wheel and reports through the callbacks. Message thread only.
class DetentLever : public juce::Component, public juce::Timer
{
public:
    DetentLever() = default;

    // float detent -> float position along the lever.
    virtual float positionOf (float detent) const = 0;
    // float position -> float fractional detent.
    virtual float detentAt (float position) const = 0;

    // Clamps the index into 0..count - 1, springs there and, with notify, calls onIndex when
    // the index changed. The lever always animates; animate is not read.
    void setIndex (int newIndex, bool animate, bool notify);

    void timerCallback() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::function<void (int)> onIndex;
    std::function<void()> onRelease;
    std::function<void (float)> onPosition;
    int count = 1;
    int index = 0;
    bool dragging = false;
    float dragOffset = 0.0f;
    Spring lever;
};
} // namespace vantrellamp::face
