#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vantrellamp::face
{
// The opaque box of a widget's art when the art can be drawn: a valid image with at least one
// clearly opaque pixel (opaqueBounds). Art whose opaque box is empty scales to no finite size,
// so it counts as missing and the widget draws its own fallback shape instead.
std::optional<juce::Rectangle<float>> usableArtBox (const juce::Image& art);

// The millisecond clock the animated widgets read (the framework's high-resolution counter);
// a widget holds it as a plain function pointer so that a test can stand in for time.
using MillisecondClock = double (*)() noexcept;
} // namespace vantrellamp::face
