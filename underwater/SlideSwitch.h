#pragma once

#include "face/Ink.h"
#include "underwater/GrColumn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::tarnholt
{
// A two-place slide switch with a word at each end of the knob's travel; the word on the
// knob's side is lit. Any left click flips it; a right click only asks for the context menu.
// Message thread only.
class SlideSwitch : public juce::Component
{
public:
    SlideSwitch (const face::Ink& ink, const juce::String& name, const juce::String& leftWord,
                 const juce::String& rightWord, bool reversed);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // Where the knob sits from the left: 0 or 1 (the position, turned round when reversed).
    int knobPlace() const noexcept;

    juce::Rectangle<float> slot;     // the track, in the switch's own coordinates
    juce::Image background;          // drawn into the slot first, when valid
    float wordsOffset = 0.0f;        // not drawn; where the words sit below the switch's top
    float wordWidth = 38.0f;         // the most room a position word may take
    float fontHeight = 21.2265625f;  // of both words
    juce::Colour hoverColour;        // glow around the slot while hovered; none when transparent
    std::function<void (int)> onChange;  // the new position
    std::function<void()> onContext;     // a right-button press
    std::function<void (bool)> onHover;  // true on enter, false on exit
    face::Ink ink;
    juce::String name;
    juce::String leftWord, rightWord;
    int positions = 2;
    bool reversed = false; // position 0 puts the knob on the right
    int position = 0;      // 0 or 1

private:
    bool pointerOver = false; // over the switch itself, not a child
};
} // namespace vantrellamp::tarnholt
