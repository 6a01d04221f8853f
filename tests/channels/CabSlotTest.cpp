// The lineup's cabinet slots over the product's processor: which slot is in use, which text a
// slot holds, when picking a slot or applying a channel asks for a render, the cabinet switch,
// and one channel's drawn cabinet rendered by the real synthesiser and heard through the chain.

#include "cabir/CabCatalog.h"
#include "cabir/CabDescription.h"
#include "cabir/EmbeddedResources.h"
#include "engine/CabIrBlock.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/channels/CabRenderDouble.h"
#include "tests/channels/ChannelFixtures.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace channeltest
{
namespace
{
using qdtest::ProcessorHarness;
using vantrellamp::channels::Channels;

constexpr int clean = 0, dirt = 1, drive = 2;

std::int32_t requests (AmpProcessor& processor)
{
    return processor.cabSynth->cabRequestGeneration.load();
}

juce::String cabFrom (AmpProcessor& processor)
{
    return processor.parameters.state.getProperty ("cab_ir_from").toString();
}

cabir::State factoryState (const char* id)
{
    return cabir::readCabToml (cabir::factoryFileText (1, id)).value();
}

TEST (CabSlots, AStoredSlotIsClampedIntoTheLineup)
{
    ProductRig rig;
    auto node = rig.channels().lineupState();
    for (const auto& [stored, slot] : { std::pair { 40, 11 }, std::pair { -3, 0 }, std::pair { 7, 7 } })
    {
        node.setProperty ("cabinet_slot", stored, nullptr);
        EXPECT_EQ (rig.channels().cabinetSlot(), slot) << stored;
    }
}

TEST (CabSlots, WithoutAStoredSlotTheChannelsOwnDefaultIsInUse)
{
    ProductRig rig;
    auto& state = rig.processor().parameters.state;
    auto node = rig.channels().lineupState();
    node.removeProperty ("cabinet_slot", nullptr);
    for (const auto& [channel, slot] : { std::pair { clean, 6 }, std::pair { dirt, 0 }, std::pair { drive, 0 } })
    {
        node.setProperty ("active", channel, nullptr);
        EXPECT_EQ (rig.channels().cabinetSlot(), slot) << channel;
    }

    // No lineup node at all reads as the first channel, CLEAN.
    state.removeChild (node, nullptr);
    EXPECT_EQ (rig.channels().cabinetSlot(), 6);
}

TEST (CabSlots, FactorySlotsHoldTheFactoryCabinetsByPosition)
{
    ProductRig rig;
    auto& channels = rig.channels();

    EXPECT_EQ (vantrellamp::parseCabDescription (channels.cabinetSlotText (0)), factoryState ("rock-03-8x10-stack"));
    EXPECT_EQ (channels.factoryCabName (0), "1: 8x10 STACK");
    EXPECT_EQ (vantrellamp::parseCabDescription (channels.cabinetSlotText (6)), factoryState ("rock-14-1x15-thump"));

    for (const int outside : { -1, 12 })
    {
        EXPECT_TRUE (channels.cabinetSlotText (outside).isEmpty()) << outside;
        EXPECT_TRUE (channels.factoryCabName (outside).isEmpty()) << outside;
    }
}

TEST (CabSlots, ASlotWithoutAFactoryIdHoldsItsStoredTextOrElseItsOwnCabinet)
{
    ProductRig rig;
    const auto& catalog = cabir::daviCabCatalog();
    ASSERT_FALSE (catalog.boxes.empty());
    ASSERT_FALSE (catalog.micIds.empty());

    auto lineup = vantrellamp::underwaterLineup();
    lineup.cabs[1] = { catalog.boxes[0].name.c_str(), false, catalog.micIds[0].c_str(), nullptr };
    lineup.cabs[2] = { "no such box", false, nullptr, "no-such-factory-id" };
    Channels channels (rig.processor(), lineup);

    cabir::State own;
    own.box = catalog.boxes[0].name;
    own.horn = false;
    own.mic_b = { true, catalog.micIds[0], 0.0, 0.0, 0.3, 0.0 };
    own.blend = 0.35;
    EXPECT_EQ (vantrellamp::parseCabDescription (channels.cabinetSlotText (1)), own);
    EXPECT_TRUE (channels.factoryCabName (1).isEmpty());

    auto node = channels.lineupState();
    const auto stored = vantrellamp::cabDescriptionText (factoryState ("punk-19-4x6-box"));
    node.setProperty ("cabinet_slot_1", stored, nullptr);
    EXPECT_EQ (channels.cabinetSlotText (1), stored);

    // A damaged stored text falls back to the slot's own cabinet; an unknown factory id is empty.
    node.setProperty ("cabinet_slot_1", "box = ", nullptr);
    EXPECT_EQ (vantrellamp::parseCabDescription (channels.cabinetSlotText (1)), own);
    EXPECT_TRUE (channels.cabinetSlotText (2).isEmpty());
    EXPECT_TRUE (channels.factoryCabName (2).isEmpty());
}

TEST (CabSlots, PickingASlotAlwaysAsksAndAChannelAsksOnlyForACabinetNotInUse)
{
    ProductRig rig;
    auto& p = rig.processor();
    auto& channels = rig.channels();
    cabtest::settle (p);
    ASSERT_EQ (cabFrom (p), channels.cabinetSlotText (0)) << "DIRT's cabinet landed";

    const auto before = requests (p);
    channels.setCabinetSlot (4);
    channels.setCabinetSlot (4);
    EXPECT_EQ (requests (p), before + 2);
    EXPECT_EQ (channels.cabinetSlot(), 4);

    // Until the render lands the requested cabinet counts as the one in use.
    EXPECT_EQ (channels.drawnCabText(), channels.cabinetSlotText (4));
    EXPECT_EQ (cabFrom (p), channels.cabinetSlotText (0));
    channels.applyChannel();
    EXPECT_EQ (requests (p), before + 2);

    // A text that is no description asks for nothing.
    channels.setDrawnCab ("box = \"no such box\"");
    EXPECT_EQ (requests (p), before + 2);
    cabtest::settle (p);
    EXPECT_EQ (cabFrom (p), channels.cabinetSlotText (4));
}

TEST (CabSlots, RestoringAChannelWhoseSlotIsInUseAsksForNothing)
{
    ProductRig rig;
    auto& p = rig.processor();
    cabtest::settle (p);
    const auto before = requests (p);

    // DRIVE's default slot is DIRT's.
    rig.engine().selectChannel (drive);
    EXPECT_EQ (requests (p), before);
    rig.engine().selectChannel (dirt);
    EXPECT_EQ (requests (p), before);
}

TEST (CabSlots, TheCabinetSwitchWritesOnlyAChange)
{
    ProductRig rig;
    auto& channels = rig.channels();
    HostNotifications notifications (rig.processor());

    const bool held = channels.isCabOn();
    channels.setCabOn (held);
    EXPECT_TRUE (notifications.ids.isEmpty());

    channels.setCabOn (! held);
    EXPECT_EQ (notifications.ids, juce::StringArray ("cab_on"));
    EXPECT_EQ (channels.isCabOn(), ! held);
}

//==============================================================================
// Every stage but the cabinet off, and the cabinet fully wet.
void onlyTheCabinet (AmpProcessor& processor)
{
    for (const char* id : { "preamp_on", "limiter_on", "comp_on", "gate_on", "delay_present", "reverb_present",
                            "chorus_on", "octave_on", "filter_on", "tuner_mute", "davi_hpf_on", "davi_lpf_on" })
        qdtest::setRaw (processor, id, 0.0f);
    qdtest::setRaw (processor, "cab_on", 1.0f);
    qdtest::setRaw (processor, "cab_mix", 100.0f);
    qdtest::setRaw (processor, "in_trim", 0.0f);
    qdtest::setRaw (processor, "out_trim", 0.0f);
}

std::vector<float> decodedWav (const juce::MemoryBlock& bytes)
{
    auto reader = vantrellamp::openIrReader (bytes.getData(), bytes.getSize());
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// The cabinet a new instance renders for its channel completes its fresh state: undoing it
// would leave the instance without its channel's cabinet, and the user never made it.
TEST (DrawnCabinet, ANewInstancesCabinetIsNoUndoStepNorAChangeOfTheProject)
{
    ProductRig rig;
    auto& p = rig.processor();
    const auto settleHistory = [&p] {
        for (int i = 0; i < 40; ++i)
            p.workspace.settleTick();
    };
    cabtest::settle (p);
    settleHistory();
    ASSERT_EQ (cabFrom (p), rig.channels().cabinetSlotText (0)) << "DIRT's cabinet landed";
    EXPECT_TRUE (p.workspace.currentHistory().undo.empty());
    EXPECT_EQ (p.workspace.changeCount(), p.workspace.savedChangeCount) << "the project is unchanged";

    // A slot the user picks afterwards is an edit of theirs.
    rig.channels().setCabinetSlot (3);
    cabtest::settle (p);
    settleHistory();
    EXPECT_EQ (cabFrom (p), rig.channels().cabinetSlotText (3));
    EXPECT_EQ (p.workspace.currentHistory().undo.size(), 1u);
    EXPECT_NE (p.workspace.changeCount(), p.workspace.savedChangeCount);
}

TEST (DrawnCabinet, ANewProcessorRendersItsChannelsCabinetAndPlaysIt)
{
    ProductRig rig;
    auto& p = rig.processor();
    auto& channels = rig.channels();
    cabtest::settle (p);

    // DIRT's slot, stored as a user IR.
    const auto& state = p.parameters.state;
    const auto key = state.getProperty ("cab_ir_user").toString();
    ASSERT_TRUE (key.isNotEmpty());
    EXPECT_EQ (state.getProperty ("cab_ir_name").toString(), juce::String (factoryState ("rock-03-8x10-stack").box));
    EXPECT_EQ (cabFrom (p), channels.cabinetSlotText (0));
    std::vector<float> rendered;
    {
        const juce::ScopedLock held (p.irBlobCache.lock);
        ASSERT_EQ (p.irBlobCache.entries.count (key), 1u);
        rendered = decodedWav (p.irBlobCache.entries.at (key));
    }
    // The cabinet's own length, within the 16384 samples a final render may take.
    ASSERT_GT (rendered.size(), 1000u);
    ASSERT_LE (rendered.size(), 16384u);

    onlyTheCabinet (p);
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    ProcessorHarness::prepare (p, rate, block, 1);
    ProcessorHarness::tick (p);
    EXPECT_EQ (p.installedCab.key, "user:" + key);

    // The convolver holds the render, levelled for the bass chain.
    const auto handed = p.cabIrBlock.getConvolver().getPendingIr();
    ASSERT_FALSE (handed.empty());
    ASSERT_LE (handed.size(), rendered.size());
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < rendered.size(); ++i)
        loudest = std::abs (rendered[i]) > std::abs (rendered[loudest]) ? i : loudest;
    ASSERT_LT (loudest, handed.size());
    const float gain = handed[loudest] / rendered[loudest];
    for (std::size_t i = 0; i < handed.size(); ++i)
        ASSERT_NEAR (handed[i], gain * rendered[i], 1.0e-5f * std::abs (gain)) << i;

    // An impulse after the first response's fade-in comes out as that response.
    const int at = 9600;
    const int latency = p.getLatencySamples();
    const int n = at + latency + (int) handed.size() + block;
    std::vector<float> x ((std::size_t) n, 0.0f);
    x[(std::size_t) at] = 0.5f;
    const auto out = ProcessorHarness::render (p, { x }, block);
    EXPECT_EQ (out.allocations, 0);
    double worst = 0.0, peak = 0.0;
    for (std::size_t k = 0; k < handed.size(); ++k)
    {
        const double expected = 0.5 * (double) handed[k];
        worst = std::max (worst, std::abs (expected - (double) out.output[0][(std::size_t) (at + latency) + k]));
        peak = std::max (peak, std::abs (expected));
    }
    EXPECT_GT (peak, 1.0e-3);
    EXPECT_LT (worst, 1.0e-3 * peak);

    // CLEAN plays the 1x15: asked for once, and not again when the channel is applied again.
    const auto before = requests (p);
    rig.engine().selectChannel (clean);
    EXPECT_EQ (requests (p), before + 1);
    EXPECT_EQ (vantrellamp::parseCabDescription (channels.drawnCabText()), factoryState ("rock-14-1x15-thump"));
    channels.applyChannel();
    EXPECT_EQ (requests (p), before + 1);
}
} // namespace
} // namespace channeltest
