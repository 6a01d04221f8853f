#pragma once

#include "appkit/InputList.h"

namespace qdtest
{
// The list painted into an image of its size, at pixel scale 1.
inline juce::Image paintedList (juce::Component& list)
{
    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    juce::Graphics g (image);
    list.paintEntireComponent (g, true);
    return image;
}

// The row through the middle of a cell's meter.
inline int meterRow (juce::Rectangle<int> cell) noexcept
{
    return cell.getY() + 14;
}

// How many pixels of the meter's middle row, from the meter's left end on, differ from the
// background without a break: the drawn meter's length.
inline int meterRun (const juce::Image& image, juce::Rectangle<int> cell, juce::Colour background)
{
    const int y = meterRow (cell);
    int run = 0;
    for (int x = cell.getX() + 58; x < cell.getRight() && image.getPixelAt (x, y) != background; ++x)
        ++run;
    return run;
}

// The colour in the middle row of a cell's meter, the given number of pixels from its left end.
inline juce::Colour meterPixel (const juce::Image& image, juce::Rectangle<int> cell, int fromLeft)
{
    return image.getPixelAt (cell.getX() + 58 + fromLeft, meterRow (cell));
}
} // namespace qdtest
