/*
 * Clicks COPY on the load panel and checks the copied report and the countdown of the notice that
 * follows.
 */
#include "face/LoadBreakdown.h"
#include "tests/face/MouseEvents.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace vantrellamp
{
namespace
{
using qdtest::ProcessorHarness;

// The system clipboard needs a display on Linux: this runs on a virtual one.
TEST (LoadBreakdownCopy, PutsTheReportOnTheClipboardAndSaysSoFor24Ticks)
{
    auto processor = ProcessorHarness::create();
    ProcessorHarness::prepare (*processor, 44100.0, 128, 2);
    processor->loadStats.meanPercent[0] = 12.5f;
    processor->loadStats.overruns = 4;
    LoadBreakdown panel (*processor);
    // With the panel's own timer stopped, only the 24 calls below count the notice down.
    panel.stopTimer();

    // Other text goes in first, so a click that copies nothing cannot pass on a report left there
    // by an earlier run.
    juce::SystemClipboard::copyTextToClipboard ("something else");
    qdtest::Mouse (panel).click ({ 120, (float) panel.getHeight() - 20.0f }); // COPY
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (copied, panel.report());
    EXPECT_TRUE (copied.startsWith ("Quillmere Davi DSP report  |  44.1 kHz  |  block 128  |  MONO\n"));
    EXPECT_TRUE (copied.contains ("\nTOTAL       12.5%"));
    EXPECT_TRUE (copied.endsWith ("OVERRUNS 4\n"));

    EXPECT_EQ (panel.copiedCountdown, 24);
    for (int i = 0; i < 24; ++i)
        panel.timerCallback();
    EXPECT_EQ (panel.copiedCountdown, 0);
}
} // namespace
} // namespace vantrellamp
