// A full repaint of the console's content against one tick of a 30 Hz timer.
//
// The console over the product's processor with a flat test picture whose cache is warm, every
// widget at its place, is painted whole into an image at scale 1 (1672 x 941) and at scale 2
// (3344 x 1882) with the software renderer the headless tests use. Its "tick_share" is the
// paint's time over the 33.3 ms between two ticks (1.0 = the whole tick).

#include "face/Console.h"
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

const juce::ScopedJuceInitialiser_GUI framework;

struct FlatPicture : face::Picture
{
    void paintPicture (juce::Graphics& g, float) override { g.fillAll (juce::Colour (0xff202024)); }
};

face::Places benchPlaces()
{
    face::Places p;
    p.drive = { 700.0f, 300.0f, 150.0f, 150.0f };
    p.keys = { { { 120.0f, 600.0f }, { 180.0f, 600.0f } } };
    for (int i = 0; i < 6; ++i)
        p.holes[(size_t) i] = { 1000.0f + 60.0f * (float) i, 800.0f };
    p.sliders = { { { 300.0f, 700.0f, 200.0f, 30.0f }, { 520.0f, 700.0f, 200.0f, 30.0f }, { 740.0f, 700.0f, 200.0f, 30.0f } } };
    p.sliderNames = { { { 300.0f, 740.0f, 200.0f, 24.0f }, { 520.0f, 740.0f, 200.0f, 24.0f }, { 740.0f, 740.0f, 200.0f, 24.0f } } };
    p.inMeter = { 230.0f, 200.0f, 20.0f, 300.0f };
    p.inFader = { 260.0f, 200.0f, 50.0f, 300.0f };
    p.outMeter = { 1560.0f, 200.0f, 20.0f, 300.0f };
    p.outFader = { 1500.0f, 200.0f, 50.0f, 300.0f };
    p.meterDots = { 12, 4.0f };
    p.tuner = { 600.0f, 40.0f, 460.0f, 120.0f };
    p.tunerStrip = true;
    p.lamps = { { { 200.0f, 100.0f, 20.0f, 20.0f }, { 240.0f, 100.0f, 20.0f, 20.0f }, { 280.0f, 100.0f, 20.0f, 20.0f }, { 320.0f, 100.0f, 20.0f, 20.0f } } };
    p.emblemFace = { { 1400.0f, 850.0f }, { 1470.0f, 850.0f }, { 1470.0f, 905.0f }, { 1400.0f, 905.0f } };
    p.emblemMark = { 1410.0f, 860.0f, 50.0f, 40.0f };
    p.version = { 1500.0f, 900.0f, 80.0f, 24.0f };
    p.load = { 40.0f, 900.0f, 120.0f, 24.0f };
    p.preset = { 300.0f, 900.0f, 200.0f, 24.0f };
    p.gateDoor = { 400.0f, 500.0f, 80.0f, 30.0f };
    p.limiterDoor = { 1200.0f, 500.0f, 90.0f, 30.0f };
    return p;
}

void repaint (benchmark::State& state, float scale)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    juce::Image knob (juce::Image::ARGB, 64, 64, true), cap (juce::Image::ARGB, 32, 32, true);
    juce::Graphics (knob).fillEllipse (2.0f, 2.0f, 60.0f, 60.0f);
    juce::Graphics (cap).fillRect (2, 2, 28, 28);
    face::Look look;
    look.driveArt = look.toneArt = &knob;
    look.sliderCapArt = look.faderCapArt = &cap;
    face::Console console (*processor, std::make_unique<FlatPicture>(), benchPlaces(), look);
    console.setSize (face::Console::designWidth, face::Console::designHeight);

    const int w = juce::roundToInt (face::Console::designWidth * scale);
    const int h = juce::roundToInt (face::Console::designHeight * scale);
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    const auto paintWhole = [&] {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        console.content.paintEntireComponent (g, false);
    };
    paintWhole(); // warms the picture's cache at this scale

    for (auto _ : state)
    {
        paintWhole();
        benchmark::DoNotOptimize (image.getPixelData());
    }

    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void scaleOne (benchmark::State& state) { repaint (state, 1.0f); }
void scaleTwo (benchmark::State& state) { repaint (state, 2.0f); }
} // namespace

BENCHMARK (scaleOne)->Unit (benchmark::kMillisecond);
BENCHMARK (scaleTwo)->Unit (benchmark::kMillisecond);
