#pragma once

// Plays a prepared processor on blocks of silence, with the timer's ticks between them, until
// its amplifier slot has landed its device's capture, the unheard one of its two capture stages
// has gone to rest (two seconds after the share left it) and the clean-path fits of the device
// have finished on the model pool: the state a host's playback settles in.

#include "bench/BenchSupport.h"
#include "captures/DeviceLibrary.h"
#include "processor/AmpProcessor.h"

#include <algorithm>
#include <cmath>

namespace juce
{
// The framework's own step of its message loop; the public loop runner needs modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace benchsupport
{
// A folder pack of the shared A1 capture and a rig that plays it, in the given folder.
inline vantrellamp::DeviceList a1Device (const juce::File& folder)
{
    const auto pack = folder.getChildFile ("A1 Bench");
    (void) pack.createDirectory();
    (void) pack.getChildFile ("rig.json")
        .replaceWithText (R"({"format":"vantrellrig","schema":5,"rig_id":"bench-a1","name":"A1 Bench",)"
                          R"("chain":[{"kind":"nam","slot":"amp","files":[{"file":"a1.nam"}]}]})");
    const auto& bytes = sharedCapture();
    (void) pack.getChildFile ("a1.nam").replaceWithData (bytes.data(), bytes.size());
    vantrellamp::DeviceList list;
    vantrellamp::device::scanDeviceFolder (folder, false, list, {}, 1, nullptr);
    return list;
}

inline bool slotLanded (const vantrellamp::AmpProcessor& p)
{
    return ! p.capturedBlock.slotModel[0].empty() || ! p.capturedBlock.slotModel[1].empty();
}

// Blocks of silence with the timer's ticks between them and the message queue emptied after
// each, until done() holds (true) or a million blocks have gone by (false).
template <typename Done>
bool playUntil (vantrellamp::AmpProcessor& processor, double rate, int block, Done&& done)
{
    juce::AudioBuffer<float> io (2, block);
    juce::MidiBuffer midi;
    const auto blocksPerTick = std::max (1, (int) (rate / 30.0) / block);
    for (int i = 0; ! done() && i < 1000000; ++i)
    {
        io.clear();
        processor.processBlock (io, midi);
        if (i % blocksPerTick == 0)
            processor.timerCallback();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (! done())
            juce::Thread::sleep (1);
    }
    return done();
}

// True once settled; false when it did not settle within a million blocks.
inline bool playUntilSettled (vantrellamp::AmpProcessor& processor, double rate, int block)
{
    const auto& slot = processor.capturedBlock;
    const auto& mixer = slot.rig().slotMixer;
    return playUntil (processor, rate, block, [&] {
        const bool busy = slot.fitBusy || ! slot.fitQueue.empty() || slot.rig().loadBusy;
        return slotLanded (processor) && (mixer.held[0] || mixer.held[1]) && ! busy;
    });
}

// The cabinet import's path, once the device has landed with its own cabinet: the bytes into
// the IR store, their key into the state, played until the convolver holds the IR of the given
// length. False when it never got there.
inline bool importUserIr (vantrellamp::AmpProcessor& processor, const juce::MemoryBlock& wav, double seconds,
                          double rate, int block)
{
    const auto key = processor.irBlobCache.add (wav);
    processor.parameters.state.setProperty ("cab_ir_user", key, nullptr);
    processor.parameters.state.setProperty ("cab_ir_name", "Bench " + juce::String (seconds) + " s.wav", nullptr);
    return playUntil (processor, rate, block, [&] {
        return std::abs (processor.cabIrBlock.irSeconds.load() - (float) seconds) < 0.01f && ! processor.cabIrMissing.load();
    });
}
} // namespace benchsupport
