#pragma once

#include "face/Spring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// The face's round push button (keys, registers, history keys): a cap that sinks when pressed
// and a lamp ring that lights while on, both sprung at 60 Hz while they move. A toggling
// button flips on a click released inside it; a release outside cancels. Message thread only.
class PushButton : public juce::Component, public juce::Timer
{
public:
    explicit PushButton (const juce::String& label);
    ~PushButton() override;

    // Latches on or off; with notify, onToggle. Nothing when the state is already on.
    void setOn (bool on, bool notify);

    // Whether the pointer is over the button.
    bool isHovered() const noexcept { return pointerOver; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void enablementChanged() override;

    juce::String label;
    bool toggles = true; // a click flips on; when false a click calls onClick
    std::function<void (juce::Graphics&, juce::Rectangle<float>, bool down, float light)> paintOverride;
    std::function<void (bool)> onToggle;
    std::function<void()> onClick;
    std::function<void (const juce::MouseEvent&)> onMenu;
    std::function<void (bool)> onHover;
    bool on = false;
    bool pressed = false;
    Spring press { 0.0f, 0.0f, 0.0f, 1800.0f, 46.0f }; // 1 pressed, 0.45 latched on, 0 off
    Spring light { 0.0f, 0.0f, 0.0f, 600.0f, 50.0f };  // 1 on, 0 off

private:
    void updateCursor();

    bool pointerOver = false;
};

// The built-in face in box: bezel, well, lamp ring lit by light (0..1) and a cap pushed in by
// press (0 up, 1 down; up to 1.2 while it overshoots).
void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> box, float press, float light);
} // namespace vantrellamp::face
