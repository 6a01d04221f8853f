/*
 * Checks the panel that shows the processor's load stage by stage. The rig prepares a real
 * processor and writes known numbers straight into its load statistics, which the panel reads for
 * its rows, its graph and its text report. The tests compare row order, layout, report text and
 * painted pixels with those numbers. Clicks go the other way: RESET on the panel changes the same
 * statistics. Slots number the stages in the statistics and rows number the lines on the panel,
 * and the two differ once a stage is left out.
 */
#include "face/LoadBreakdown.h"
#include "face/Palette.h"
#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrellamp
{
namespace
{
using qdtest::ProcessorHarness;

struct LoadRig
{
    // Declared before the panel, which is built on a reference to it: members are destroyed in
    // reverse order, so the panel goes first.
    std::unique_ptr<AmpProcessor> processor = ProcessorHarness::create();
    std::unique_ptr<LoadBreakdown> panel;

    explicit LoadRig (int channels = 1)
    {
        ProcessorHarness::prepare (*processor, 48000.0, 256, channels);
        panel = std::make_unique<LoadBreakdown> (*processor);
        panel->stopTimer();
        // Known loads: slot s has mean s + 0.3 and worst 10 s.
        auto& stats = processor->loadStats;
        for (int s = 0; s < loadSlotCount; ++s)
        {
            // Each slot gets numbers of its own, such as 2.3 and 20 for slot 2, so a row that
            // reads the wrong slot shows in the report.
            stats.meanPercent[(std::size_t) s] = (float) s + 0.3f;
            stats.worstPercent[(std::size_t) s] = 10.0f * (float) s;
        }
        stats.overruns = 3;
    }
};

TEST (LoadBreakdown, ShowsFourteenRowsForTheBassChain)
{
    LoadRig rig;
    EXPECT_EQ (rig.panel->getWidth(), 360);
    EXPECT_EQ (rig.panel->getHeight(), 472);
    // It redraws 15 times a second on its own.
    LoadBreakdown fresh (*rig.processor);
    // A second panel is needed because the rig stopped the timer of its own. The division is
    // between integers: 66 ms.
    EXPECT_TRUE (fresh.isTimerRunning());
    EXPECT_EQ (fresh.getTimerInterval(), 1000 / 15);

    const auto slots = LoadBreakdown::shownSlots (*rig.processor);
    // DRIVE and PHASER are left out, so OUT, which is slot 15, stands in row 13.
    ASSERT_EQ (slots.count, 14);
    juce::StringArray names;
    for (int i = 0; i < slots.count; ++i)
        names.add (loadStageNames[(std::size_t) slots.slot[(std::size_t) i]]);
    EXPECT_EQ (names.joinIntoString (","), "TOTAL,TUNER,GATE,COMP,OCTAVE,ENVELOPE,AMP,AMP EQ,CHORUS,DELAY,REVERB,CAB,LIMIT,OUT");
}

TEST (LoadBreakdown, ColumnsOfThe360PixelPanel)
{
    LoadRig rig;
    const auto l = rig.panel->layout();
    ASSERT_EQ (l.rowCount, 14);
    EXPECT_EQ (l.title, juce::Rectangle<float> (12, 4, 336, 24));
    EXPECT_EQ (l.graph, juce::Rectangle<float> (12, 28, 336, 64));
    for (int i = 0; i < l.rowCount; ++i)
    {
        SCOPED_TRACE (i);
        const auto& r = l.rows[(std::size_t) i];
        // The parts stack up to the panel's height: the graph ends at 92, rows start 6 px below,
        // and 14 x 22 takes them to 406, where the overruns line begins. It ends at 432, the
        // buttons run from 440 to 464, and 8 px remain to 472.
        EXPECT_EQ (r.row.getY(), 98.0f + 22.0f * (float) i);
        EXPECT_EQ (r.name.getX(), 12.0f);
        EXPECT_EQ (r.name.getRight(), 108.0f);
        // The track takes what the fixed columns leave, with a 6 px gap on either side: 108 to 114
        // and 232 to 238.
        EXPECT_EQ (r.track.getX(), 114.0f);
        EXPECT_EQ (r.track.getRight(), 232.0f);
        EXPECT_EQ (r.track.getY(), r.row.getY() + 7.0f);
        EXPECT_EQ (r.track.getHeight(), 8.0f);
        EXPECT_EQ (r.mean.getX(), 238.0f);
        EXPECT_EQ (r.mean.getRight(), 290.0f);
        EXPECT_EQ (r.worst.getX(), 290.0f);
        EXPECT_EQ (r.worst.getRight(), 348.0f);
    }
    EXPECT_EQ (l.overruns, juce::Rectangle<float> (12, 406, 336, 26));
    EXPECT_EQ (l.reset, juce::Rectangle<float> (12, 440, 78, 24));
    EXPECT_EQ (l.copy, juce::Rectangle<float> (98, 440, 78, 24));
}

TEST (LoadBreakdown, ASmallPanelShrinksWithoutNegativeSizes)
{
    LoadRig rig;
    // Far too small for the columns and 14 rows, so sizes found by subtraction have to stop at
    // zero.
    rig.panel->setSize (60, 120);
    const auto l = rig.panel->layout();
    for (int i = 0; i < l.rowCount; ++i)
    {
        const auto& r = l.rows[(std::size_t) i];
        for (const auto& box : { r.row, r.name, r.track, r.mean, r.worst })
        {
            EXPECT_GE (box.getWidth(), 0.0f);
            EXPECT_GE (box.getHeight(), 0.0f);
        }
    }
    EXPECT_GE (l.overruns.getHeight(), 0.0f);
    // The image is not looked at; painting only has to get through with boxes that may be empty.
    qdtest::paintImage (60, 120, [&] (juce::Graphics& g) { rig.panel->paint (g); });
}

TEST (LoadBreakdown, ReportListsEveryShownRow)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        LoadRig rig (channels);
        const auto lines = juce::StringArray::fromLines (rig.panel->report());
        // Heading, column titles, 14 rows and overruns; splitting after the final line break adds
        // an empty 18th entry.
        ASSERT_EQ (lines.size(), 1 + 1 + 14 + 1 + 1); // the last line ends too
        // MONO stands here for two channels as well: the word follows the stereo mode parameter,
        // not the channel count.
        EXPECT_EQ (lines[0], "Quillmere Davi DSP report  |  48.0 kHz  |  block 256  |  MONO");
        EXPECT_EQ (lines[1], "STAGE        MEAN    WORST");
        EXPECT_EQ (lines[2], "TOTAL        0.3%       0%");
        // Row r is on line r + 2. The mean keeps one decimal, the worst value is a whole number.
        EXPECT_EQ (lines[4], "GATE         2.3%      20%");
        EXPECT_EQ (lines[9], "AMP EQ       8.3%      80%");
        // The x2 takes its space from the padding after the name, so the numbers stay in their
        // columns.
        EXPECT_EQ (lines[10], channels == 2 ? "CHORUS x2     9.3%      90%" : "CHORUS       9.3%      90%");
        EXPECT_EQ (lines[13], channels == 2 ? "CAB x2      13.3%     130%" : "CAB         13.3%     130%");
        EXPECT_EQ (lines[14], channels == 2 ? "LIMIT x2    14.3%     140%" : "LIMIT       14.3%     140%");
        EXPECT_EQ (lines[15], "OUT         15.3%     150%");
        EXPECT_EQ (lines[16], "OVERRUNS 3");
        EXPECT_TRUE (lines[17].isEmpty());
        EXPECT_FALSE (rig.panel->report().contains ("DRIVE"));
        EXPECT_FALSE (rig.panel->report().contains ("PHASER"));
        // rowName takes a slot number, not a row: slot 9 is CHORUS, which stands in row 8.
        EXPECT_EQ (rig.panel->rowName (9), channels == 2 ? "CHORUS x2" : "CHORUS");
    }
}

TEST (LoadBreakdown, ReportNamesTheStereoModeInCapitals)
{
    LoadRig rig;
    auto* mode = rig.processor->parameters.getParameter ("stereo_mode");
    ASSERT_NE (mode, nullptr);
    // The host side works with values from 0 to 1, so the choice number 2 is converted first.
    mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
    EXPECT_TRUE (rig.panel->report().startsWith ("Quillmere Davi DSP report  |  48.0 kHz  |  block 256  |  STEREO SPACE\n"));
    mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
    // The line break in the expected text matters: without it, STEREO would also match the start
    // of STEREO SPACE.
    EXPECT_TRUE (rig.panel->report().startsWith ("Quillmere Davi DSP report  |  48.0 kHz  |  block 256  |  STEREO\n"));
}

TEST (LoadBreakdown, ResetEmptiesWorstOverrunsAndTheGraphAndKeepsTheMeans)
{
    LoadRig rig;
    auto& stats = rig.processor->loadStats;
    for (auto& point : stats.history)
        point = 80.0f;
    // Not zero, so that a reset which also moved the write position would be noticed.
    stats.historyIndex = 17;

    // Counts the strongly blue pixels of the bars, staying 2 px inside the graph's box so that its
    // edges do not count.
    const auto graphInk = [&] {
        const auto image = qdtest::paintImage (360, 472, [&] (juce::Graphics& g) { rig.panel->paint (g); });
        int violet = 0;
        for (int y = 30; y < 90; ++y)
            for (int x = 14; x < 346; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                violet += p.getBlue() > 150 && p.getAlpha() > 200;
            }
        return violet;
    };
    // Makes sure that the bars are there at first; otherwise finding none after the reset would
    // prove nothing.
    EXPECT_GT (graphInk(), 1000);

    qdtest::Mouse (*rig.panel).click ({ 30, 450 }); // RESET
    for (int s = 0; s < loadSlotCount; ++s)
    {
        EXPECT_EQ (stats.worstPercent[(std::size_t) s].load(), 0.0f);
        EXPECT_EQ (stats.meanPercent[(std::size_t) s].load(), (float) s + 0.3f);
    }
    EXPECT_EQ (stats.overruns.load(), 0);
    for (auto& point : stats.history)
        EXPECT_EQ (point.load(), 0.0f);
    EXPECT_EQ (stats.historyIndex.load(), 17);
    EXPECT_EQ (graphInk(), 0);
    // The space before 0% is needed, because the old value, 20%, also ends in 0%.
    EXPECT_TRUE (juce::StringArray::fromLines (rig.panel->report())[4].endsWith (" 0%"));

    // A press beside the buttons does nothing.
    stats.overruns = 2;
    // x 93 falls in the gap between RESET, which ends at 90, and COPY, which starts at 98. y 466
    // is just below both buttons.
    qdtest::Mouse (*rig.panel).click ({ 93, 450 });
    qdtest::Mouse (*rig.panel).click ({ 30, 466 });
    EXPECT_EQ (stats.overruns.load(), 2);
}

TEST (LoadBreakdown, HistoryBarsRiseToTheHundredPercentLineAndNoHigherThanTheTop)
{
    LoadRig rig;
    auto& stats = rig.processor->loadStats;
    // The history is a ring: the index marks the newest point, and the one after it is the oldest.
    stats.historyIndex = 0;
    stats.history[0] = 100.0f;   // the newest point: the rightmost bar
    stats.history[1] = 400.0f;   // the oldest: the leftmost bar
    const auto image = qdtest::paintImage (360, 472, [&] (juce::Graphics& g) { rig.panel->paint (g); });
    const auto l = rig.panel->layout();
    // 100 % stands at 40 % of the graph's height: 92 - 0.4 x 64. By that scale 400 % would need
    // 1.6 times the height, so its bar is cut at the top.
    const float line = l.graph.getBottom() - 0.4f * l.graph.getHeight(); // 66.4

    // 360 points share 336 px, so a bar is slightly narrower than a pixel; the last one starts at
    // about 347.07.
    const int newest = (int) (12.0f + 359.0f * 336.0f / 360.0f); // 347
    EXPECT_GT (image.getPixelAt (newest, (int) line + 2).getBlue(), 150);
    EXPECT_LT (image.getPixelAt (newest, (int) line - 3).getBlue(), 60);

    const auto top = image.getPixelAt (12, 29);
    EXPECT_EQ (top.getRed(), 0xff); // above 100 %: the accent
    EXPECT_EQ (top.getGreen(), 0x8a);
    EXPECT_LT (image.getPixelAt (30, 60).getBlue(), 60); // empty points draw nothing
}

TEST (LoadBreakdown, CopiedTurnsBackIntoCopyAfter24Ticks)
{
    LoadRig rig;
    // Sets the countdown directly, without pressing COPY. 24 ticks at 15 a second are about 1.6
    // seconds.
    rig.panel->copiedCountdown = LoadBreakdown::copiedTicks;
    for (int i = 0; i < 23; ++i)
        rig.panel->timerCallback();
    EXPECT_EQ (rig.panel->copiedCountdown, 1);
    rig.panel->timerCallback();
    EXPECT_EQ (rig.panel->copiedCountdown, 0);
    // One more tick checks that the countdown stays at 0 and does not go below it.
    rig.panel->timerCallback();
    EXPECT_EQ (rig.panel->copiedCountdown, 0);
}

TEST (LoadBreakdown, StagesSwitchedOffDrawInTheOffColour)
{
    LoadRig rig;
    // Pure green and pure red make the two states easy to tell apart in the painted pixels.
    rig.panel->stageOnColour = juce::Colour (0xff00ff00);
    rig.panel->stageOffColour = juce::Colour (0xffff0000);
    rig.processor->parameters.getParameter ("gate_on")->setValueNotifyingHost (0.0f);
    rig.processor->parameters.getParameter ("comp_on")->setValueNotifyingHost (1.0f);
    // stageOn takes slot numbers. TOTAL, slot 0, counts as on.
    EXPECT_FALSE (rig.panel->stageOn (2));
    EXPECT_TRUE (rig.panel->stageOn (3));
    EXPECT_TRUE (rig.panel->stageOn (0));
    EXPECT_TRUE (rig.panel->stageOn (15)); // OUT has no switch

    const auto image = qdtest::paintImage (360, 472, [&] (juce::Graphics& g) { rig.panel->paint (g); });
    const auto l = rig.panel->layout();
    // Counts the clearly red or clearly green pixels in a box. The alpha limit skips the faint
    // edges of the letters.
    const auto count = [&] (juce::Rectangle<float> box, bool red) {
        int n = 0;
        const auto area = box.toNearestInt();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                n += p.getAlpha() > 128 && (red ? p.getRed() > 200 && p.getGreen() < 60 : p.getGreen() > 200 && p.getRed() < 60);
            }
        return n;
    };
    // Rows 2 and 3 match slots 2 and 3 because the stages left out come later in the order.
    EXPECT_GT (count (l.rows[2].name, true), 5);  // GATE off
    EXPECT_EQ (count (l.rows[2].name, false), 0);
    EXPECT_GT (count (l.rows[3].name, false), 5); // COMP on
    EXPECT_EQ (count (l.rows[3].name, true), 0);
}
} // namespace
} // namespace vantrellamp
