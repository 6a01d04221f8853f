#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// The input and output trims: a cap on a vertical slot with a scale of ticks at its right
// (or, horizontal, the same turned a quarter to the right, value 0 at the left). Value 1 sits
// a margin below the top, 0 a margin above the bottom; a press more than 16 pixels from the
// cap jumps it there. No fine mode and no wheel. Message thread only.
class ColumnFader : public juce::Component
{
public:
    explicit ColumnFader (juce::Image cap);

    // Along the fader (fader space, y down, the top at 0): the two ends of the cap's path and
    // the cap centre for the current value. A horizontal fader's fader-space y is width - x.
    struct Track
    {
        float margin = 0.0f; // where value 1 sits
        float end = 0.0f;    // where value 0 sits
        float length = 0.0f;
        float capSize = 0.0f; // width of the cap art
        float capY = 0.0f;
    };
    Track track() const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    float capSize = 0.0f;   // width the cap art is scaled to; not above 0: the cross size - 8
    float capSquash = 1.0f; // vertical scale of the cap art relative to its width scale
    float scale = 1.0f;     // of the slot, the end margins and the ticks
    juce::Colour hoverColour;
    int tickCount = 10;     // the scale has tickCount + 1 ticks
    int majorTick = 5;      // index of the long tick
    std::function<void()> onDragStart, onDragEnd;
    std::function<void (float)> onChange;
    std::function<void (bool)> onHover;
    std::function<void (const juce::MouseEvent&)> onMenu;
    float defaultValue = 0.5f;
    juce::Image cap;
    float value = 0.5f;     // 0..1, 1 at the top (the right when horizontal)
    float dragStartValue = 0.0f;
    bool dragging = false;
    bool horizontal = false;

private:
    float travelSize() const noexcept;
    float crossSize() const noexcept;
    void moveTo (float v);

    bool pointerOver = false;
};
} // namespace vantrellamp::face
