/*
 * Keeps a clamped index, aims the spring at it and lets a 60 Hz timer carry the lever there.
 */
#include "face/DetentLever.h"

#include <algorithm>

namespace vantrellamp::face
{
void DetentLever::setIndex (int newIndex, bool, bool notify)
{
    const int i = std::max (0, std::min (newIndex, count - 1));
    const int before = index;
    lever.target = (float) i;
    index = i;
    startTimerHz (60);
    if (i != before && notify && onIndex)
        onIndex (i);
}

void DetentLever::timerCallback()
{
    // The step that stops the timer is still painted and reported, so onPosition gets the final
    // position.
    if (! lever.step (1.0f / 60.0f))
        stopTimer();
    repaint();
    if (onPosition)
        onPosition (lever.position);
}

void DetentLever::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const float d = wheel.deltaY * (wheel.isReversed ? -1.0f : 1.0f);
    if (d == 0.0f)
        return;

    const int before = index;
    // One detent per event, whatever the size of the delta; a negative one raises the index.
    const int next = std::max (0, std::min (index + (d < 0.0f ? 1 : -1), count - 1));
    index = next;
    lever.target = (float) next;
    startTimerHz (60);
    if (next != before && onIndex)
        onIndex (next);
}
} // namespace vantrellamp::face
