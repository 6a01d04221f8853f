// The missing-file banner's placement and the load panel's paint, each against the tick that
// runs it.
//
// "bannerSearch" is one placement worked out afresh (the walk for obstacles and the free-box
// search of the whole editor) among 60 click-taking controls spread over the 1672 x 941 panel;
// "bannerKept" is the banner's 4 Hz update when nothing around it changed, which reuses the
// last answer. Their "tick_share" is the time over the 250 ms between two updates (1.0 = the
// whole tick): above 1 ms for a search (a share of 0.004) the banner keeps its answer.
// "loadPanelPaint" paints the load breakdown (14 rows, a full history) once into an image of
// its size at pixel scale 1; its "tick_share" is over the 66.7 ms of its 15 Hz timer.

#include "face/LoadBreakdown.h"
#include "face/MissingFileBanner.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

// Fonts, timers and components need the framework's message manager.
const juce::ScopedJuceInitialiser_GUI framework;

// An editor with 60 knobs and keys in five uneven rows, leaving free space between them.
struct Console
{
    juce::Component editor;
    std::vector<std::unique_ptr<juce::Component>> controls;
    ui::MissingFileBanner* banner = nullptr;

    Console()
    {
        editor.setBounds (0, 0, 1672, 941);
        for (int row = 0; row < 5; ++row)
            for (int i = 0; i < 12; ++i)
            {
                auto& c = *controls.emplace_back (std::make_unique<juce::Component>());
                const int size = 40 + 12 * ((row + i) % 3);
                c.setBounds (30 + i * 132 + (row % 2) * 50, 40 + row * 180 + (i % 4) * 9, size, size);
                editor.addAndMakeVisible (c);
            }
        banner = ui::MissingFileBanner::attach (editor, [] { return juce::String ("A file is missing."); });
    }

    ~Console()
    {
        for (auto& c : controls)
            editor.removeChildComponent (c.get());
    }
};

void tickShare (benchmark::State& state, double tickMs)
{
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() * tickMs / 1000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bannerSearch (benchmark::State& state)
{
    Console console;
    const auto area = console.editor.getLocalBounds().reduced (6);
    for (auto _ : state)
    {
        const auto around = console.banner->surroundings();
        benchmark::DoNotOptimize (ui::MissingFileBanner::searchFreeRectangle (area, around.obstacles));
    }
    tickShare (state, 250.0);
}

void bannerKept (benchmark::State& state)
{
    Console console;
    for (auto _ : state)
        console.banner->update();
    benchmark::DoNotOptimize (console.banner->getBounds());
    tickShare (state, 250.0);
}

void loadPanelPaint (benchmark::State& state)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    processor->stopTimer();
    auto& stats = processor->loadStats;
    for (int s = 0; s < loadSlotCount; ++s)
    {
        stats.meanPercent[(std::size_t) s] = 3.0f + (float) s;
        stats.worstPercent[(std::size_t) s] = 20.0f + 7.0f * (float) s;
    }
    for (int i = 0; i < LoadStats::historyLength; ++i)
        stats.history[(std::size_t) i] = (float) (i % 90) + 5.0f;

    LoadBreakdown panel (*processor);
    panel.stopTimer();
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        panel.paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    tickShare (state, 1000.0 / 15.0);
}
} // namespace

BENCHMARK (bannerSearch)->Unit (benchmark::kMillisecond);
BENCHMARK (bannerKept)->Unit (benchmark::kMicrosecond);
BENCHMARK (loadPanelPaint)->Unit (benchmark::kMicrosecond);
