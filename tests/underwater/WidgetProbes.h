#pragma once

// Probes for the cabin's widgets: how much of one colour channel a picture holds in an area,
// and where the pixels of a chosen colour lie.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace qdtest
{
// The sum over the area of a channel (0 red, 1 green, 2 blue) weighted by alpha, 0..1 each.
inline double channelInk (const juce::Image& image, int channel, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    area = area.getIntersection (image.getBounds());

    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto v = channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
            sum += (v / 255.0) * (double) c.getFloatAlpha();
        }
    return sum;
}

// The box of the pixels whose channel, weighted by alpha, is above half.
inline juce::Rectangle<int> channelBox (const juce::Image& image, int channel)
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto v = channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
            if ((v / 255.0) * (double) c.getFloatAlpha() > 0.5)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}

// The centre of the pixels that pass the test (-1, -1 when none does).
inline juce::Point<float> centreOf (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    return n > 0 ? juce::Point<float> ((float) (sx / n), (float) (sy / n)) : juce::Point<float> (-1.0f, -1.0f);
}

// The widgets' hot orange (0xffff8a3d), fully or nearly fully covered.
inline bool isHotOrange (juce::Colour c)
{
    return c.getAlpha() > 200 && c.getRed() > 230 && c.getGreen() > 110 && c.getGreen() < 170 && c.getBlue() < 90;
}
} // namespace qdtest
