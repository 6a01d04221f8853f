/*
 * Passes on the opaque box of a picture, or nothing when the picture is null or the box has no
 * area.
 */
#include "face/WidgetArt.h"

#include "face/Drawing.h"

namespace vantrellamp::face
{
std::optional<juce::Rectangle<float>> usableArtBox (const juce::Image& art)
{
    if (! art.isValid())
        return std::nullopt;

    const auto box = opaqueBounds (art);
    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return std::nullopt;

    return box;
}
} // namespace vantrellamp::face
