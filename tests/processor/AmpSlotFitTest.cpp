// The processor's amplifier slot fitting the clean path of the device it plays: enabled by the
// first blend update, served one ask per timer tick on the model pool, and what the fit does
// to the blend of a capture whose low end is delayed and phase-shifted.

#include "player/CleanFit.h"
#include "processor/AmpProcessor.h"
#include "tests/captures/RigItems.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace
{
using qdtest::ProcessorHarness;
using vantrellamp::AmpProcessor;
using vantrellamp::Device;
using vantrellamp::DeviceList;

constexpr double rate = 48000.0;
constexpr int block = 256;

// y = x delayed by `delay` samples, then through a first-order all-pass at 300 Hz when asked.
playertest::Bytes delayedCapture (int delay, bool allPass)
{
    const double w = std::tan (std::numbers::pi * 300.0 / rate);
    const double a = (w - 1.0) / (w + 1.0);
    std::vector<double> taps ((std::size_t) delay, 0.0);
    if (allPass)
    {
        taps.push_back (a);
        for (double h = 1.0 - a * a; std::abs (h) > 1.0e-9; h *= -a)
            taps.push_back (h);
    }
    else
        taps.push_back (1.0);
    return playertest::bytesOf (
        playertest::document ("Linear", { { "receptive_field", (int) taps.size() }, { "bias", false } }, taps));
}

// Captures at the given gain positions p, each 30 + 7 p samples late.
Device fitDevice (const std::filesystem::path& folder, const std::vector<int>& positions, bool allPass)
{
    std::filesystem::create_directories (folder);
    for (const int p : positions)
    {
        const auto bytes = delayedCapture (30 + 7 * p, allPass);
        std::ofstream out (folder / ("g" + std::to_string (p) + ".nam"), std::ios::binary);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    }
    Device device;
    device.name = "Fit Fixture";
    device.file = juce::File (juce::String (folder.string()));
    device.rig.chain.push_back (rigtest::gainRig (positions));
    return device;
}

std::unique_ptr<AmpProcessor> playing (const Device& device)
{
    auto processor = ProcessorHarness::create();
    ProcessorHarness::prepare (*processor, rate, block, 1);
    processor->capturedBlock.devices.clear();
    processor->capturedBlock.select (-1);
    DeviceList list;
    list.add (device);
    processor->adoptDeviceLibrary (list);
    return processor;
}

// One timer tick with its audio around it: a block, the tick, and the pool's messages until
// the fit or load it started has come back.
void tickAndWait (AmpProcessor& processor)
{
    const std::vector<float> silence (block, 0.0f);
    ProcessorHarness::render (processor, { silence }, block);
    ProcessorHarness::tick (processor);
    for (int i = 0; i < 400 && (processor.capturedBlock.fitBusy || processor.capturedBlock.rig().loadBusy); ++i)
        ProcessorHarness::pumpMessages (5);
}

// A slot whose fits were not yet enabled: the blend update enables them and queues the
// selected device's asks; later updates leave the queue alone.
TEST (AmpSlotFits, TheFirstBlendUpdateEnablesFits)
{
    const qdtest::TestFolder folder ("amp-fits");
    auto processor = playing (fitDevice (folder.path() / "pack", { 2, 4 }, false));
    auto& slot = processor->capturedBlock;
    EXPECT_TRUE (slot.fitsEnabled); // construction and preparation ran the blend update

    slot.fitsEnabled = false;
    slot.select (-1);
    ASSERT_TRUE (slot.rig().hasRig);
    ASSERT_TRUE (slot.fitQueue.empty());

    processor->applyAmpBlend();
    EXPECT_TRUE (slot.fitsEnabled);
    ASSERT_EQ (slot.fitQueue.size(), 2u);

    slot.serveFit (nullptr);
    ASSERT_EQ (slot.fitQueue.size(), 1u);
    processor->applyAmpBlend();
    EXPECT_EQ (slot.fitQueue.size(), 1u);
    EXPECT_EQ (slot.fitResults.size(), 1u);
}

TEST (AmpSlotFits, ADeviceWithoutStatedAlignmentsIsFittedWithinAFewTicks)
{
    const qdtest::TestFolder folder ("amp-fits");
    auto processor = playing (fitDevice (folder.path() / "pack", { 2, 4, 6 }, false));
    auto& slot = processor->capturedBlock;
    ASSERT_TRUE (slot.rig().hasRig);
    ASSERT_EQ (slot.fitQueue.size(), 3u);

    int ticks = 0;
    for (; ticks < 12 && slot.fitResults.size() < 3; ++ticks)
        tickAndWait (*processor);
    ASSERT_EQ (slot.fitResults.size(), 3u);
    EXPECT_LE (ticks, 5) << "one ask per tick, loads taking their turns";
    for (const int p : { 2, 4, 6 })
        EXPECT_EQ (slot.rig().alignment.cleanMatches.at ("g" + std::to_string (p) + ".nam").lag, 30 + 7 * p) << p;
    EXPECT_EQ (slot.fitCache.size(), 1u);
}

// The magnitude at each probe tone of what the processor plays, from a steady multi-tone input.
std::vector<double> magnitudes (AmpProcessor& processor, const std::vector<double>& tones)
{
    const int settle = (int) rate, analysed = (int) rate;
    std::vector<float> x ((std::size_t) (settle + analysed));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double v = 0.0;
        for (const double f : tones)
            v += 0.01 * std::sin (2.0 * std::numbers::pi * f * (double) i / rate);
        x[i] = (float) v;
    }
    std::vector<float> y;
    for (std::size_t done = 0; done < x.size(); done += (std::size_t) (rate / 30.0))
    {
        const auto end = std::min (x.size(), done + (std::size_t) (rate / 30.0));
        const std::vector<float> part (x.begin() + (std::ptrdiff_t) done, x.begin() + (std::ptrdiff_t) end);
        const auto out = ProcessorHarness::render (processor, { part }, block);
        y.insert (y.end(), out.output[0].begin(), out.output[0].end());
        ProcessorHarness::tick (processor);
    }
    std::vector<double> result;
    for (const double f : tones)
    {
        std::complex<double> sum;
        for (int i = 0; i < analysed; ++i)
        {
            const auto n = (std::size_t) (settle + i);
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (i + 0.5) / analysed);
            sum += w * (double) y[n] * std::polar (1.0, -2.0 * std::numbers::pi * f * (double) n / rate);
        }
        result.push_back (std::abs (sum));
    }
    return result;
}

double largestDeviationDb (const std::vector<double>& blended, const std::vector<double>& reference)
{
    double worst = 0.0;
    for (std::size_t k = 0; k < blended.size(); ++k)
        worst = std::max (worst, std::abs (20.0 * std::log10 (blended[k] / reference[k])));
    return worst;
}

// A capture that delays by 44 samples and phase-shifts by an all-pass at 300 Hz, blended half
// and half with the clean signal: aligned by its fit, the blend stays flat across the probe
// tones; with the clean path left as it is, the two halves comb.
TEST (AmpSlotFits, TheFittedBlendOfADelayedAllPassStaysFlat)
{
    const qdtest::TestFolder folder ("amp-fits");
    auto processor = playing (fitDevice (folder.path() / "pack", { 2 }, true));
    auto& slot = processor->capturedBlock;
    // Only the amp stage, so that everything else is linear and cancels in the comparison.
    for (const char* id : { "gate_on", "comp_on", "octave_on", "filter_on", "chorus_on", "delay_on", "reverb_on", "cab_on", "limiter_on" })
        if (processor->parameters.getRawParameterValue (id) != nullptr)
            qdtest::setRaw (*processor, id, 0.0f);
    qdtest::setRaw (*processor, "amp_blend_hz", 250.0f);
    qdtest::setRaw (*processor, "amp_blend_wet", 1.0f);
    for (int i = 0; i < 12 && (slot.fitResults.empty() || (slot.slotModel[0].empty() && slot.slotModel[1].empty())); ++i)
        tickAndWait (*processor);
    ASSERT_EQ (slot.fitResults.count ("g2.nam"), 1u);

    std::vector<double> tones;
    for (const double f : vantrellamp::probeFrequencies())
        tones.push_back (f);
    const auto captured = magnitudes (*processor, tones);

    qdtest::setRaw (*processor, "amp_blend_wet", 0.5f);
    const auto fitted = magnitudes (*processor, tones);

    slot.rig().alignment.cleanMatches.clear();
    slot.rig().rebuildAlignment();
    const auto unfitted = magnitudes (*processor, tones);

    const double withFit = largestDeviationDb (fitted, captured);
    const double withoutFit = largestDeviationDb (unfitted, captured);
    std::printf ("blend of half and half, 30 to 260 Hz: %.3f dB from flat with the fit, %.2f dB without\n", withFit, withoutFit);
    EXPECT_LT (withFit, 1.0);
    EXPECT_GT (withoutFit, 3.0);
}
} // namespace
