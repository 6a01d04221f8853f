#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrellamp::face
{
// Where a menu opened from a widget goes: next to the widget's place on the screen, in a window
// of its own on the desktop, so that it lies over the editor's GL surface in every host and in
// the stand-alone program alike, at the screen's own size whatever the editor's scale.
inline juce::PopupMenu::Options menuAtWidget (const juce::Component& widget)
{
    return juce::PopupMenu::Options().withTargetScreenArea (widget.getScreenBounds());
}
} // namespace vantrellamp::face
