/*
 * Strokes glowing outlines, plots curves of values and finds the opaque part of an image.
 * drawToneCurve only sizes and centres a box and leaves the plotting to drawTrace, while
 * opaqueBounds keeps its results in a map that lives as long as the process.
 */
#include "face/Drawing.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vantrellamp::face
{
void strokeWithGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    juce::Path outline;
    // Turned into a filled shape first, because DropShadow follows a path's filled area and would
    // otherwise glow around the whole interior.
    juce::PathStrokeType (1.6f).createStrokedPath (outline, path);
    juce::DropShadow (colour, 6, {}).drawForPath (g, outline);
    g.setColour (colour.withMultipliedAlpha (0.75f));
    g.fillPath (outline);
}

juce::Rectangle<float> opaqueBounds (const juce::Image& image)
{
    using Entry = std::pair<juce::ImagePixelData::Ptr, juce::Rectangle<float>>;
    // Keyed by address; the Ptr in each entry keeps those pixels alive, so the address cannot pass
    // to another image and return the wrong box.
    static std::map<const juce::ImagePixelData*, Entry> cache;

    auto* pixels = image.getPixelData();
    if (pixels == nullptr)
        return {};

    if (const auto found = cache.find (pixels); found != cache.end())
        return found->second.second;

    // Starting inverted lets the first opaque pixel set all four edges, and right still at -1
    // means none was found.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y).getAlpha() > 128)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

    juce::Rectangle<float> box;
    // The edges are inclusive, hence the + 1: opaque columns 3 to 7 give a width of 5.
    if (right >= 0)
        box = { (float) left, (float) top, (float) (right - left + 1), (float) (bottom - top + 1) };

    cache.emplace (pixels, Entry { juce::ImagePixelData::Ptr (pixels), box });
    return box;
}

void drawTrace (juce::Graphics& g, juce::Rectangle<float> box, const std::vector<float>& values,
                float thickness, juce::Colour colour)
{
    const auto n = values.size();
    if (n < 2)
        return;

    juce::Path trace;
    for (size_t i = 0; i < n; ++i)
    {
        const auto x = box.getX() + (float) i * box.getWidth() / (float) (n - 1);
        // Screen y grows downwards: in a box at y 10 and 20 high, value 0.25 lands at 30 - 5 = 25.
        const auto y = box.getY() + box.getHeight() - box.getHeight() * std::clamp (values[i], 0.0f, 1.0f);

        if (i == 0)
            trace.startNewSubPath (x, y);
        else
            trace.lineTo (x, y);
    }

    g.setColour (colour);
    g.strokePath (trace, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawToneCurve (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& curve,
                    juce::Colour colour, float curveHeight)
{
    static const std::vector<float> flat { 0.5f, 0.5f };
    const auto& values = curve.size() >= 2 ? curve : flat;

    const auto w = std::min (area.getWidth(), 52.0f);
    const juce::Rectangle<float> icon (area.getX() + area.getWidth() / 2.0f - w / 2.0f,
                                       area.getY() + area.getHeight() / 2.0f - curveHeight / 2.0f, w, curveHeight);
    drawTrace (g, icon, values, 1.8042579f, colour);
}
} // namespace vantrellamp::face
