// The cabinet through the processor: a user IR file installed in the state plays on the
// bass chain, a missing one mutes it, a switched-off cabinet drains and idles, host changes
// of cab_ir keep the user's cabinet where no factory one fits; and the gain mapping of the
// parameter sync against a rig fixture.

#include "processor/CabChoice.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace vantrellamp
{
namespace
{
using qdtest::Channels;
using qdtest::ProcessorHarness;
using qdtest::setRaw;
using qdtest::monoWavFile;

constexpr double rate = 48000.0;
constexpr int block = 256;

// Every stage but the cabinet off, and the cabinet fully wet.
void onlyTheCabinet (AmpProcessor& processor)
{
    for (const char* id : { "preamp_on", "limiter_on", "comp_on", "gate_on", "delay_present", "reverb_present",
                            "chorus_on", "octave_on", "filter_on", "tuner_mute", "davi_hpf_on", "davi_lpf_on" })
        setRaw (processor, id, 0.0f);
    setRaw (processor, "cab_on", 1.0f);
    setRaw (processor, "cab_mix", 100.0f);
    setRaw (processor, "in_trim", 0.0f);
    setRaw (processor, "out_trim", 0.0f);
}

// A cabinet-like response whose every sample stays well above the silence floor.
std::vector<float> cabinetIr (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (0.5f, 1.0f);
    std::vector<float> h ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        h[(std::size_t) i] = (i % 3 == 0 ? -0.3f : 0.3f) * d (rng) * (float) std::exp (-3.0 * i / length);
    return h;
}

// What the cabinet import does: the bytes into the IR store, their key into the state.
juce::String installUserIr (AmpProcessor& processor, const juce::MemoryBlock& bytes, const juce::String& name)
{
    const auto key = processor.irBlobCache.add (bytes);
    auto& state = processor.parameters.state;
    state.setProperty ("cab_ir_user", key, nullptr);
    state.setProperty ("cab_ir_name", name, nullptr);
    state.setProperty ("cab_ir_from", "/somewhere/" + name, nullptr);
    return key;
}

std::vector<float> sine (int n, double hz, float amplitude)
{
    std::vector<float> x ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        x[(std::size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / rate);
    return x;
}

// Renders in host blocks, ticking the timer every sixth block as the message loop would.
Channels renderTicking (AmpProcessor& processor, const Channels& input)
{
    Channels out (input.size());
    const int total = (int) input[0].size();
    for (int start = 0, index = 0; start < total; start += block, ++index)
    {
        const int n = std::min (block, total - start);
        Channels piece (input.size());
        for (std::size_t c = 0; c < input.size(); ++c)
            piece[c].assign (input[c].begin() + start, input[c].begin() + start + n);
        const auto result = ProcessorHarness::render (processor, piece, n);
        EXPECT_EQ (result.allocations, 0);
        for (std::size_t c = 0; c < input.size(); ++c)
            out[c].insert (out[c].end(), result.output[c].begin(), result.output[c].end());
        if (index % 6 == 5)
            ProcessorHarness::tick (processor);
    }
    return out;
}

//==============================================================================
TEST (CabinetChain, SineThroughAUserIrIsTheInputConvolvedWithTheShapedIr)
{
    auto processor = ProcessorHarness::create();
    onlyTheCabinet (*processor);
    // The bass chain never trims or filters its cabinet, whatever these say.
    setRaw (*processor, "cab_trim_on", 1.0f);
    setRaw (*processor, "cab_trim", 0.1f);
    setRaw (*processor, "cab_hpf_on", 1.0f);
    setRaw (*processor, "cab_hpf_hz", 900.0f);

    const auto ir = cabinetIr (2400, 5);
    const auto key = installUserIr (*processor, monoWavFile (ir, rate), "Fridge 4x10.wav");
    ProcessorHarness::prepare (*processor, rate, block, 1);
    ProcessorHarness::tick (*processor);

    EXPECT_EQ (processor->installedCab.key, "user:" + key);
    EXPECT_FALSE (processor->cabIrMissing.load());
    EXPECT_FALSE (processor->cabIrBlock.settings.trimOn);
    EXPECT_FALSE (processor->cabIrBlock.settings.hpfOn);

    // Shaped for the bass chain: only its level changes.
    const auto handed = processor->cabIrBlock.getConvolver().getPendingIr();
    ASSERT_EQ (handed.size(), ir.size());
    const float gain = handed[0] / ir[0];
    for (std::size_t i = 0; i < ir.size(); ++i)
        ASSERT_NEAR (handed[i], gain * ir[i], 1.0e-6f * std::abs (gain)) << i;

    const int n = 24000;
    const auto x = sine (n, 110.0, 0.25f);
    const auto out = renderTicking (*processor, { x });
    const int latency = processor->getLatencySamples();

    // After the first IR's 50 ms fade-in, output = the input convolved with it, delayed.
    double worst = 0.0, peak = 0.0;
    for (int i = 4800; i < n; ++i)
    {
        double y = 0.0;
        const int j = i - latency;
        for (int k = 0; k < (int) handed.size() && k <= j; ++k)
            y += (double) handed[(std::size_t) k] * (double) x[(std::size_t) (j - k)];
        worst = std::max (worst, std::abs (y - (double) out[0][(std::size_t) i]));
        peak = std::max (peak, std::abs (y));
    }
    EXPECT_GT (peak, 0.05);
    EXPECT_LT (worst, 1.0e-4 * peak);
}

TEST (CabinetChain, MissingIrMutesTheCabinetWithinOneChunk)
{
    auto processor = ProcessorHarness::create();
    onlyTheCabinet (*processor);
    setRaw (*processor, "cab_mix", 70.0f); // the dry share is muted too
    installUserIr (*processor, monoWavFile (cabinetIr (1200, 6), rate), "Here.wav");
    ProcessorHarness::prepare (*processor, rate, block, 1);
    ProcessorHarness::tick (*processor);

    const auto x = sine (block * 20, 80.0, 0.25f);
    auto out = renderTicking (*processor, { x });
    EXPECT_GT (std::abs (out[0].back()) + std::abs (out[0][out[0].size() - 40]), 0.0f);

    // The project names a file this computer does not have.
    auto& state = processor->parameters.state;
    state.setProperty ("cab_ir_user", "0123456789abcdef-99", nullptr);
    state.setProperty ("cab_ir_name", "Gone.wav", nullptr);
    ProcessorHarness::tick (*processor);
    EXPECT_TRUE (processor->cabIrMissing.load());
    EXPECT_EQ (processor->installedCab.key, "missing:Gone.wav");

    // The editor's banner names the cabinet; a missing device would be named first.
    EXPECT_TRUE (processor->missingFileText().contains (juce::CharPointer_UTF8 ("uses \xe2\x80\x9cGone.wav\xe2\x80\x9d")));
    EXPECT_TRUE (processor->missingFileText().endsWith ("choose another cabinet."));
    processor->capturedBlock.missingDevice = "Vintage Stack";
    EXPECT_TRUE (processor->missingFileText().endsWith ("choose another channel."));
    processor->capturedBlock.missingDevice = {};

    // One chunk fades to silence; what follows it is silent once the latency has passed.
    const int latency = processor->getLatencySamples();
    out = renderTicking (*processor, { sine (block * 4, 80.0, 0.25f) });
    for (int i = block + latency; i < (int) out[0].size(); ++i)
        ASSERT_EQ (out[0][(std::size_t) i], 0.0f) << i;
}

TEST (CabinetChain, SwitchedOffCabinetPassesTheSignalThenIdles)
{
    auto processor = ProcessorHarness::create();
    onlyTheCabinet (*processor);
    installUserIr (*processor, monoWavFile (cabinetIr (2400, 7), rate), "Box.wav");
    ProcessorHarness::prepare (*processor, rate, block, 1);
    ProcessorHarness::tick (*processor);
    renderTicking (*processor, { sine (block * 40, 80.0, 0.25f) });
    ASSERT_FALSE (processor->cabIrBlock.isIdle());

    setRaw (*processor, "cab_on", 0.0f);
    const int drain = (int) std::ceil (rate * 5.0) + 4097;
    const auto x = sine (drain + 60 * block, 80.0, 0.25f);
    const auto out = renderTicking (*processor, { x });
    EXPECT_TRUE (processor->cabIrBlock.isIdle());

    // After the 15 ms fade the input passes, delayed by the kept latency.
    const int latency = processor->getLatencySamples();
    for (int i = 2000; i < (int) x.size(); i += 97)
        ASSERT_NEAR (out[0][(std::size_t) i], x[(std::size_t) (i - latency)], 1.0e-6f) << i;

    // Timer ticks with nothing new to stage keep it idle.
    renderTicking (*processor, { sine (block * 60, 80.0, 0.25f) });
    EXPECT_TRUE (processor->cabIrBlock.isIdle());
}

TEST (CabinetChain, HostChangeOfCabIrKeepsTheUsersCabinetWhereNoFactoryOneFits)
{
    auto processor = ProcessorHarness::create();
    const auto key = installUserIr (*processor, monoWavFile (cabinetIr (1200, 8), rate), "Mine.wav");
    ProcessorHarness::prepare (*processor, rate, block, 1);
    ProcessorHarness::tick (*processor);
    ASSERT_EQ (processor->installedCab.key, "user:" + key);
    const auto installs = processor->installedCab.generation;

    auto* cabIr = processor->parameters.getParameter ("cab_ir");
    ASSERT_NE (cabIr, nullptr);
    for (const float value : { 0.0f, 0.5f, cabIr->getDefaultValue() })
    {
        cabIr->setValueNotifyingHost (value);
        ProcessorHarness::tick (*processor);
        const auto& state = processor->parameters.state;
        EXPECT_EQ (state.getProperty ("cab_ir_user").toString(), key);
        EXPECT_EQ (state.getProperty ("cab_ir_name").toString(), "Mine.wav");
        EXPECT_EQ (state.getProperty ("cab_ir_from").toString(), "/somewhere/Mine.wav");
        EXPECT_EQ (processor->installedCab.key, "user:" + key);
        EXPECT_EQ (processor->installedCab.generation, installs);
    }
}

const Product& guitarProduct()
{
    static const Product guitar = [] {
        Product p = quillmereDaviProduct;
        p.code = "TestGuitarCab";
        p.chainKind = 0;
        p.makeEngine = nullptr;
        return p;
    }();
    return guitar;
}

TEST (CabinetChain, PickingAFactoryCabinetDropsTheUserIrOnTheGuitarChain)
{
    auto processor = std::make_unique<AmpProcessor> (guitarProduct());
    const auto key = installUserIr (*processor, monoWavFile (cabinetIr (1200, 9), rate), "Mine.wav");
    ProcessorHarness::prepare (*processor, rate, block, 1);
    ProcessorHarness::tick (*processor);
    ASSERT_EQ (processor->installedCab.key, "user:" + key);

    auto* cabIr = processor->parameters.getParameter ("cab_ir");
    cabIr->setValueNotifyingHost (cabIr->convertTo0to1 (3.0f));
    ProcessorHarness::tick (*processor);

    const auto& state = processor->parameters.state;
    for (const char* property : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
        EXPECT_FALSE (state.hasProperty (property)) << property;
    // The factory file is there or not, depending on the machine; either way it is chosen.
    const auto installed = processor->installedCab.key;
    EXPECT_TRUE (installed == "factory:3" || installed == "missing:04-2x12-closed-back.wav") << installed;
}

//==============================================================================
// The gain knob against a rig fixture with captures at 2, 4, 6 and 8 of 10 steps.
struct GainCase
{
    const char* name;
    bool guitar;          // drive boost exists only on the guitar chain
    bool rig;
    bool gainControl;
    std::vector<double> positions;
    float gain;
    bool smooth;
    bool boost;
    double position;      // expected, with a gain control
    float boostDb;
    float inputGain;
};

const std::vector<double> fourPositions { 2.0, 4.0, 6.0, 8.0 };

const GainCase gainCases[] = {
    { "no_rig", false, false, false, {}, 7.0f, true, false, 0.0, 0.0f, 1.0f },
    { "input_gain_centre", false, true, false, {}, 5.0f, true, false, 0.0, 0.0f, 1.0f },
    { "input_gain_bottom", false, true, false, {}, 0.0f, true, false, 0.0, 0.0f, 0.1f },
    { "input_gain_top", false, true, false, {}, 10.0f, true, false, 0.0, 0.0f, 10.0f },
    { "input_gain_boosted", true, true, false, {}, 5.0f, true, true, 0.0, 6.0f, 1.0f },
    { "smooth_between", false, true, true, fourPositions, 5.0f, true, false, 5.0, 0.0f, 1.0f },
    { "stepped_tie_takes_first", false, true, true, fourPositions, 5.0f, false, false, 4.0, 0.0f, 1.0f },
    { "stepped_nearest", false, true, true, fourPositions, 7.1f, false, false, 8.0, 0.0f, 1.0f },
    { "bass_ignores_boost", false, true, true, fourPositions, 8.0f, true, true, 8.0, 0.0f, 1.0f },
    { "boost_from_top", true, true, true, fourPositions, 8.0f, true, true, 8.0, 6.0f, 1.0f },
    { "boost_below_top", true, true, true, fourPositions, 6.0f, true, true, 8.0, 3.0f, 1.0f },
    { "boost_between", true, true, true, fourPositions, 5.0f, true, true, 8.0, 1.5f, 1.0f },
    { "boost_low", true, true, true, fourPositions, 1.0f, true, true, 5.0, 0.0f, 1.0f },
    { "boost_stepped", true, true, true, fourPositions, 3.2f, false, true, 8.0, 0.0f, 1.0f },
    { "boost_one_position", true, true, true, { 5.0 }, 3.0f, true, true, 5.0, 6.0f, 1.0f },
};

class GainMapping : public ::testing::TestWithParam<GainCase>
{
};

TEST_P (GainMapping, MovesTheRigsGainControl)
{
    const auto& c = GetParam();
    auto processor = c.guitar ? std::make_unique<AmpProcessor> (guitarProduct()) : ProcessorHarness::create();
    processor->syncModelsFromParameters(); // settles the device selection first

    auto& slot = processor->capturedBlock;
    slot.driveGain.store (1.0f);
    auto& rig = slot.rig();
    rig.reset();
    if (c.rig)
    {
        // A 10-step gain control "Gain" captured at the case's positions, or one capture alone.
        std::vector<ModelFile> files;
        std::vector<Control> controls;
        if (c.gainControl)
        {
            Control gain;
            gain.name = "Gain";
            gain.role = 1;
            gain.sweep = 10;
            for (const double p : c.positions)
            {
                const auto text = std::to_string ((int) p);
                gain.values.push_back (text);
                ModelFile f;
                f.file = "g" + text + ".nam";
                f.settings["Gain"] = text;
                files.push_back (f);
            }
            controls.push_back (gain);
        }
        else
        {
            files.resize (1);
            files[0].file = "a.nam";
        }
        ChainItem item;
        item.kind = 0;
        item.models.controls = controls;
        item.models.files = files;
        rig.install (item, {});
    }
    slot.lastGainParam = -1.0f;

    setRaw (*processor, "preamp_gain", c.gain);
    setRaw (*processor, "preamp_smooth", c.smooth ? 1.0f : 0.0f);
    setRaw (*processor, "preamp_boost", c.boost ? 1.0f : 0.0f);
    processor->syncModelsFromParameters();

    EXPECT_FLOAT_EQ (slot.boostDb.load(), c.boostDb);
    EXPECT_NEAR (slot.driveGain.load(), c.inputGain, 1.0e-5f * c.inputGain);
    if (c.gainControl)
    {
        EXPECT_NEAR (slot.gainPosition, c.position, 1.0e-6); // the knob is a float
        EXPECT_NEAR (rig.gainValue, c.position, 1.0e-6);
        EXPECT_EQ (rig.gainName, "Gain");
    }
}

INSTANTIATE_TEST_SUITE_P (Sync, GainMapping, ::testing::ValuesIn (gainCases),
                          [] (const auto& p) { return std::string (p.param.name); });
} // namespace
} // namespace vantrellamp
