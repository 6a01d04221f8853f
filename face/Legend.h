#pragma once

#include "face/WidgetArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// A caption and a value printed on the face (readouts such as "CPU 12%"), optionally with a
// live dot after them. It can be clicked, double-clicked and, when onDragBy is set, dragged
// vertically or wheeled (a wheel step reports 40 pixels per unit of delta). A move under 4
// pixels still counts as a click. Message thread only.
class Legend : public juce::Component, private juce::Timer
{
public:
    explicit Legend (float fontHeight);
    ~Legend() override;

    // Stores both texts; repaints only when one of them differs.
    void setTexts (const juce::String& caption, const juce::String& value);

    // The width both texts, their gap and the dot take.
    float naturalWidth() const;

    // How far the lit dot's glow reaches beyond the dot.
    static constexpr float dotGlow = 5.0f;
    // Where the lit dot is drawn, in the legend's own coordinates, as its texts are placed and
    // squeezed (its glow reaches dotGlow further).
    juce::Rectangle<float> dotArea() const;
    // From where to where the texts are drawn, in the legend's own coordinates.
    juce::Range<float> textSpan() const;

    // Lights the texts for 110 ms (and paints again 120 ms later, when the light is out).
    void flash();

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    juce::Colour captionColour { 0xffc9b8f5 };
    juce::Colour valueColour { 0xffece9f6 };
    juce::Colour edgeColour;  // copy of each text 1 px lower; transparent: none
    juce::Colour shadeColour; // copy of each text 1 px higher; transparent: none
    float weight = 0.0f;
    bool upperCase = true;
    bool leftAligned = false;
    bool squeeze = false;     // texts wider than the legend are squeezed horizontally
    float inset = 0.0f;       // kept free of text at each side (a reading inside its screen)
    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    std::function<void()> onDragStart, onDragEnd;
    std::function<void (float)> onDragBy; // pixels, upwards positive
    std::function<void (bool)> onHover;
    float fontHeight;
    juce::String caption, value;
    bool dot = false;
    bool dragging = false;
    int lastY = 0;            // screen y of the last drag step
    double flashUntil = 0.0;  // ms
    MillisecondClock clock = &juce::Time::getMillisecondCounterHiRes;

private:
    void timerCallback() override;

    struct Widths
    {
        float caption = 0.0f, value = 0.0f, gap = 0.0f;
    };
    Widths widths() const;

    // The texts' start and the horizontal squeeze about the anchor, as painted: centred (or
    // left-aligned) with room for the dot's glow, squeezed when that is wider than the legend.
    struct Placing
    {
        float x = 0.0f, scale = 1.0f, anchor = 0.0f;
        float squeezed (float at) const { return anchor + (at - anchor) * scale; }
    };
    Placing placing (const Widths& w) const;
    juce::String shown (const juce::String& text) const;

    bool pointerOver = false;
};
} // namespace vantrellamp::face
