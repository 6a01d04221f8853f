// The chunk frame: the host block split into chunks, input routing, the demo loop, the
// host-bypass delay line and crossfade, and chunks that carry no audio.
#include "processor/AmpProcessor.h"

#include "processor/AmpProcessorInternals.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp
{
using namespace processing;

void AmpProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // MIDI is read before the prepared check, so blocks that only pass through still update it.
    // The status mask drops the channel: 0xc3 0x05 sets program 5, and 0xb2 0x07 0x64 sets
    // controller 7 to 100. Masking with 0x7f keeps the index within 0 to 127. The last message for
    // a controller in a block wins.
    for (const auto metadata : midi)
    {
        const auto* bytes = metadata.data;
        if (metadata.numBytes == 2 && (bytes[0] & 0xf0) == 0xc0)
            midiProgram.store (bytes[1] & 0x7f, std::memory_order_relaxed);
        else if (metadata.numBytes == 3 && (bytes[0] & 0xf0) == 0xb0)
            midiControllers[(std::size_t) (bytes[1] & 0x7f)].store (bytes[2] & 0x7f, std::memory_order_relaxed);
    }

    const int numSamples = buffer.getNumSamples();
    const int block = maxBlock.load (std::memory_order_relaxed);
    const int prepared = preparedChannels.load (std::memory_order_relaxed);

    // Until the chain is prepared there are no sized buffers to work with, so the block goes
    // through passUnprepared.
    if (! chainPrepared.load (std::memory_order_acquire) || block <= 0)
    {
        passUnprepared (buffer);
        return;
    }

    const int channels = buffer.getNumChannels();
    if (prepared > 0 && channels < prepared)
    {
        // A block without channels still has a length, and the effects are run over that time on
        // silence.
        if (channels == 0)
        {
            if (numSamples > 0)
                processChunkWithoutAudio (numSamples);
            return;
        }

        // Fewer channels than the chain was prepared for: the missing ones repeat the last.
        const int width = std::min (prepared, chunkScratch.getNumChannels());
        // A piece must fit both the prepared block size and the scratch buffer. With 2 prepared
        // channels and 1 from the host, scratch channels 0 and 1 both receive host channel 0.
        const int piece = std::min (block, chunkScratch.getNumSamples());
        if (width < 1 || piece < 1)
        {
            passUnprepared (buffer);
            return;
        }

        for (int s = 0; s < numSamples; s += piece)
        {
            const int length = std::min (numSamples - s, piece);
            for (int i = 0; i < width; ++i)
                chunkScratch.copyFrom (i, 0, buffer, std::min (i, channels - 1), s, length);

            juce::AudioBuffer<float> view (chunkScratch.getArrayOfWritePointers(), width, 0, length);
            processChunk (view);

            // Only the channels the host supplied are copied back; the repeated ones are dropped.
            for (int i = 0; i < channels; ++i)
                buffer.copyFrom (i, s, chunkScratch, i, 0, length);
        }
        return;
    }

    // A block above the prepared size is processed in place through views: 1200 samples with a
    // block of 512 become 512, 512 and 176.
    if (numSamples > block)
    {
        for (int s = 0; s < numSamples; s += block)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, s, std::min (numSamples - s, block));
            processChunk (view);
        }
        return;
    }

    processChunk (buffer);
}

void AmpProcessor::passUnprepared (juce::AudioBuffer<float>& buffer) noexcept
{
    // Nothing is sized yet: the input passes unchanged, without what is not a finite sample.
    restoreBadParameterValues();
    // A cleared buffer holds only zeros, and asking for a write pointer would drop its cleared
    // flag.
    if (buffer.hasBeenCleared())
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

void AmpProcessor::restoreBadParameterValues() noexcept
{
    repairParameters (parameterWatches);
}

int AmpProcessor::stereoModeIndex() const noexcept
{
    // The clamp holds the result to 0, 1 or 2, the values the channel counts in processChunk are
    // chosen by.
    return std::clamp (roundedValue (values.stereoMode, 0), 0, 2);
}

bool AmpProcessor::applyInputRouting (juce::AudioBuffer<float>& chunk) noexcept
{
    // Choice 1 takes the second input, choice 2 sums both, and any other value takes the first.
    const int choice = inputChoice.load (std::memory_order_relaxed);
    inputRouter.routing.store (choice == 1 ? InputRouter::routingWord (InputRouter::single, 1, 0)
                               : choice == 2 ? InputRouter::routingWord (InputRouter::monoSum, 0, 1)
                                             : InputRouter::routingWord (InputRouter::single, 0, 0),
                               std::memory_order_relaxed);

    const int routerBlock = routerScratch.getNumSamples();
    // Routing needs two real inputs. Outside the bass chain, stereo mode 1 keeps the channels
    // apart and therefore skips it.
    const bool routes = chunk.getNumChannels() >= 2 && getTotalNumInputChannels() >= 2
                     && (product.isBassChain() || stereoModeIndex() != 1) && routerBlock > 0;
    if (! routes)
    {
        // Clearing the flag makes the router be configured afresh when routing resumes.
        routerConfigured = false;
        return false;
    }

    if (! routerConfigured)
    {
        inputRouter.configure (getSampleRate(), 3);
        routerConfigured = true;
    }

    const int n = chunk.getNumSamples();
    // Routing overwrites channel 0, so the host's own signal is kept for the bypass path. The
    // result says whether that copy exists; a chunk longer than the scratch is routed without one.
    const bool saved = n <= hostInputScratch.getNumSamples();
    if (saved)
        hostInputScratch.copyFrom (0, 0, chunk, 0, 0, n);

    chunk.setNotClear();
    routerScratch.setNotClear();
    float* const* io = chunk.getArrayOfWritePointers();
    float* const out[] = { routerScratch.getWritePointer (0) };
    // The router writes to its own scratch in steps of at most routerBlock samples. Only channel 0
    // receives the result; channel 1 keeps its input.
    for (int d = 0; d < n; d += routerBlock)
    {
        const int length = std::min (n - d, routerBlock);
        const float* const in[] = { io[0] + d, io[1] + d };
        inputRouter.process (in, 2, out, 1, length);
        std::memcpy (io[0] + d, out[0], sizeof (float) * (std::size_t) length);
    }
    return saved;
}

bool AmpProcessor::feedDemoLoop (juce::AudioBuffer<float>& chunk) noexcept
{
    if (! demoLoop.enabled.load (std::memory_order_relaxed))
        return false;

    // One attempt without waiting, so the audio thread never blocks on the loop's owner.
    int expected = 0;
    if (! demoLoop.lock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return false; // the message thread is swapping the loop; the input plays this chunk

    bool fed = false;
    const int length = demoLoop.samples.getNumSamples();
    const int loopChannels = demoLoop.samples.getNumChannels();
    const int channels = chunk.getNumChannels();
    if (length > 0 && loopChannels > 0 && channels > 0)
    {
        // Converts the loop's rate to the host's by step size: 44100 against 48000 advances
        // 0.91875 per sample. An unknown rate falls back to 1.
        const double step = demoLoop.loopRate > 0.0 && demoLoop.hostRate > 0.0 ? demoLoop.loopRate / demoLoop.hostRate : 1.0;
        float* const* io = chunk.getArrayOfWritePointers();
        for (int j = 0; j < chunk.getNumSamples(); ++j)
        {
            // The position is cut to a whole sample without interpolation. The modulo keeps the
            // index in range even if the position lies past the end of a shorter loop.
            const int index = (int) ((std::int64_t) demoLoop.position % length);
            for (int k = 0; k < channels; ++k)
                io[k][j] = demoLoop.samples.getSample (std::min (k, loopChannels - 1), index);
            demoLoop.position += step;
            // Subtracting the length keeps the fraction: in a loop of 1000, position 1000.4
            // becomes 0.4, so the pitch does not drift at the seam.
            if (demoLoop.position >= (double) length)
                demoLoop.position -= (double) length;
        }
        fed = true;
    }

    demoLoop.lock.exchange (0, std::memory_order_release);
    return fed;
}

void AmpProcessor::feedHostBypass (juce::AudioBuffer<float>& chunk, bool channelZeroSaved) noexcept
{
    const int channels = chunk.getNumChannels();
    if (channels < 1)
        return;

    // At most two dry channels are kept. One input on a stereo chunk gives 1, and applyHostBypass
    // then uses the first channel for both.
    hostBypassChannels = std::clamp (std::min (getTotalNumInputChannels(), channels), 1, 2);
    const float* inputs[2] = { chunk.getReadPointer (0), channels > 1 ? chunk.getReadPointer (1) : nullptr };
    if (channelZeroSaved)
        inputs[0] = hostInputScratch.getReadPointer (0);

    // The delay is fed whether or not bypass is on, so its history is already filled when bypass
    // starts.
    hostBypassDelay.process (inputs, hostBypassChannels, chunk.getNumSamples(),
                             hostBypassDelaySamples.load (std::memory_order_acquire));
}

void AmpProcessor::processChunk (juce::AudioBuffer<float>& chunk) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    restoreBadParameterValues();

    const auto ticksAtStart = juce::Time::getHighResolutionTicks();
    const auto nsAtStart = nowNs();
    LoadTimes times {};

    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();
    const bool bass = product.isBassChain();

    // Channels without an input behind them may hold leftovers from the host and are silenced
    // first.
    if (! chunk.hasBeenCleared())
        for (int ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), channels); ++ch)
            chunk.clear (ch, 0, n);

    const bool routed = applyInputRouting (chunk);
    const bool looped = feedDemoLoop (chunk);
    // The bypass takes its signal before the input trim. The saved channel 0 is used only when no
    // loop played; otherwise the dry path would carry the input while the loop is heard.
    feedHostBypass (chunk, routed && ! looped);

    {
        const float g = isStageActive (stage::in) ? dbToGainFloor (readValue (values.inTrim, 0.0f), -100.0f) : 1.0f;
        if (! chunk.hasBeenCleared())
            gainRamp (chunk.getArrayOfWritePointers(), channels, n, inTrimGain, g);
        // Updated for a silent chunk too, so the next ramp starts from the gain now in force.
        inTrimGain = g;
    }

    if (isStageActive (stage::tuner) && channels > 0)
    {
        const SlotTimer timer (times, 1);
        tunerRing.write (chunk.getReadPointer (0), n);
    }

    syncPreampEq();

    const double tempo = readHostTempo();
    const auto snapshot = bass ? readDaviStripSettings (tempo) : DaviStripSettings {};
    if (! bass)
    {
        applyDelayParameters (tempo);
        applyReverbParameters();
    }

    capturedBlock.packLevelComp.store (readValue (values.packLevelComp, 1.0f) > 0.5f, std::memory_order_relaxed);

    // The cleared flag is read before it is dropped, because runStages still needs to know the
    // chunk came in silent.
    const bool arrivedClear = chunk.hasBeenCleared();
    chunk.setNotClear();

    const int stereoMode = stereoModeIndex();
    // The counts before and after the stereo split. For a two-channel chunk outside the bass
    // chain, mode 0 gives 1 and 1, mode 1 gives 2 and 2, and mode 2 gives 1 and 2. The bass chain
    // starts with 1 and ends with at most 2, limited by the prepared count.
    const int pre = bass ? std::min (channels, 1) : (stereoMode == 1 ? channels : std::min (channels, 1));
    const int prepared = preparedChannels.load (std::memory_order_relaxed);
    const int post = bass ? std::min ({ std::max (prepared, 1), 2, channels }) : (stereoMode == 0 ? pre : channels);

    std::int64_t outStartNs = nowNs();
    runStages (chunk, arrivedClear, pre, post, snapshot, times, outStartNs);

    float* const* io = chunk.getArrayOfWritePointers();
    // Channels the stages did not fill repeat channel 0. The inner test keeps memcpy from copying
    // channel 0 onto itself.
    if (n > 0)
        for (int ch = post; ch < channels; ++ch)
            if (ch > 0)
                std::memcpy (io[ch], io[0], sizeof (float) * (std::size_t) n);

    // Bypass comes before the tuner mute, so muting silences the dry signal as well.
    applyHostBypass (chunk);

    {
        const float target = isStageActive (stage::tuner) && readValue (values.tunerMute, 0.0f) > 0.5f ? 0.0f : 1.0f;
        gainRamp (io, channels, n, tunerMuteGain, target);
        tunerMuteGain = target;
    }

    // Done after the last gain and before the peak is measured, so neither the host nor the meter
    // receives a NaN or infinity.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (io[ch][i]))
                io[ch][i] = 0.0f;

    const float outputPeak = peakOf (io, channels, n);
    outputLevelDb.store (levelDb (outputPeak));
    // The clip flag is only ever set here, so one peak above 1.0 stays visible until it is reset
    // elsewhere.
    if (outputPeak > 1.0f)
        outputClipped.store (true);

    const auto end = nowNs();
    // The last slot takes the time since outStartNs less what slot 14 holds, and never goes below
    // zero.
    times[(std::size_t) loadSlotCount - 1] = std::max<std::int64_t> (0, end - outStartNs - times[14]);
    times[0] = end - nsAtStart;
    const double fs = getSampleRate();
    loadStats.record (times, n, fs);

    const double blockSeconds = (double) n / std::max (fs, 1.0);
    // An empty chunk has no duration to divide by and leaves the reading alone.
    if (blockSeconds > 0.0)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - ticksAtStart);
        const float previous = cpuPercent.load (std::memory_order_relaxed);
        // A slow average: a previous 20 % and a new 50 % give 0.1 * 50 + 0.9 * 20 = 23 %.
        cpuPercent.store ((float) (0.1 * (100.0 * elapsed / blockSeconds) + 0.9 * (double) previous));
    }
}

void AmpProcessor::applyHostBypass (juce::AudioBuffer<float>& chunk) noexcept
{
    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();
    const bool bypassed = bypassParameter->get();
    // The fade is advanced before the early return, so it keeps time even when the chunk is too
    // long for the delay's buffers.
    const auto fade = hostBypassFade.advance (n, ! bypassed);

    if (! (fade.fading || bypassed) || channels < 1 || n > hostBypassDelay.getMaxBlock())
        return;

    // Channels from the eighth on keep the processed signal.
    const int count = std::min (channels, 8);
    std::array<const float*, 8> dry {};
    // Channels beyond the stored dry ones take delayed channel 0.
    for (int l = 0; l < count; ++l)
        dry[(std::size_t) l] = hostBypassDelay.delayed (l < hostBypassChannels ? l : 0);

    float* const* io = chunk.getArrayOfWritePointers();
    // While fading, both signals are mixed; once fully bypassed, the dry one simply replaces the
    // output.
    if (fade.fading)
        SlotFade::mix (io, dry.data(), count, n, fade);
    else
        for (int l = 0; l < count; ++l)
            std::memcpy (io[l], dry[(std::size_t) l], sizeof (float) * (std::size_t) n);
}

void AmpProcessor::processChunkWithoutAudio (int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    restoreBadParameterValues();
    const auto snap = readDaviStripSettings (readHostTempo());

    const int prepared = preparedChannels.load (std::memory_order_relaxed);
    // At least 1, so that the loop below always moves forward.
    const int piece = std::max (1, std::min (chunkScratch.getNumSamples(), maxBlock.load (std::memory_order_relaxed)));
    const int width = prepared >= 1 ? std::min ({ chunkScratch.getNumChannels(), 2, prepared }) : 1;
    if (chunkScratch.getNumChannels() < 1 || chunkScratch.getNumSamples() < 1)
        return;

    auto& strip = daviStrip;
    float* const* scratch = chunkScratch.getArrayOfWritePointers();
    for (int s = 0; s < numSamples; s += piece)
    {
        const int length = std::min (numSamples - s, piece);

        // The four taps share one scratch channel, so it is silenced again around each one and no
        // tap hears the previous one's output.
        chunkScratch.clear (0, 0, length);
        for (int tap = 0; tap < 4; ++tap)
        {
            strip.tapFilter (tap, scratch[0], length, snap);
            chunkScratch.clear (0, 0, length);
            if (tap == 0)
            {
                // The key is valid only if this piece fits its buffer; it is then filled with
                // silence, as there is no input to take it from.
                strip.keyValid = length <= (int) strip.keyBuffer.size();
                if (strip.keyValid)
                    std::fill (strip.keyBuffer.begin(), strip.keyBuffer.begin() + length, 0.0f);
            }
        }
        chunkScratch.clear();
        strip.postCabFilter (scratch, std::min (strip.channels, width), length, snap);

        runDaviOctave (nullptr, length, snap);
        runDaviEnvelope (nullptr, length, snap);
        runDaviChorus (nullptr, 0, length, snap);

        // Delay and reverb each get their settings before they run, and both cover the same length
        // as the stages above.
        strip.applyDelaySettings (snap);
        strip.runDelay (snap.delayPresent, snap.delayOn, nullptr, 0, length);
        strip.applyReverbSettings (snap);
        strip.runReverb (snap.reverbPresent, snap.reverbOn, nullptr, 0, length);
    }
}

} // namespace vantrellamp
