// A full repaint of the console's content against one tick of a 30 Hz timer, one readout
// tick against the 250 ms between two of its ticks, and the whole web face export against the
// pause it keeps after each pose.
//
// The console over the product's processor with a flat test picture whose cache is warm, every
// widget at its place, is painted whole into an image at scale 1 (1672 x 941) and at scale 2
// (3344 x 1882) with the software renderer the headless tests use. Its "tick_share" is the
// paint's time over the 33.3 ms between two ticks (1.0 = the whole tick).

#include "channels/ChannelEngine.h"
#include "channels/Presets.h"
#include "console/Console.h"
#include "processor/AmpProcessor.h"

#include "bench/FrameworkMain.h"

#include <benchmark/benchmark.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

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

// The lineup as the readout tick asks it: the preset's name and whether the sound moved from
// its fingerprint, which hashes the whole state on every tick.
struct PresetLineup : face::ConsoleChannels
{
    channels::Presets presets;
    explicit PresetLineup (AmpProcessor& processor, channels::Channels& c) : presets (processor, c) {}
    int channelCount() const override { return 1; }
    int currentChannel() const override { return 0; }
    void selectChannel (int) override {}
    juce::String toneParameterId (int, int) const override { return {}; }
    juce::StringArray toneNames (int) const override { return {}; }
    std::vector<face::ToneControl> toneControls (int) const override { return {}; }
    std::vector<face::ChannelSelector> defaultSelections (int) const override { return {}; }
    bool drawsCabinets() const override { return true; }
    int cabinetCount() const override { return 2; }
    int cabinetSlot() const override { return 0; }
    juce::String factoryCabName (int) const override { return "Box"; }
    bool isCabOn() const override { return true; }
    juce::String irDisplayText (int) const override { return {}; }
    juce::String currentPresetName() const override { return presets.currentPresetName(); }
    bool presetSoundChanged() const override { return presets.soundChanged(); }
};

// The console's 4 Hz readout tick with a current preset (so the fingerprint is worked out on
// every tick); "tick_share" is its time over the 250 ms it runs in.
void readoutTick (benchmark::State& state)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    face::Look look;
    auto places = benchPlaces();
    places.presetTitled = true;
    face::Console console (*processor, std::make_unique<FlatPicture>(), places, look);
    auto* engine = dynamic_cast<channels::Engine*> (processor->productEngine());
    if (engine == nullptr)
    {
        state.SkipWithError ("the product has no channel engine");
        return;
    }
    PresetLineup lineup (*processor, engine->channels());
    lineup.presets.setCurrentPresetName ("Bench"); // named without a file: nothing is written
    console.setChannels (&lineup);

    for (auto _ : state)
        console.readoutTick();

    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() / 4.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    console.setChannels (nullptr);
}

// The whole web face export of a console without product extras (cabin art at three sizes,
// sprites, places.json, done.txt) into a temporary folder; "pause_share" is its time over the
// 2500 ms the export waits after each pose, the pace the export already keeps.
void webExport (benchmark::State& state)
{
    std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
    juce::Image knob (juce::Image::ARGB, 64, 64, true);
    juce::Graphics (knob).fillEllipse (2.0f, 2.0f, 60.0f, 60.0f);
    face::Look look;
    look.driveArt = look.toneArt = look.sliderCapArt = look.faderCapArt = &knob;
    face::Console console (*processor, std::make_unique<FlatPicture>(), benchPlaces(), look);
    const auto folder = juce::File::createTempFile ("web-face");
    for (auto _ : state)
        console.exportForWeb (folder);
    folder.deleteRecursively();

    state.counters["pause_share"] = benchmark::Counter ((double) state.iterations() / 0.4,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void scaleOne (benchmark::State& state) { repaint (state, 1.0f); }
void scaleTwo (benchmark::State& state) { repaint (state, 2.0f); }
} // namespace

BENCHMARK (scaleOne)->Unit (benchmark::kMillisecond);
BENCHMARK (scaleTwo)->Unit (benchmark::kMillisecond);
BENCHMARK (readoutTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (webExport)->Unit (benchmark::kMillisecond)->Iterations (3);

// Fonts, timers and components need the framework's message manager, made here.
int main (int argc, char** argv) { return benchsupport::runWithFramework (argc, argv); }
