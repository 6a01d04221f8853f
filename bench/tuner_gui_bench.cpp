// One paint of the tuner display against one tick of its 30 Hz timer.
//
// Each benchmark paints the display once into an image of its size at pixel scale 1 (the
// software renderer the headless tests use): the strip of this product (434 x 32) and a dial
// (300 x 200, reach 100), each with the needle at 13 cents and with the strobe's three rows or
// rings moving, and the strip with a four-string readout. Its "tick_share" is the paint's time
// over the 33.3 ms between two ticks (1.0 = the whole tick).

#include "tunergui/TunerFace.h"

#include "bench/FrameworkMain.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace vantrellamp;

struct Records
{
    NeedleTuner needle;
    StrobeTuner strobe;
    PolyTuner poly;

    Records (bool strobeShown, bool strings)
    {
        needle.medianPitch = 41.3f;
        needle.smoothedCents = 13.0f;
        strobe.shown = strobeShown;
        strobe.targetNote = 28;
        strobe.targetFrequency = 41.2;
        const int numbers[] = { 1, 2, 4 };
        for (int i = 0; i < 3; ++i)
        {
            auto& h = strobe.harmonics[(size_t) i];
            h.number = numbers[i];
            h.relativeMagnitude = 0.5f - 0.1f * (float) i;
            h.rate = 1.5 * (i + 1);
        }
        if (strings)
        {
            poly.strings = 4;
            poly.notes = { 28, 33, 38, 43, 0, 0 };
            poly.showPoly = true;
            poly.published.count = 4;
            const std::uint8_t states[] = { 2, 1, 3, 2 };
            const float cents[] = { 3.0f, 0.0f, 140.0f, -20.0f };
            for (int i = 0; i < 4; ++i)
            {
                poly.published.strings[(size_t) i].state = states[i];
                poly.published.strings[(size_t) i].cents = cents[i];
            }
        }
    }
};

void paintOnce (benchmark::State& state, bool dial, bool strobeShown, bool strings)
{
    Records records (strobeShown, strings);
    face::Places places;
    juce::Rectangle<int> bounds (0, 0, 434, 32);
    if (dial)
    {
        places.tunerDial = { { 250.0f, 170.0f }, 100.0f, 0.8f, { 200.0f, 215.0f, 100.0f, 26.0f } };
        bounds = { 100, 50, 300, 200 };
    }
    else
    {
        places.tunerStrip = true;
    }

    face::TunerFace display (&records.needle, &records.strobe, &records.poly, places);
    display.setBounds (bounds);
    display.stopTimer();
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());

    int frame = 0;
    for (auto _ : state)
    {
        for (auto& h : records.strobe.harmonics)
            h.displayPhase = (double) (frame % 30) / 30.0;
        ++frame;

        image.clear (image.getBounds());
        juce::Graphics g (image);
        display.paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 30.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void stripNeedle (benchmark::State& state) { paintOnce (state, false, false, false); }
void stripStrobe (benchmark::State& state) { paintOnce (state, false, true, false); }
void stripStrings (benchmark::State& state) { paintOnce (state, false, false, true); }
void dialNeedle (benchmark::State& state) { paintOnce (state, true, false, false); }
void dialStrobe (benchmark::State& state) { paintOnce (state, true, true, false); }
} // namespace

BENCHMARK (stripNeedle)->Unit (benchmark::kMicrosecond);
BENCHMARK (stripStrobe)->Unit (benchmark::kMicrosecond);
BENCHMARK (stripStrings)->Unit (benchmark::kMicrosecond);
BENCHMARK (dialNeedle)->Unit (benchmark::kMicrosecond);
BENCHMARK (dialStrobe)->Unit (benchmark::kMicrosecond);

// Fonts, timers and components need the framework's message manager, made here.
int main (int argc, char** argv) { return benchsupport::runWithFramework (argc, argv); }
