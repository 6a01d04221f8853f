/*
 * Draws a grid of inputs with live meters and reports clicks on its cells. The constructor fixes
 * the grid and the component's size; painting and hit testing both take their cells from cellArea,
 * so they cannot drift apart. Nothing about the inputs is stored: a 30 Hz timer repaints the list,
 * and each paint asks the callbacks afresh for selection, hint and level.
 */
#include "appkit/InputList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace tollvane::appkit
{
namespace
{
constexpr int gridTop = InputList::titleBand;
constexpr int meterLeft = 58;
constexpr int meterTop = 11;
constexpr int meterHeight = 6;
constexpr float meterRadius = 3.0f;
constexpr int leastBar = 6;

// Level thresholds are compared as gains: a level given as exactly the threshold's gain then
// lands on the side the decibels say, which the logarithm's rounding would not promise.
float gainOf (float db) noexcept
{
    // The very low cut-off replaces the framework's default of -100 dB, below which a threshold
    // would turn into gain 0.
    return juce::Decibels::decibelsToGain (db, -1000.0f);
}
} // namespace

InputList::InputList (const juce::String& titleText, int cells, InputListStyle styleToUse, Callbacks callbacksToUse)
    : title (titleText.toUpperCase()),
      count (std::clamp (cells, 1, maxCells)),
      style (std::move (styleToUse)),
      callbacks (std::move (callbacksToUse))
{
    // Both divisions round up. Ten cells give 2 columns of 5 rows, so the grid is 2 * 156 + 20 =
    // 332 wide, unless the title needs more, and 5 * 28 + 48 = 188 high.
    columns = (count + 7) / 8;
    rows = (count + columns - 1) / columns;

    const auto titleWidth = juce::roundToInt (style.textWidth (title, style.font (style.textHeight))) + 36;
    const auto width = std::max (columns * cellWidth + 20, titleWidth);
    margin = (width - columns * cellWidth) / 2;
    setSize (width, rows * cellHeight + 48);

    startTimerHz (30);
}

juce::Rectangle<int> InputList::cellArea (int input) const noexcept
{
    // Cells run down each column first: with 5 rows, input 7 is in column 1, row 2, at y = 38 + 2
    // * 28 = 94.
    return { margin + (input / rows) * cellWidth, gridTop + (input % rows) * cellHeight, cellWidth, cellHeight };
}

void InputList::timerCallback()
{
    repaint(); // the meters move
}

void InputList::paint (juce::Graphics& g)
{
    g.fillAll (style.background);

    const auto font = style.font (style.textHeight);
    g.setColour (style.titleColour);
    style.drawText (g,
                    title,
                    juce::Rectangle<float> (18.0f, 0.0f, (float) (getWidth() - 36), (float) std::min (titleBand, getHeight())),
                    font,
                    juce::Justification::centredLeft);

    for (int i = 0; i < count; ++i)
        paintCell (g, i, font);
}

void InputList::paintCell (juce::Graphics& g, int input, const juce::Font& font)
{
    const auto cell = cellArea (input);
    const auto x = (float) cell.getX();
    const auto y = (float) cell.getY();

    auto textColour = style.labelColour;
    if (callbacks.selected && callbacks.selected (input))
    {
        const juce::Rectangle<float> box (x + 2.0f, y + 2.0f, 152.0f, 24.0f);
        g.setColour (style.selectedFill);
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (style.accent);
        g.drawRoundedRectangle (box, 4.0f, 1.0f);
        textColour = style.accent;
    }

    g.setColour (textColour);
    style.drawText (g, "IN " + juce::String (input + 1), { x + 10.0f, y, 44.0f, (float) cellHeight }, font,
                    juce::Justification::centredLeft);

    // The full meter ends at 58 + 86 = 144, where the hint's area ends too; with a hint it stops
    // at 120, clear of the hint's start at 126.
    int meter = meterWidth (false);
    const auto hint = callbacks.hint ? callbacks.hint (input) : juce::String();
    if (hint.isNotEmpty())
    {
        style.drawText (g, hint, { x + 126.0f, y, 18.0f, (float) cellHeight }, font, juce::Justification::centredRight);
        meter = meterWidth (true);
    }

    g.setColour (style.meterTrack);
    g.fillRoundedRectangle ({ x + meterLeft, y + meterTop, (float) meter, (float) meterHeight }, meterRadius);

    const auto level = callbacks.level ? callbacks.level (input) : 0.0f;
    // Written as a negation so that NaN is dropped as well; silence never reaches the logarithm.
    if (! (level > gainOf (style.floorDb)))
        return;

    const auto db = 20.0f * std::log10 (level);
    // With the floor at -60 dB, level 0.1 is -20 dB and fills 40/60 of the meter; levels above 1
    // stay at full width.
    const auto fraction = std::clamp ((db - style.floorDb) / (0.0f - style.floorDb), 0.0f, 1.0f);
    // The least width is twice the corner radius, so the shortest bar keeps its round ends.
    const auto bar = std::max ((float) meter * fraction, (float) leastBar);
    g.setColour (level >= gainOf (style.hotDb) ? style.meterHot : style.meterFill);
    g.fillRoundedRectangle ({ x + meterLeft, y + meterTop, bar, (float) meterHeight }, meterRadius);
}

void InputList::mouseDown (const juce::MouseEvent& event)
{
    const auto at = event.getPosition();
    for (int i = 0; i < count; ++i)
    {
        if (! cellArea (i).contains (at))
            continue;

        if (callbacks.clicked)
        {
            // The click may close the menu that holds this list, and so delete it.
            const juce::Component::SafePointer<InputList> self (this);
            callbacks.clicked (i, event.mods);
            if (self != nullptr)
                repaint();
        }
        // Reached after a callback that may have deleted this list, so no member may be used from
        // here on.
        return;
    }
}
} // namespace tollvane::appkit
