/*
 * Drives the gate learner and the glass pane that shows its progress, tick by tick and without
 * waiting for real time. A run takes 90 ticks, of which the middle 60 are measured; the learner
 * then writes the gate's threshold and switch and reports through its callbacks. The glass takes
 * those callbacks over from whoever set them, so a rig with a glass sees the outcome in the
 * glass's message and not in its own results. Other tests cover what the host hears, allocation
 * during a run, and the glass's layout and drawing.
 */
#include "face/GateLearner.h"
#include "face/LearnGlass.h"
#include "face/Palette.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantrellamp
{
namespace
{
using qdtest::ProcessorHarness;

// What the host hears of the processor's parameters: gestures and values by parameter index.
struct HostEar : juce::AudioProcessorListener
{
    // An index appears here only once something was heard for it, so comparing a whole map also
    // shows that no other parameter was touched.
    std::map<int, int> begins, ends;
    std::map<int, std::vector<float>> values;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values[index].push_back (value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }
};

// A learner on a real processor's parameters, with a level the test sets by hand. The processor
// and the level are declared before the learner, which is built from them and must be destroyed
// first.
struct LearnRig
{
    std::unique_ptr<AmpProcessor> processor = ProcessorHarness::create();
    std::atomic<float> level { -120.0f };
    GateLearner learner { processor->parameters, level };
    std::vector<GateLearner::Result> results;
    int starts = 0;

    LearnRig()
    {
        // These callbacks last only until a LearnGlass is made on the learner.
        learner.onStart = [this] { ++starts; };
        learner.onResult = [this] (GateLearner::Result r) { results.push_back (r); };
    }

    juce::RangedAudioParameter& gateOn() { return *processor->parameters.getParameter ("gate_on"); }
    juce::RangedAudioParameter& threshold() { return *processor->parameters.getParameter ("gate_threshold"); }
    // Parameters hold a value from 0 to 1; this converts it back to decibels.
    float thresholdDb() { return threshold().convertFrom0to1 (threshold().getValue()); }

    // Runs ticks first..last (1-based) with the level each tick gets from the function.
    template <typename LevelOf>
    void run (int first, int last, LevelOf levelOf)
    {
        for (int tick = first; tick <= last; ++tick)
        {
            // The level has to be stored before the tick, which reads it. Calling the timer's
            // callback directly makes a run take no real time.
            level.store (levelOf (tick));
            learner.timerCallback();
        }
    }
};

TEST (GateLearner, LearnsTheLoudestLevelPlusSixWithinItsRange)
{
    struct Case
    {
        float loudest;
        // Status 0 is a learnt threshold, 1 is nothing heard and 2, in a later test, a cancelled
        // run. The last two carry -999 as their threshold.
        int status;
        float threshold;
    };
    // Below -75 dB nothing was heard, however close: -76 and -78 learn nothing either.
    const Case cases[] = { { -50.0f, 0, -44.0f }, { -5.0f, 0, -10.0f }, { -75.0f, 0, -69.0f }, { -75.5f, 1, -999.0f },
                           { -76.0f, 1, -999.0f }, { -78.0f, 1, -999.0f }, { -100.0f, 1, -999.0f } };
    // The threshold is the loudest level plus 6, held at -10 at most: -50 gives -44, while -5
    // would give 1 and so becomes -10. At -75 the level still counts and gives -69.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loudest);
        LearnRig rig;
        const float thresholdBefore = rig.threshold().getValue();
        rig.learner.start();
        EXPECT_EQ (rig.starts, 1);
        EXPECT_TRUE (rig.learner.isTimerRunning());
        // quiet except one tick of the measuring window at the loudest level
        rig.run (1, 89, [&] (int tick) { return tick == 40 ? c.loudest : -90.0f; });
        EXPECT_TRUE (rig.results.empty());
        rig.run (90, 90, [] (int) { return -90.0f; });
        ASSERT_EQ (rig.results.size(), 1u);
        EXPECT_EQ (rig.results[0].status, c.status);
        EXPECT_EQ (rig.results[0].threshold, c.threshold);
        EXPECT_FALSE (rig.learner.running);
        EXPECT_FALSE (rig.learner.isTimerRunning());
        // Levels are kept for the whole run, including the ticks outside the measuring window, and
        // remain after it ends.
        EXPECT_EQ (rig.learner.levels.size(), 90u);

        if (c.status == 0)
        {
            // The tolerance allows for the trip through the 0 to 1 range, which the reported
            // threshold does not make.
            EXPECT_NEAR (rig.thresholdDb(), c.threshold, 1e-4);
            EXPECT_GT (rig.gateOn().getValue(), 0.5f);
        }
        else
        {
            // A run that heard nothing must leave both parameters as they were; the gate starts
            // switched off.
            EXPECT_EQ (rig.threshold().getValue(), thresholdBefore);
            EXPECT_LT (rig.gateOn().getValue(), 0.5f);
        }
    }
}

TEST (GateLearner, IgnoresTheFirstAndLastHalfSecond)
{
    LearnRig rig;
    rig.learner.start();
    // Ticks 16 to 75 are measured. One 0 dB tick let in from either end would raise the result
    // from -54 to -10.
    rig.run (1, 90, [] (int tick) { return tick < 16 || tick > 75 ? 0.0f : -60.0f; });
    ASSERT_EQ (rig.results.size(), 1u);
    EXPECT_EQ (rig.results[0].status, 0);
    EXPECT_EQ (rig.results[0].threshold, -54.0f);
}

TEST (GateLearner, TouchingTheGateCancelsAtTheNextTick)
{
    for (const bool moveThreshold : { true, false })
    {
        SCOPED_TRACE (moveThreshold);
        LearnRig rig;
        rig.learner.start();
        rig.run (1, 30, [] (int) { return -40.0f; });
        auto& touched = moveThreshold ? rig.threshold() : rig.gateOn();
        // The value must differ from the one at the start for the touch to be noticed, so the
        // switch, which is off, is turned on.
        const float userValue = moveThreshold ? touched.convertTo0to1 (-30.0f) : 1.0f;
        touched.setValueNotifyingHost (userValue);
        // Setting the parameter reports nothing by itself; the learner finds the change when it
        // next ticks, here on tick 31.
        EXPECT_TRUE (rig.results.empty());
        rig.learner.timerCallback();
        ASSERT_EQ (rig.results.size(), 1u);
        EXPECT_EQ (rig.results[0].status, 2);
        EXPECT_EQ (rig.results[0].threshold, -999.0f);
        EXPECT_FALSE (rig.learner.running);
        // Cancelling must not overwrite what the user has just set.
        EXPECT_EQ (touched.getValue(), userValue);
        // Going on past tick 90 shows that a cancelled run doesn't finish later and report twice.
        rig.run (32, 100, [] (int) { return -40.0f; });
        EXPECT_EQ (rig.results.size(), 1u);
    }
}

TEST (GateLearner, TheHostSeesOneGesturePerParameter)
{
    LearnRig rig;
    HostEar ear;
    rig.processor->addListener (&ear);
    rig.learner.start();
    rig.run (1, 90, [] (int) { return -50.0f; });
    // The ear is destroyed before the rig, so it must be off the processor's list by then.
    rig.processor->removeListener (&ear);

    const int thresholdIndex = rig.threshold().getParameterIndex();
    const int switchIndex = rig.gateOn().getParameterIndex();
    EXPECT_EQ (ear.begins, (std::map<int, int> { { thresholdIndex, 1 }, { switchIndex, 1 } }));
    EXPECT_EQ (ear.ends, ear.begins);
    // One value inside the one gesture: the host gets the final threshold, with no steps on the
    // way.
    ASSERT_EQ (ear.values[thresholdIndex].size(), 1u);
    EXPECT_NEAR (rig.threshold().convertFrom0to1 (ear.values[thresholdIndex][0]), -44.0f, 1e-4);
    EXPECT_EQ (ear.values[switchIndex], std::vector<float> { 1.0f });
}

TEST (GateLearner, ARunsTicksAllocateNothingUntilItWrites)
{
    LearnRig rig;
    face::LearnGlass glass (rig.learner);
    glass.stopTimer();
    rig.learner.start(); // makes room for the whole run
    {
        qdtest::AllocationScope scope;
        // Stops one tick short of the end, as the 90th writes the parameters and reports, which
        // may allocate. The levels vary from -60 to -54.
        rig.run (1, 89, [] (int tick) { return -60.0f + (float) (tick % 7); });
        for (int i = 0; i < 30; ++i)
            glass.timerCallback();
        EXPECT_EQ (scope.count(), 0);
    }
    EXPECT_EQ (rig.learner.levels.size(), 89u);
}

TEST (GateLearner, PreviewsTheThresholdOnceSomethingWasHeard)
{
    LearnRig rig;
    EXPECT_FALSE (rig.learner.preview().has_value());
    rig.learner.start();
    rig.run (1, 15, [] (int) { return -30.0f; });
    // The first 15 ticks are recorded but not measured, so even a loud level gives no preview.
    EXPECT_FALSE (rig.learner.preview().has_value()); // not measured yet
    rig.run (16, 16, [] (int) { return -30.0f; });
    EXPECT_EQ (rig.learner.preview(), std::optional<float> (-24.0f));
    rig.run (17, 17, [] (int) { return 0.0f; });
    // 0 dB plus 6 is held at -10, the same limit as for the final result.
    EXPECT_EQ (rig.learner.preview(), std::optional<float> (-10.0f));

    // Starting again while running measures afresh.
    rig.learner.start();
    EXPECT_EQ (rig.learner.ticks, 0);
    EXPECT_TRUE (rig.learner.levels.empty());
    EXPECT_FALSE (rig.learner.preview().has_value());
}

// Adds a glass to the rig. The base class is built first, so the glass replaces the callbacks it
// set, and is destroyed last, so the learner is still there when the glass lets go of it.
struct GlassRig : LearnRig
{
    face::LearnGlass glass { learner };
    std::vector<bool> shows;

    GlassRig()
    {
        glass.setBounds (0, 0, 300, 200);
        glass.inset = { 10.0f, 4.0f };
        glass.onShow = [this] (bool s) { shows.push_back (s); };
    }
};

TEST (LearnGlass, ShowsTheRunAndItsOutcomeForTenSeconds)
{
    GlassRig rig;
    EXPECT_FALSE (rig.glass.hitTest (150, 100)); // clicks pass through while hidden
    rig.learner.start();
    EXPECT_TRUE (rig.glass.showing);
    EXPECT_TRUE (rig.glass.hitTest (150, 100));
    EXPECT_EQ (rig.shows, std::vector<bool> { true });
    EXPECT_TRUE (rig.glass.message.isEmpty());

    rig.run (1, 90, [] (int) { return -50.0f; });
    EXPECT_EQ (rig.glass.message, "-44 dB");
    EXPECT_TRUE (rig.glass.learned);
    // The outcome stays for 300 of the glass's own ticks, which is ten seconds at 30 a second.
    EXPECT_EQ (rig.glass.countdown, 300);

    // After 299 ticks the glass must still show; the next one hides it and clears the message.
    for (int i = 0; i < 299; ++i)
        rig.glass.timerCallback();
    EXPECT_TRUE (rig.glass.showing);
    rig.glass.timerCallback();
    EXPECT_FALSE (rig.glass.showing);
    EXPECT_TRUE (rig.glass.message.isEmpty());
    EXPECT_EQ (rig.shows, (std::vector<bool> { true, false }));
    EXPECT_FALSE (rig.glass.hitTest (150, 100));
}

TEST (LearnGlass, AClickCancelsARunOrClosesTheOutcome)
{
    GlassRig rig;
    qdtest::Mouse mouse (rig.glass);
    rig.learner.start();
    rig.run (1, 20, [] (int) { return -50.0f; });
    // The first click only ends the run and leaves the glass up with its message; it takes a
    // second click to close it.
    mouse.click ({ 150, 100 });
    EXPECT_FALSE (rig.learner.running);
    ASSERT_EQ (rig.results.size(), 0u); // the glass took the learner's callbacks
    EXPECT_EQ (rig.glass.message, "CANCELLED");
    EXPECT_FALSE (rig.glass.learned);
    EXPECT_TRUE (rig.glass.showing);

    mouse.click ({ 150, 100 });
    EXPECT_FALSE (rig.glass.showing);
    EXPECT_EQ (rig.shows, (std::vector<bool> { true, false }));
}

TEST (LearnGlass, NothingHeardIsReported)
{
    GlassRig rig;
    rig.learner.start();
    // -80 is under the -75 dB that counts as heard.
    rig.run (1, 90, [] (int) { return -80.0f; });
    EXPECT_EQ (rig.glass.message, "NOTHING HEARD");
}

TEST (LearnGlass, DestroyedItGivesTheLearnerItsCallbacksBack)
{
    LearnRig rig;
    {
        face::LearnGlass glass (rig.learner);
        EXPECT_TRUE ((bool) rig.learner.onStart);
    }
    // The callbacks are left empty; the ones the rig had set before the glass are not restored.
    EXPECT_FALSE ((bool) rig.learner.onStart);
    EXPECT_FALSE ((bool) rig.learner.onResult);
    rig.learner.start(); // nothing to call: no crash
    rig.learner.cancel();
}

TEST (LearnGlass, BoxesFollowTheInset)
{
    GlassRig rig;
    // The inset is taken off both sides: 300 - 2 * 10 = 280 and 200 - 2 * 4 = 192.
    EXPECT_EQ (rig.glass.innerBox(), juce::Rectangle<float> (10, 4, 280, 192));
    EXPECT_FLOAT_EQ (rig.glass.titleStrip().getHeight(), 28.655859f);
    const auto graph = rig.glass.graphBox();
    // The graph starts 4 px under the title strip, which itself starts at the inset of 4.
    EXPECT_FLOAT_EQ (graph.getY(), 4.0f + 28.655859f + 4.0f);
    EXPECT_FLOAT_EQ (graph.getBottom(), 196.0f);
    EXPECT_FLOAT_EQ (graph.getX(), 10.0f);
    EXPECT_FLOAT_EQ (graph.getWidth(), 280.0f);

    // Levels beyond -90..-10 dB lie on the graph's edges.
    EXPECT_FLOAT_EQ (rig.glass.levelY (0.0f), graph.getY());
    EXPECT_FLOAT_EQ (rig.glass.levelY (-10.0f), graph.getY());
    EXPECT_FLOAT_EQ (rig.glass.levelY (-120.0f), graph.getBottom());
    // -50 is halfway between -90 and -10, so a linear scale puts it at the centre.
    EXPECT_FLOAT_EQ (rig.glass.levelY (-50.0f), graph.getCentreY());

    // Too small for its inset: nothing negative.
    rig.glass.setBounds (0, 0, 12, 6);
    // 12 - 20 and 6 - 8 would both be negative; the sizes are held at zero.
    EXPECT_EQ (rig.glass.innerBox().getWidth(), 0.0f);
    EXPECT_EQ (rig.glass.innerBox().getHeight(), 0.0f);
    EXPECT_GE (rig.glass.graphBox().getHeight(), 0.0f);
}

// The rows where the graph's line (in brand violet) is drawn.
juce::Range<int> lineRows (const juce::Image& image, int x)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto p = image.getPixelAt (x, y);
        // The high alpha and the narrow colour range leave out the line's soft edges and whatever
        // else is painted in that column.
        if (p.getAlpha() > 200 && std::abs (p.getRed() - 0x97) < 20 && std::abs (p.getBlue() - 0xff) < 20)
        {
            top = top < 0 ? y : top;
            // The end is one past the last matching row, so the middle of the range is the line's
            // centre. With no match both ends stay at -1.
            bottom = y + 1;
        }
    }
    return { top, bottom };
}

TEST (LearnGlass, LevelsOutsideTheScaleDrawAtTheGraphsEdges)
{
    for (const float db : { 5.0f, -130.0f })
    {
        SCOPED_TRACE (db);
        GlassRig rig;
        rig.learner.start();
        // Ten ticks leave the run unfinished, so the glass paints the graph and not an outcome.
        rig.run (1, 10, [&] (int) { return db; });
        const auto image = qdtest::paintImage (300, 200, [&] (juce::Graphics& g) { rig.glass.paint (g); });
        const auto graph = rig.glass.graphBox();
        const auto rows = lineRows (image, 20);
        // A negative start means the line wasn't found, and the comparison below would be
        // meaningless.
        ASSERT_GE (rows.getStart(), 0);
        const float edge = db > 0.0f ? graph.getY() : graph.getBottom();
        // a 2.4 px line centred on the edge
        EXPECT_NEAR ((rows.getStart() + rows.getEnd()) / 2.0f, edge, 1.5f);
    }
}

TEST (LearnGlass, OutcomeFontFitsTheBoxButNotBelowItsSmallestSize)
{
    const juce::String text ("NOTHING HEARD");
    const auto wide = face::LearnGlass::outcomeFont (text, { 0, 0, 2000, 100 });
    EXPECT_FLOAT_EQ (wide.getHeight(), 39.1875f);

    const float natural = wide.getStringWidthFloat (text);
    const auto narrower = face::LearnGlass::outcomeFont (text, { 0, 0, natural * 0.8f, 100 });
    // Text width grows in proportion to font height, so a box with 0.8 of the natural width needs
    // 0.8 of the height.
    EXPECT_NEAR (narrower.getHeight(), 39.1875f * 0.8f, 0.01f);

    // With width to spare, the box's height sets the limit.
    EXPECT_FLOAT_EQ (face::LearnGlass::outcomeFont (text, { 0, 0, 2000, 30 }).getHeight(), 30.0f);
    // In a box this small the font stays at its smallest size, although the text then no longer
    // fits.
    EXPECT_FLOAT_EQ (face::LearnGlass::outcomeFont (text, { 0, 0, 20, 10 }).getHeight(), 26.125002f);
}
} // namespace
} // namespace vantrellamp
