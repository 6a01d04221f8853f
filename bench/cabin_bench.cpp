// The cabin picture's cache render against one tick of a 30 Hz timer, the cabinet screen's
// refresh against the 250 ms between two of its ticks, and one channel change against a 30 Hz
// tick.
//
// The cabin over a dashboard of 1672 x 941 (a flat panel with an opaque lower band, as the
// tests' art has) is drawn into its cache afresh at scale 1 and at scale 2, as after a resize
// or a change of its live state, with the software renderer the headless tests use. Its
// "tick_share" is the render's time over the 33.3 ms between two ticks (1.0 = the whole tick).

#include "face/WebPicture.h"
#include "processor/AmpProcessor.h"
#include "underwater/Cabin.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"

#include "bench/FrameworkMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

// An art folder of the bench's own with only the dashboard, named before the art is first read.
struct BenchArt
{
    juce::TemporaryFile folder { "cabin-bench-art" };

    BenchArt()
    {
        juce::Image dashboard (juce::Image::ARGB, 1672, 941, true);
        {
            juce::Graphics g (dashboard);
            g.setColour (juce::Colour (0xff2a2a36));
            g.fillRect (0, 640, 1672, 301);
        }
        face::writeWebp (folder.getFile().getChildFile ("dashboard.webp"), dashboard, 90.0f);
        const auto path = folder.getFile().getFullPathName();
       #if defined(_WIN32)
        _putenv_s (underwater::artFolderVariable, path.toRawUTF8());
       #else
        setenv (underwater::artFolderVariable, path.toRawUTF8(), 1);
       #endif
    }

    ~BenchArt() { folder.getFile().deleteRecursively(); }
};

void render (benchmark::State& state, float scale)
{
    underwater::Cabin cabin;
    cabin.brandWords = "B R A C K E N F O L D";
    cabin.modelWords = "Q U I L L M E R E   D A V I";
    cabin.setBounds (0, 0, face::Picture::designWidth, face::Picture::designHeight);

    const int w = juce::roundToInt ((float) face::Picture::designWidth * scale);
    const int h = juce::roundToInt ((float) face::Picture::designHeight * scale);
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    const auto renderAfresh = [&] {
        cabin.cache = {};
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        cabin.paint (g);
    };
    renderAfresh(); // the emblem's mask and the pictures made once

    for (auto _ : state)
    {
        renderAfresh();
        benchmark::DoNotOptimize (image.getPixelData());
    }

    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void scaleOne (benchmark::State& state) { render (state, 1.0f); }
void scaleTwo (benchmark::State& state) { render (state, 2.0f); }

// The editor's cabinet screen refreshing as its 4 Hz timer does: the name of the cabinet in use
// (its slot's description parsed and compared with the drawn cabinet playing, then labelled)
// shown through the readout. "tick_share" is its time over the 250 ms between two ticks.
void cabinetScreenRefresh (benchmark::State& state)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    auto editor = std::make_unique<underwater::UnderwaterEditor> (*processor);
    editor->cabinetScreen.stopTimer();
    for (auto _ : state)
    {
        editor->cabinetScreen.lastText = {}; // as if the name had changed: the readout is set too
        editor->cabinetScreen.timerCallback();
        benchmark::DoNotOptimize (editor->cabinetScreen.lastText);
    }
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 4.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    editor.reset();
}

// One channel change as a click on the lever or a digit key makes it, through the console's
// pickChannel: the engine switches the channel's parameters, the console rebinds the tone knobs
// and lays out the keys, and the editor's hooks move the lever, set the gear, show the blend
// and refresh the tone readouts. "tick_share" is its time over the 33.3 ms between two ticks of
// a 30 Hz timer; the change alternates between the first and the last channel.
void channelPick (benchmark::State& state)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    auto editor = std::make_unique<underwater::UnderwaterEditor> (*processor);
    const int last = editor->channels != nullptr ? editor->channels->channelCount() - 1 : 0;
    int channel = 0;
    for (auto _ : state)
    {
        channel = channel == 0 ? last : 0;
        editor->pickChannel (channel);
        benchmark::DoNotOptimize (editor->channelLever.index);
    }
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    editor.reset();
}
} // namespace

BENCHMARK (scaleOne)->Unit (benchmark::kMillisecond);
BENCHMARK (scaleTwo)->Unit (benchmark::kMillisecond);
BENCHMARK (cabinetScreenRefresh)->Unit (benchmark::kMicrosecond);
BENCHMARK (channelPick)->Unit (benchmark::kMicrosecond);

// The framework first, then the bench's art folder, named before the art is first read.
int main (int argc, char** argv)
{
    const benchsupport::Framework framework;
    const BenchArt art;
    return benchsupport::runBenchmarks (argc, argv);
}
