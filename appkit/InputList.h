#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tollvane::appkit
{
// The look of an InputList; the defaults are the stand-alone program's input menu.
struct InputListStyle
{
    juce::Colour background { 0xff111119 };
    juce::Colour titleColour { 0xff6f6b86 };
    juce::Colour labelColour { 0xffa6a2bd }; // labels and hints of cells not chosen
    juce::Colour accent { 0xffff8a3d };      // a chosen cell's outline, label and hint
    juce::Colour selectedFill { 0xff15151f };
    juce::Colour meterTrack { 0xff050509 };
    juce::Colour meterFill { 0xff9778ff };
    juce::Colour meterHot { 0xffff8a3d };
    float floorDb = -60.0f; // dB: shown as an empty meter
    float hotDb = -3.0f;    // dB: from here on the bar is meterHot
    float textHeight = 13.0f;

    std::function<juce::Font (float height)> font = [] (float height) { return juce::Font (height); };
    std::function<void (juce::Graphics&, const juce::String&, juce::Rectangle<float>, const juce::Font&, juce::Justification)> drawText =
        [] (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& f, juce::Justification justification)
    {
        g.setFont (f);
        g.drawText (text, area, justification, false);
    };
    std::function<float (const juce::String&, const juce::Font&)> textWidth =
        [] (const juce::String& text, const juce::Font& f) { return f.getStringWidthFloat (text); };
};

// A grid of device inputs for a menu: each cell shows "IN n", a short hint and a live level
// meter, and the chosen inputs are outlined. It knows nothing of devices: the owner's callbacks
// say which inputs are chosen, what each is hinted as, how loud each is and what a click does.
// The grid is fixed at construction: at most 8 cells per column, filled column by column.
// Message thread only.
class InputList : public juce::Component, private juce::Timer
{
public:
    // Each may be empty: nothing chosen, no hint, level 0, clicks do nothing.
    struct Callbacks
    {
        std::function<bool (int input)> selected;
        std::function<juce::String (int input)> hint;
        std::function<float (int input)> level; // linear peak, 1 = full scale
        std::function<void (int input, const juce::ModifierKeys&)> clicked;
    };

    static constexpr int maxCells = 64;
    static constexpr int cellWidth = 156;
    static constexpr int cellHeight = 28;
    static constexpr int titleBand = 38;

    // The title is shown upper-cased; the count is clamped to 1..64. Sizes itself.
    InputList (const juce::String& title, int count, InputListStyle style, Callbacks callbacks);

    int cellCount() const noexcept { return count; }
    int columnCount() const noexcept { return columns; }
    int rowCount() const noexcept { return rows; }
    int leftMargin() const noexcept { return margin; }
    juce::Rectangle<int> cellArea (int input) const noexcept;

    // The meter's width in a cell: it gives up room to a hint.
    static int meterWidth (bool hinted) noexcept { return hinted ? 62 : 86; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void paintCell (juce::Graphics&, int input, const juce::Font&);

    juce::String title;
    int count = 1;
    int columns = 1;
    int rows = 1;
    int margin = 0;
    InputListStyle style;
    Callbacks callbacks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputList)
};
} // namespace tollvane::appkit
