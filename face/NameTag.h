#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrellamp::face
{
// The readout bubble that follows hover and drag actions: a text centred above a point of the
// console, kept inside its parent, hidden while the text is empty. It lets every click
// through. Message thread only.
class NameTag : public juce::Component
{
public:
    NameTag();

    // Shows text centred above at (in the parent's coordinates); an empty text hides the tag.
    void say (juce::Point<float> at, const juce::String& text);

    void paint (juce::Graphics& g) override;

    juce::String text;

    static constexpr float textPx = 21.2265625f;
};
} // namespace vantrellamp::face
