#include "underwater/ChannelLever.h"

namespace vantrellamp::tarnholt
{
ChannelLever::ChannelLever (const face::Ink& i, const juce::StringArray& n, const std::vector<float>& s, float x,
                            const std::vector<juce::Point<float>>& p, juce::Point<float> o)
    : ink (i), names (n), origin (o)
{
    for (auto y : s)
        stops.push_back (y - o.y);
    slotX = x - o.x;
    for (auto q : p)
        labelPoints.push_back (q - o);
    count = names.size();
    lever.stiffness = 260.0f;
    lever.damping = 22.0f;
}

float ChannelLever::positionOf (float) const { return stops.empty() ? 0.0f : stops.front(); }
float ChannelLever::detentAt (float) const { return 0.0f; }
juce::Rectangle<float> ChannelLever::handleBox() const { return { slotX - 22.0f, positionOf (lever.position) - 14.0f, 44.0f, 28.0f }; }
void ChannelLever::paint (juce::Graphics&) {}
void ChannelLever::mouseDown (const juce::MouseEvent&) {}
void ChannelLever::mouseDrag (const juce::MouseEvent&) {}
void ChannelLever::mouseUp (const juce::MouseEvent&) {}
void ChannelLever::mouseEnter (const juce::MouseEvent&) { repaint(); }
void ChannelLever::mouseExit (const juce::MouseEvent&) { repaint(); }
} // namespace vantrellamp::tarnholt
