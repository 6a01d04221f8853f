// Preset files from outside, through the whole processor: Presets::loadPreset must load or
// refuse any bytes, never crash or recurse without bound, and a refusal must leave the live
// state exactly as it was.
//
// With QD_PRESET_SEEDS set to a folder, the target writes its seed corpus there (presets the
// product saves itself) and exits. The processor lives for the whole run and is deliberately
// never destroyed, like the framework around it.

#include "channels/ChannelEngine.h"
#include "channels/Presets.h"
#include "processor/AmpProcessor.h"
#include "tests/fuzz/ProcessorFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
using vantrellamp::AmpProcessor;
using qdfuzz::blobOf;
using qdfuzz::makeProcessor;
using vantrellamp::channels::Presets;


Presets presetsOf (AmpProcessor& processor)
{
    auto& engine = dynamic_cast<vantrellamp::channels::Engine&> (*processor.productEngine());
    return { processor, engine.channels() };
}


void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    auto* processor = makeProcessor().release(); // lives until the exit, like the framework
    auto presets = presetsOf (*processor);
    const auto suffix = presets.fileSuffix().second;

    auto keep = [&] (const juce::String& name) {
        presets.presetFile (suffix, name).copyFileTo (folder.getChildFile (name + ".xml"));
    };

    // As saved, with a user IR embedded, and on another channel with moved knobs.
    vantrellamp::channels::savePreset (presets, "plain");
    keep ("plain");
    juce::MemoryBlock ir (600);
    for (size_t i = 0; i < ir.getSize(); ++i)
        ir[i] = (char) (i * 37);
    processor->parameters.state.setProperty ("cab_ir_user", processor->irBlobCache.add (ir), nullptr);
    vantrellamp::channels::savePreset (presets, "with ir");
    keep ("with ir");
    if (auto* gain = processor->parameters.getParameter ("preamp_gain"))
        gain->setValueNotifyingHost (0.9f);
    if (auto* channel = processor->parameters.getParameter ("underwater_channel"))
        channel->setValueNotifyingHost (0.0f);
    processor->productEngine()->sync();
    vantrellamp::channels::savePreset (presets, "clean");
    keep ("clean");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qdfuzz::startFramework ("QD_PRESET_SEEDS", writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 22))
        return 0;

    // One processor for the run, put back to its first state before each input; its IR store
    // only ever grows, so it is emptied too.
    static auto* processor = makeProcessor().release();
    static auto presets = presetsOf (*processor);
    static const auto file = presets.presetFile (presets.fileSuffix().second, "fuzzed");
    static const auto initial = blobOf (*processor);
    {
        const juce::ScopedLock lock (processor->irBlobCache.lock);
        processor->irBlobCache.entries.clear();
    }
    processor->setStateInformation (initial.getData(), (int) initial.getSize());

    if (! file.replaceWithData (data, size))
        return 0;

    const auto before = processor->parameters.copyState();
    if (! presets.loadPreset ("fuzzed") && ! processor->parameters.copyState().isEquivalentTo (before))
        __builtin_trap(); // a refused preset changed the state

    processor->timerCallback();
    return 0;
}
