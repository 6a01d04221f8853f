#pragma once

// The analysis records a tuner display reads, filled by hand, and probes of what it paints.

#include "face/Palette.h"
#include "tunergui/TunerFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qdtest
{
struct TunerRecords
{
    vantrellamp::NeedleTuner needle;
    vantrellamp::StrobeTuner strobe;
    vantrellamp::PolyTuner poly;

    TunerRecords()
    {
        const int numbers[] = { 1, 2, 4 };
        for (int i = 0; i < 3; ++i)
            strobe.harmonics[(size_t) i].number = numbers[i];
    }

    // A pitch on the needle: median and smoothed cents.
    void pitch (float hz, float cents)
    {
        needle.medianPitch = hz;
        needle.smoothedCents = cents;
    }

    // The 4-string bass tuning E1 A1 D2 G2.
    void bass4()
    {
        poly.strings = 4;
        poly.notes = { 28, 33, 38, 43, 0, 0 };
        poly.showPoly = true;
        poly.published.count = 4;
    }

    std::unique_ptr<vantrellamp::face::TunerFace> display (juce::Rectangle<int> bounds,
                                                           const vantrellamp::face::Places& places = {})
    {
        auto face = std::make_unique<vantrellamp::face::TunerFace> (&needle, &strobe, &poly, places);
        face->setBounds (bounds);
        return face;
    }
};

inline juce::Image paintDisplay (vantrellamp::face::TunerFace& face)
{
    juce::Image image (juce::Image::ARGB, face.getWidth(), face.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    face.paint (g);
    return image;
}

// Whether a pixel shows a colour (un-premultiplied channels within tolerance) at some alpha.
inline bool shows (juce::Colour pixel, juce::Colour colour, int minimumAlpha = 200, int tolerance = 12)
{
    return pixel.getAlpha() >= minimumAlpha && std::abs (pixel.getRed() - colour.getRed()) <= tolerance
           && std::abs (pixel.getGreen() - colour.getGreen()) <= tolerance
           && std::abs (pixel.getBlue() - colour.getBlue()) <= tolerance;
}

// How many pixels in an area show the colour.
inline int countShowing (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int minimumAlpha = 200,
                         int tolerance = 12)
{
    area = area.getIntersection (image.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += shows (image.getPixelAt (x, y), colour, minimumAlpha, tolerance);
    return n;
}

// The largest alpha in an area.
inline int mostAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, (int) image.getPixelAt (x, y).getAlpha());
    return most;
}

// The centres of the runs of pixels along a row whose alpha exceeds the threshold.
inline std::vector<float> runCentres (const juce::Image& image, int y, int from, int to, int threshold)
{
    std::vector<float> centres;
    double weighted = 0, sum = 0;
    for (int x = from; x <= to; ++x)
    {
        const auto a = x < to ? image.getPixelAt (x, y).getAlpha() : 0;
        if (a > threshold)
        {
            weighted += x * (double) a;
            sum += a;
        }
        else if (sum > 0)
        {
            centres.push_back ((float) (weighted / sum) + 0.5f); // pixel x covers x .. x + 1
            weighted = sum = 0;
        }
    }
    return centres;
}
} // namespace qdtest
