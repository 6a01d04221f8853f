#include "face/ArtKnob.h"
#include "face/KnobRing.h"
#include "face/Lamp.h"
#include "face/PushButton.h"
#include "face/SegmentMeter.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

namespace vantrellamp::face
{
namespace
{
// The widgets that poll or animate on a timer run through their ticks without touching the
// heap: the console runs dozens of them 30 to 60 times a second.
TEST (WidgetTicks, PollingAndAnimatingAllocateNothing)
{
    float level = -12.0f;
    SegmentMeter meter ([&] { return level; });
    Lamp lamp (juce::Image(), [&] { return level > -20.0f ? 1.0f : 0.0f; }, 300.0, 400.0);
    ArtKnob knob (juce::Image(), { 0.3f, 0.9f, 0.1f });
    KnobRing ring (&knob, juce::Colours::orange, { 40, 40 }, 30.0f, 4.0f);
    PushButton button ("A");
    for (juce::Timer* t : std::initializer_list<juce::Timer*> { &meter, &lamp, &ring })
        t->stopTimer();
    button.setOn (true, false);
    button.stopTimer();

    qdtest::AllocationScope scope;
    for (int i = 0; i < 120; ++i)
    {
        level = i % 40 < 20 ? -12.0f : -80.0f;
        knob.value = (float) (i % 10) / 10.0f;
        meter.timerCallback();
        lamp.timerCallback();
        ring.timerCallback();
        button.timerCallback();
    }
    EXPECT_EQ (scope.count(), 0);
}
} // namespace
} // namespace vantrellamp::face
