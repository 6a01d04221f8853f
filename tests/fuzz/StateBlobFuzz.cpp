// Host state blobs from outside, through the whole processor: setStateInformation must apply
// or ignore any bytes, never crash, and whatever it accepted must save to a blob that its own
// reader accepts again. An input that does not start with the blob's magic is wrapped as the
// XML text of one, so mutations reach the text as well as the framing.
//
// With QD_STATE_SEEDS set to a folder, the target writes its seed corpus there and exits.
// The processor lives for the whole run and is deliberately never destroyed, like the
// framework around it.

#include "processor/AmpProcessor.h"
#include "tests/fuzz/ProcessorFuzzSupport.h"
#include "processor/StateBlob.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
using vantrellamp::AmpProcessor;
using qdfuzz::blobOf;
using qdfuzz::makeProcessor;



void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    auto save = [&folder] (const char* name, const juce::MemoryBlock& bytes) {
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
    };

    auto processor = makeProcessor();
    save ("default.blob", blobOf (*processor));

    // Registers, a user IR named three times and the right input.
    juce::MemoryBlock ir (600);
    for (size_t i = 0; i < ir.getSize(); ++i)
        ir[i] = (char) (i * 37);
    const auto key = processor->irBlobCache.add (ir);
    processor->parameters.state.setProperty ("cab_ir_user", key, nullptr);
    processor->parameters.state.setProperty ("preamp_device_dev", "Greyhound 400", nullptr);
    auto snap = processor->parameters.copyState();
    snap.getChildWithProperty ("id", "in_trim").setProperty ("value", 3.0, nullptr);
    processor->workspace.loadIntoSnap (1, snap, "Load");
    processor->workspace.loadIntoSnap (2, snap, "Load");
    processor->inputChoice.store (1);
    save ("registers.blob", blobOf (*processor));

    save ("legacy.blob", vantrellamp::stateblob::write (processor->parameters.copyState()));

    const auto text = processor->parameters.copyState().toXmlString (juce::XmlElement::TextFormat().singleLine());
    folder.getChildFile ("legacy.xml").replaceWithText (text);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qdfuzz::startFramework ("QD_STATE_SEEDS", writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace vantrellamp;

    if (size > (1u << 22))
        return 0;

    juce::MemoryBlock input;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        input.replaceAll (data, size);
    }
    else
    {
        const auto length = (juce::uint32) size;
        input.append ("VC2!", 4);
        input.append (&length, 4);
        input.append (data, size);
        input.append ("", 1);
    }

    // One processor for the run, put back to its first state before each input; its IR store
    // only ever grows, so it is emptied too.
    static auto* processor = makeProcessor().release();
    static const auto initial = blobOf (*processor);
    {
        const juce::ScopedLock lock (processor->irBlobCache.lock);
        processor->irBlobCache.entries.clear();
    }
    processor->setStateInformation (initial.getData(), (int) initial.getSize());

    processor->setStateInformation (input.getData(), (int) input.getSize());

    // The steps a restore leaves to the timer: retries, sync, the cache.
    for (int tick = 0; tick < 3; ++tick)
        processor->timerCallback();

    const auto saved = blobOf (*processor);
    if (! stateblob::read (saved.getData(), (int) saved.getSize()).isValid())
        __builtin_trap();

    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    return 0;
}
