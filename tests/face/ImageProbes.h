#pragma once

// Probes of pictures painted in the test itself: sums, centres and boxes of ink, and pixel
// comparisons, so that drawings are checked against other drawings made in the same process
// and never against stored pictures.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace qdtest
{
inline juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

// Paints into a new transparent image.
inline juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& painter)
{
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    painter (g);
    return image;
}

struct Ink
{
    double sum = 0.0; // alpha, 0..1 per pixel
    double x = 0.0;   // alpha-weighted centre
    double y = 0.0;
    juce::Rectangle<int> box; // pixels whose alpha exceeds the threshold
};

inline Ink inkOf (const juce::Image& image, int threshold = 0, juce::Rectangle<int> within = {})
{
    if (within.isEmpty())
        within = image.getBounds();

    Ink ink;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
        {
            const auto a = image.getPixelAt (x, y).getAlpha();
            ink.sum += a / 255.0;
            ink.x += x * (a / 255.0);
            ink.y += y * (a / 255.0);
            if (a > threshold)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }

    if (ink.sum > 0)
    {
        ink.x /= ink.sum;
        ink.y /= ink.sum;
    }
    if (right >= 0)
        ink.box = { left, top, right - left + 1, bottom - top + 1 };
    return ink;
}

// The largest difference of any channel of any pixel (premultiplied, as stored).
inline int largestDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 256;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int largest = 0;
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
        {
            const auto* pa = da.getPixelPointer (x, y);
            const auto* pb = db.getPixelPointer (x, y);
            for (int c = 0; c < 4; ++c)
                largest = std::max (largest, std::abs ((int) pa[c] - (int) pb[c]));
        }
    return largest;
}
} // namespace qdtest
