#include "underwater/scene/UnderwaterDrive.h"

#include <cmath>

namespace vantrellamp::underwater
{
GlassMask::GlassMask (const juce::Image& panel)
{
    if (! panel.isValid())
        return;
    width = panel.getWidth();
    height = panel.getHeight();
    glass.assign ((size_t) width * (size_t) height, false);
    const auto argb = panel.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* line = pixels.getLinePointer (y);
        for (int x = 0; x < width; ++x)
        {
            const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (line + (size_t) x * (size_t) pixels.pixelStride);
            glass[(size_t) y * (size_t) width + (size_t) x] = pixel->getAlpha() < 128;
        }
    }
}

bool GlassMask::isGlassAt (float x, float y) const noexcept
{
    if (empty() || ! (x >= 0.0f && x < 1.0f && y >= 0.0f && y < 1.0f))
        return false;
    const int px = std::min (width - 1, (int) std::floor (x * (float) width));
    const int py = std::min (height - 1, (int) std::floor (y * (float) height));
    return glass[(size_t) py * (size_t) width + (size_t) px];
}
} // namespace vantrellamp::underwater
