// The stage runners: each stage of the chain run in its fixed order, timed into its load slot.
#include "processor/AmpProcessor.h"

#include "processor/AmpProcessorInternals.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp
{
using namespace processing;

// Processes one chunk in place through the whole chain. The stages before and including the amp
// work on pre channels, those after it on post, and step 10 fills the channels in between. The
// bass chain takes most settings from snap, while the guitar chain reads the parameters directly.
// Several fading stages share dryScratch, so each has to finish with its dry copy before the next
// one starts.
void AmpProcessor::runStages (juce::AudioBuffer<float>& chunk, bool arrivedClear, int pre, int post,
                              const DaviStripSettings& snap, LoadTimes& times, std::int64_t& outStartNs) noexcept
{
    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();
    const bool bass = product.isBassChain();
    float* const* io = chunk.getArrayOfWritePointers();
    // The bass gate works on channel 0 alone, so it gets a one-channel list.
    float* const ch0[] = { channels > 0 ? io[0] : nullptr };

    // 1-2. Input meters, input filter and the gate's measurement.
    {
        const SlotTimer timer (times, 2);

        // A chunk known to be clear skips the scan and counts as a peak of 0.
        const float peak = arrivedClear ? 0.0f : peakOf (io, pre, n);
        inputLevelDb.store (levelDb (peak));
        if (litByGuitar != nullptr && litByGuitar->load (std::memory_order_relaxed))
        {
            if (channels > 0)
                pulseDetector.process (io[0], n);
            // Each pulse is consumed once: the ratio returns to 1 and fresh is cleared right after
            // reading, so the next chunk cannot report it again. Without a new pulse the neutral 1
            // is passed on.
            const float pulse = pulseDetector.fresh ? pulseDetector.ratio : 1.0f;
            pulseDetector.ratio = 1.0f;
            pulseDetector.fresh = false;
            raiseTo (inputPeakMax, peak);
            raiseTo (inputPulseMax, pulse);
        }
        // The flag is set here and not cleared, so a single peak above full scale stays marked
        // after the chunk. Exactly 1.0 does not count.
        if (peak > 1.0f)
            inputClipped.store (true);

        if (bass && pre >= 1)
            daviStrip.tapFilter (0, io[0], n, snap);
        else if (! bass && pre >= 1)
            inputFilter.process (io, pre, n, { true, 50.0, false, 4500.0 });

        if (bass && pre >= 1)
        {
            auto& strip = daviStrip;
            // The gate's parameters are set again only when the decay choice has moved, which is
            // why the last applied one is remembered. The guitar branch does the same with
            // appliedGateDecay.
            if (snap.gateDecay != strip.lastGateDecay)
            {
                strip.gateParams.closeMs = gateCloseMs[(std::size_t) std::clamp (snap.gateDecay, 0, 1)];
                strip.gate.setParameters (strip.gateParams);
                strip.lastGateDecay = snap.gateDecay;
            }
            // computeGain works out the gain here, and applyGain may use it now or after the amp.
            // The gate thus judges the input before later stages change its level, wherever it
            // acts.
            strip.gate.computeGain (ch0, 1, n, snap.gateOn, snap.gateThresholdDb);
            if (snap.gateAtStart)
                strip.gate.applyGain (ch0, 1, n);
        }
        else if (! bass)
        {
            const float decay = readValue (values.gateDecay, 0.0f);
            if (! approximatelyEqual (decay, appliedGateDecay))
            {
                guitarGateParams.closeMs = gateCloseMs[(std::size_t) std::clamp ((int) std::nearbyint (decay), 0, 1)];
                guitarGate.setParameters (guitarGateParams);
                appliedGateDecay = decay;
            }
            guitarGate.computeGain (io, pre, n, isStageActive (stage::gate), readValue (values.gateThreshold, -50.0f));
        }

        const float gateGain = bass ? daviStrip.gate.outputGain : guitarGate.outputGain;
        gateGainDb.store (levelDb (gateGain));

        // Position 0 applies the guitar gate at once; any other value leaves it to step 9.
        if (! bass && roundedValue (values.gatePos, 0) == 0)
            guitarGate.applyGain (io, pre, n);
    }

    // 3. The envelope filter's side-chain always carries the gated input.
    if (bass && pre >= 1 && values.filter != nullptr)
    {
        auto& strip = daviStrip;
        // A chunk longer than the key buffer has no valid key, and runDaviEnvelope then hands the
        // filter none.
        strip.keyValid = n <= (int) strip.keyBuffer.size();
        if (strip.keyValid)
        {
            std::memcpy (strip.keyBuffer.data(), io[0], sizeof (float) * (std::size_t) n);
            // With the gate at the start, io[0] was already gated when it was copied. Otherwise
            // the copy is gated on its own, so the filter does not react to sound the gate takes
            // out later.
            if (! snap.gateAtStart)
            {
                float* const key[] = { strip.keyBuffer.data() };
                strip.gate.applyGain (key, 1, n);
            }
        }
    }

    // 4. The guitar chain runs its octave before the compressor.
    if (! bass && values.octave != nullptr && pre >= 1)
    {
        const SlotTimer timer (times, 4);
        runOctaveStage (io, std::min (pre, 2), n);
    }

    // 5. COMP
    if (bass && pre >= 1)
    {
        const SlotTimer timer (times, 3);
        auto& strip = daviStrip;
        // An amount of 0 counts as off, so turning the knob right down fades the compressor out
        // just as its switch does.
        const auto fade = strip.compFade.advance (n, snap.compOn && snap.compAmount > 0.0f);
        strip.compressor.process (io[0], n, snap.compAmount, fade, std::clamp (snap.compAttack, 0, 2),
                                  std::clamp (snap.compRelease, 0, 2), std::clamp (snap.compCharacter, 0, 4),
                                  snap.compThresholdDb, snap.compRatio);
        // Tap 1 follows the compressor. Tap 0 came before the gate, tap 2 follows the octave and
        // tap 3 the amp.
        strip.tapFilter (1, io[0], n, snap);
        compReductionDb.store (strip.compressor.lastReductionDb, std::memory_order_relaxed);
    }
    else if (! bass && values.comp != nullptr && pre >= 1)
    {
        const SlotTimer timer (times, 3);
        const float amount = readValue (values.comp, 0.0f);
        // One fade step serves both channels. Advancing it for each channel would run the fade too
        // fast and leave the two sides at different points.
        const auto fade = stageFades[(std::size_t) stage::comp].advance (n, isStageActive (stage::comp) && amount > 0.0f);
        const int attack = std::clamp (roundedValue (values.compAttack, 1), 0, 2);
        const int release = std::clamp (roundedValue (values.compRelease, 0), 0, 2);
        const int character = std::clamp (roundedValue (values.compCharacter, 2), 0, 4);
        const double threshold = readValue (values.compThreshold, -24.0f);
        const double ratio = readValue (values.compRatio, 4.0f);

        guitarComps[0].process (io[0], n, amount, fade, attack, release, character, threshold, ratio);
        if (pre >= 2)
        {
            // The second compressor has missed audio whenever a chunk with two channels follows
            // one with a single channel. It is therefore reset, and its mix is set straight to the
            // present amount.
            if (! secondCompRunning)
            {
                guitarComps[1].reset();
                guitarComps[1].setMixNow (amount);
            }
            guitarComps[1].process (io[1], n, amount, fade, attack, release, character, threshold, ratio);
        }
        secondCompRunning = pre >= 2;
        // The meter follows the first channel only.
        compReductionDb.store (guitarComps[0].lastReductionDb, std::memory_order_relaxed);
    }

    // 6. DRIVE
    if (! bass && values.driveGain != nullptr && pre >= 1)
    {
        const SlotTimer timer (times, 6);
        runDriveStage (io, pre, n);
    }

    // 7. The bass chain's octave and envelope filter.
    if (bass && pre >= 1)
    {
        auto& strip = daviStrip;
        if (values.octave != nullptr)
        {
            const SlotTimer timer (times, 4);
            runDaviOctave (io[0], n, snap);
            strip.tapFilter (2, io[0], n, snap);
        }
        if (values.filter != nullptr)
        {
            const SlotTimer timer (times, 5);
            runDaviEnvelope (io[0], n, snap);
        }
    }

    // 8. AMP
    runAmpStage (chunk, pre, times);
    if (bass && pre >= 1)
        daviStrip.tapFilter (3, io[0], n, snap);

    // 9. The gate at the end of the amp.
    if (bass && pre >= 1 && ! snap.gateAtStart)
        daviStrip.gate.applyGain (ch0, 1, n);
    else if (! bass && roundedValue (values.gatePos, 0) != 0)
        guitarGate.applyGain (io, pre, n);

    // 10. Widening after the amp.
    if (n > 0)
    {
        // With pre 1 and post 2 the guitar chain copies channel 0 into channel 1; with pre 2
        // nothing is copied and stereo is kept. The bass chain has worked on channel 0 alone so
        // far, so it starts at 1 and stops at the strip's channel count. The lower bound of 1
        // keeps channel 0 from being copied onto itself.
        const int first = bass ? 1 : pre;
        const int last = bass ? std::min (daviStrip.channels, post) : post;
        for (int ch = std::max (first, 1); ch < last; ++ch)
            std::memcpy (io[ch], io[0], sizeof (float) * (std::size_t) n);
    }

    // 11. CHORUS
    if (bass && values.chorus != nullptr && post >= 1)
    {
        const SlotTimer timer (times, 9);
        runDaviChorus (io, post, n, snap);
    }

    // 12-13. PRE-placed delay and reverb run between the amp and the cabinet.
    const bool delayPost = bass ? snap.delayPost : readValue (values.delayPlace, 0.0f) > 0.5f;
    const bool reverbPost = bass ? snap.reverbPost : readValue (values.reverbPlace, 0.0f) > 0.5f;
    const bool phaserPost = readValue (values.phaserPlace, 0.0f) > 0.5f;
    if (! bass && values.phaserMix != nullptr && ! phaserPost)
    {
        const SlotTimer timer (times, 10);
        runPhaserStage (io, post, n);
    }
    // delayPost is fixed for the chunk, so exactly one of this call and the one in step 16 runs,
    // and the same holds for the reverb. At a shared placement the order is phaser, delay, reverb;
    // a late delay with an early reverb turns those two around.
    if (! delayPost)
        runPrePlacedDelay (io, post, n, snap, times);
    if (! reverbPost)
        runPrePlacedReverb (io, post, n, snap, times);

    // 14-15. CAB IR
    {
        const SlotTimer timer (times, 13);
        if (bass)
        {
            daviStrip.processCab (io, post, n, snap, cabIrBlock);
            applyCabMute (io, post, n, daviStrip.cabRunning, true);
            daviStrip.postCabFilter (io, post, n, snap);
        }
        else
        {
            const bool on = isStageActive (stage::cab);
            const auto fade = stageFades[(std::size_t) stage::cab].advance (n, on);
            const bool running = on || fade.fading;
            // The cabinet writes over io, so the dry signal has to be saved first. If it does not
            // fit in dryScratch, the chunk plays without the crossfade.
            const bool dryCopy = fade.fading && n > 0 && fits (dryScratch, post, n);
            if (dryCopy)
                copyInto (dryScratch, io, post, n);
            cabIrBlock.process (io, post, n, running);
            // The mute comes before the dry copy is mixed in, so a missing cabinet response
            // silences only the wet side of the fade.
            applyCabMute (io, post, n, running, false);
            if (dryCopy)
                SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), post, n, fade);
            if (! running)
                cabIrBlock.idleTail (n);
        }
    }

    // 16. POST-placed phaser, delay and reverb.
    if (! bass && values.phaserMix != nullptr && phaserPost && post >= 1)
    {
        const SlotTimer timer (times, 10);
        runPhaserStage (io, post, n);
    }
    if (delayPost)
        runPrePlacedDelay (io, post, n, snap, times);
    if (reverbPost)
        runPrePlacedReverb (io, post, n, snap, times);

    // 17. Output boost.
    applyOutputBoost (io, channels, n);

    // 18. OUT
    outStartNs = nowNs();
    {
        // Switched off, OUT aims for a gain of 1. The ramp leads from the previous chunk's gain to
        // the new one, so neither the knob nor the switch makes a step. A trim of -6 dB gives a
        // target of about 0.501.
        const float g = isStageActive (stage::out) ? dbToGainFloor (readValue (values.outTrim, 0.0f), -100.0f) : 1.0f;
        gainRamp (io, channels, n, outTrimGain, g);
        outTrimGain = g;
    }

    // 19. LIMIT
    runLimiter (io, post, n, times);
}

// Runs the captured amp and then its EQ, with a fade around both. Each of the branches below feeds
// ampWire, so its history is complete whenever a fade or a bypass needs it. The feeding comes
// first because the amp writes over io.
void AmpProcessor::runAmpStage (juce::AudioBuffer<float>& chunk, int pre, LoadTimes& times) noexcept
{
    const int n = chunk.getNumSamples();
    const bool on = isStageActive (stage::amp);
    const auto fade = stageFades[(std::size_t) stage::amp].advance (n, on);
    const bool running = on || fade.fading;
    // A dry copy is needed only during a fade, and only if the chunk fits; otherwise a running
    // stage plays unmixed.
    const bool mixDry = fade.fading && n > 0 && pre > 0 && fits (dryScratch, pre, n);
    const int modelLatency = ampModelLatency();

    float* const* io = chunk.getArrayOfWritePointers();
    float* const* dry = dryScratch.getArrayOfWritePointers();
    const int wired = std::min (pre, BypassWire::maxChannels);

    if (mixDry && modelLatency > 0)
    {
        // The wire delays the dry side by the model's latency. Mixed in undelayed, it would be out
        // of step with the wet signal and colour the sound during the fade.
        ampWire.process (io, dry, wired, n, modelLatency);
    }
    else if (mixDry)
    {
        // With no latency to match, a plain copy is enough. The wire still takes in the audio,
        // without an output, so that its history stays current.
        copyInto (dryScratch, io, pre, n);
        ampWire.process (io, nullptr, wired, n, 0);
    }
    else if (! running && modelLatency > 0)
    {
        // Off, the stage still delays by the captures' latency, so switching never moves time.
        ampWire.process (io, io, wired, n, modelLatency);
    }
    else
    {
        // Reached when the stage runs without a dry mix, and also when it is off and the captures
        // have no latency. The audio stays as it is; only the wire's history moves on.
        ampWire.process (io, nullptr, wired, n, 0);
    }

    if (running && pre > 0)
    {
        {
            const SlotTimer timer (times, 7);
            // The view refers to io without copying and limits the capture to playedChannels,
            // while the EQ after it covers all pre channels.
            juce::AudioBuffer<float> view (io, std::min (pre, CapturedBlock::playedChannels), n);
            capturedBlock.process (view);
        }
        {
            const SlotTimer timer (times, 8);
            ampEq.process (io, pre, n);
        }
    }

    if (mixDry)
        SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), pre, n, fade);
}

// The settings go in before the audio so that they hold for this chunk. An octave that is not
// ready leaves the channel unchanged, and a null channel becomes a call with zero channels.
void AmpProcessor::runDaviOctave (float* channel0, int n, const DaviStripSettings& snap) noexcept
{
    auto& strip = daviStrip;
    if (! strip.octaveReady)
        return;
    strip.applyOctaveSettings (snap);
    float* const x[] = { channel0 };
    strip.octave.process (channel0 != nullptr ? x : nullptr, channel0 != nullptr ? 1 : 0, n);
}

// Filters channel 0 while listening to the key that runStages stored earlier in the same chunk.
// The filter thus follows the gated input and not the compressed signal it is working on.
void AmpProcessor::runDaviEnvelope (float* channel0, int n, const DaviStripSettings& snap) noexcept
{
    auto& strip = daviStrip;
    if (! strip.envelopeReady)
        return;
    strip.applyEnvelopeSettings (snap);
    const float* const key[] = { strip.keyBuffer.data() };
    // The size is tested again, so a key shorter than n is never passed on; the filter then gets
    // null and a count of 0.
    const bool keyed = strip.keyValid && (int) strip.keyBuffer.size() >= n;
    float* const x[] = { channel0 };
    strip.envelope.process (channel0 != nullptr ? x : nullptr, channel0 != nullptr ? 1 : 0, n,
                            keyed ? key : nullptr, keyed ? 1 : 0);
}

// Needs the widening of step 10 to have run, so that a second channel holds the amp's signal.
// Channels beyond the strip's own count are left alone.
void AmpProcessor::runDaviChorus (float* const* io, int numChannels, int n, const DaviStripSettings& snap) noexcept
{
    auto& strip = daviStrip;
    if (! strip.chorusReady)
        return;
    strip.applyChorusSettings (snap);
    const bool withAudio = io != nullptr && numChannels > 0;
    strip.chorus.process (withAudio ? io : nullptr, withAudio ? std::min (strip.channels, numChannels) : 0, n);
}

// Settings are offered with each chunk, which costs little because applyOctaveSettings drops an
// unchanged record. The switch is not tested here, as the octave has to keep tracking while it is
// off.
void AmpProcessor::runOctaveStage (float* const* io, int numChannels, int n) noexcept
{
    if (! octaveReady)
        return;
    applyOctaveSettings();
    guitarOctave.process (io, numChannels, n);
}

// The stage has three states. Absent, it adds no latency and drops its history. Present but off,
// it plays the dry signal delayed by Drive::latencySamples. On, it plays the pedals, so switching
// between the last two does not shift the sound in time.
void AmpProcessor::runDriveStage (float* const* io, int numChannels, int n) noexcept
{
    auto& fade = stageFades[(std::size_t) stage::drive];
    if (! chainHasStage (stage::drive) || ! switchOn (stagePresentValue[(std::size_t) stage::drive]))
    {
        driveWirePrimed = false;
        driveRunning = false;
        driveChannels = 0;
        // A stage that comes back switched on starts its fade from the beginning.
        fade.current = 0.0f;
        return;
    }

    const int count = std::min (numChannels, 2);
    if (! driveWirePrimed)
    {
        // A silent input as long as the wire clears its history without allocating.
        driveWire.process (nullptr, nullptr, BypassWire::maxChannels, driveWire.capacity(), 0);
        driveWirePrimed = true;
    }

    if (! fits (dryScratch, count, n))
        return;

    float* const* dry = dryScratch.getArrayOfWritePointers();
    driveWire.process (io, dry, count, n, Drive::latencySamples);

    const bool on = isStageActive (stage::drive);
    const auto step = fade.advance (n, on);

    // Fully off, the delayed copy replaces io and the pedals rest. Clearing driveRunning makes the
    // next start reset them.
    if (! on && ! step.fading)
    {
        driveRunning = false;
        driveChannels = 0;
        for (int c = 0; c < count; ++c)
            std::memcpy (io[c], dry[c], sizeof (float) * (std::size_t) n);
        return;
    }

    // After a rest the pedals still hold old audio, so all of them are reset. Setting
    // driveChannels to 2 keeps the check further down from resetting the second one again.
    if (! driveRunning)
    {
        for (auto& pedal : drives)
            pedal.reset();
        driveChannels = 2;
    }
    driveRunning = true;

    const float gain = readValue (values.driveGain, 5.0f);
    const float tone = readValue (values.driveTone, 5.0f);
    const float level = readValue (values.driveVolume, 0.0f);
    // Catches a change from one channel to two while the drive is running, as the second pedal
    // missed the chunks in between.
    if (driveChannels < count)
        drives[1].reset();
    driveChannels = count;

    // A gain or tone that is not finite becomes 5 and such a level becomes 0, the same values that
    // stand in for missing parameters.
    auto knob = [] (float v) { return std::isfinite (v) ? v : 5.0f; };
    const DriveKnobs knobs { 0.0f, knob (gain), knob (tone), 5.0f, 5.0f, 5.0f, std::isfinite (level) ? level : 0.0f };

    for (int c = 0; c < count; ++c)
    {
        auto& pedal = drives[(std::size_t) c];
        if (io[c] == nullptr || n <= 0)
            continue;
        if (! pedal.isPrepared())
        {
            // A pedal that could not prepare still keeps the stage's latency.
            std::memcpy (io[c], dry[c], sizeof (float) * (std::size_t) n);
            continue;
        }

        // pending holds the target that update works towards. A pedal not designed yet has no
        // earlier setting to start from, so it takes the knobs at once.
        pedal.pending = knobs;
        if (! pedal.isDesigned())
        {
            pedal.current = pedal.pending;
            pedal.design();
        }
        // The fraction tells update how much of a full piece it covers: a chunk of two and a half
        // times maxPiece gives 1, 1 and 0.5. Knob movement thus follows the number of samples and
        // not the number of calls.
        for (int start = 0; start < n; start += Drive::maxPiece)
        {
            const int piece = std::min (Drive::maxPiece, n - start);
            pedal.update ((float) piece / (float) Drive::maxPiece);
            pedal.process (io[c] + start, piece);
        }
        pedal.sanitize();
    }

    if (step.fading)
        SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), count, n, step);
}

// Once the switch is off and the fade has ended, the phaser is not run at all. Clearing
// phaserPrimed makes the next start load the current parameters first, so it does not carry on
// from those of the last run.
void AmpProcessor::runPhaserStage (float* const* io, int numChannels, int n) noexcept
{
    if (values.phaserMix == nullptr || numChannels <= 0)
        return;

    const bool on = isStageActive (stage::phaser);
    const auto step = stageFades[(std::size_t) stage::phaser].advance (n, on);
    if (! on && ! step.fading)
    {
        phaserPrimed = false;
        return;
    }

    const auto params = readPhaserParams();
    if (! phaserPrimed)
        phaser.setParameters (params);
    phaserPrimed = true;

    const int count = std::min (numChannels, Phaser::maxChannels);
    // The phaser writes over its input, so a fade needs the copy first. If it does not fit, the
    // phaser's output plays unmixed.
    if (step.fading && fits (dryScratch, numChannels, n))
    {
        copyInto (dryScratch, io, numChannels, n);
        phaser.process (io, count, n, params);
        SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), numChannels, n, step);
    }
    else
    {
        phaser.process (io, count, n, params);
    }
}

// Serves the delay at both placements, before and after the cabinet. Only the bass chain uses snap
// here; the guitar delay must have received its values through applyDelayParameters.
void AmpProcessor::runPrePlacedDelay (float* const* io, int post, int n, const DaviStripSettings& snap, LoadTimes& times) noexcept
{
    if (product.isBassChain())
    {
        // The time is added by hand because delayActive is read only after the run, and an
        // inactive delay adds nothing to its load slot.
        const auto start = nowNs();
        daviStrip.applyDelaySettings (snap);
        daviStrip.runDelay (snap.delayPresent, snap.delayOn, io, post, n);
        if (daviStrip.delayActive)
            times[11] += nowNs() - start;
        return;
    }

    if (delayReady)
    {
        const SlotTimer timer (times, 11);
        // The delay is called even when switched off and gets the state as a flag, so switching is
        // left to the delay itself.
        guitarDelay.process (io, post, n, isStageActive (stage::delay));
    }
    else
    {
        guitarDelay.reset();
    }
}

// Works as runPrePlacedDelay does, with load slot 12: the bass strip's time counts only if
// reverbActive is set after the run, and a guitar reverb that is not ready is reset while the
// audio passes unchanged.
void AmpProcessor::runPrePlacedReverb (float* const* io, int post, int n, const DaviStripSettings& snap, LoadTimes& times) noexcept
{
    if (product.isBassChain())
    {
        const auto start = nowNs();
        daviStrip.applyReverbSettings (snap);
        daviStrip.runReverb (snap.reverbPresent, snap.reverbOn, io, post, n);
        if (daviStrip.reverbActive)
            times[12] += nowNs() - start;
        return;
    }

    if (reverbReady)
    {
        const SlotTimer timer (times, 12);
        guitarReverb.process (io, post, n, isStageActive (stage::reverb));
    }
    else
    {
        guitarReverb.reset();
    }
}

// The limiter delays the signal, and its dry line matches that delay. Each branch below therefore
// puts out equally late audio, whether limited, crossfaded or bypassed. If limiterReady is false,
// the audio passes untouched.
void AmpProcessor::runLimiter (float* const* io, int post, int n, LoadTimes& times) noexcept
{
    const SlotTimer timer (times, 14);
    const bool on = isStageActive (stage::limit);
    const auto fade = stageFades[(std::size_t) stage::limit].advance (n, on);
    const bool dryFits = fade.fading && n > 0 && fits (dryScratch, post, n);

    if (limiterReady)
    {
        const float ceiling = readValue (values.limiterCeiling, -0.3f);
        // A NaN on either side fails the equality, so the parameters are set again in that case
        // too.
        if (! (ceiling == lastCeiling))
        {
            LimiterParams params;
            // The threshold lies 1 dB below the ceiling, so -0.3 gives -1.3. A ceiling that is not
            // finite gives -1, as a ceiling of 0 would.
            params.thresholdDb = std::isfinite (ceiling - 1.0f) ? (double) ceiling - 1.0 : -1.0;
            params.releaseMs = 60.0;
            params.smoothing = false;
            params.smoothReleaseMs = 200.0;
            params.clipStage = false;
            params.clipOffsetDb = 1.0;
            params.clipKneeDb = 0.0;
            limiter.setParameters (params);
            lastCeiling = ceiling;
        }

        // Back from rest, the limiter first catches up on the dry line's history, which the
        // paths below then overwrite with this chunk.
        if (on || fade.fading)
            limiter.wake();

        float* const* dry = dryScratch.getArrayOfWritePointers();
        if (dryFits)
        {
            // The dry line has to read io before the limiter writes over it.
            limiter.dryLine.process (io, dry, post, n);
            limiter.process (io, post, n);
            SlotFade::mix (io, dryScratch.getArrayOfReadPointers(), post, n, fade);
        }
        else if (on)
        {
            // No dry signal is heard here, but the line is still fed so that a later fade or
            // bypass finds its history complete.
            limiter.dryLine.process (io, nullptr, post, n);
            limiter.process (io, post, n);
        }
        else if (! fade.fading)
        {
            // Off and faded out: nothing of the limiter is heard, so it rests; the output
            // keeps its latency through the dry line.
            limiter.rest (io, post, n);
        }
        else
        {
            // Fading out without room for the dry copy: it switches off at once, keeping its
            // latency through the dry line.
            limiter.dryLine.process (io, io, post, n);
        }
    }

    // The meter value is 0 or below, and it returns to 0 as soon as the stage is switched off,
    // even while the fade is still running.
    limiterReductionDb.store (limiterReady && on ? std::min (limiter.gainDb, 0.0f) : 0.0f, std::memory_order_relaxed);
}

// Silences the cabinet's output while cabIrMissing is set. A change between 1 and 0 is ramped over
// one chunk, and cabMuteGain keeps the gain that the last chunk ended on.
void AmpProcessor::applyCabMute (float* const* io, int count, int n, bool stageRunning, bool daviChain) noexcept
{
    float target = cabIrMissing.load (std::memory_order_relaxed) ? 0.0f : 1.0f;
    // Without samples there is nothing to ramp over, so the stored gain waits for the next chunk.
    if (n < 1)
        return;

    if (! stageRunning)
    {
        if (! daviChain)
        {
            // Here io holds the bypassed signal, which must stay audible. The target is stored all
            // the same, so the cabinet resumes at the right gain without a ramp.
            cabMuteGain.store (target, std::memory_order_relaxed);
            return;
        }
        target = 1.0f; // a bypassed cabinet is never muted
    }

    const float gain = cabMuteGain.load (std::memory_order_relaxed);
    if (gain != target)
    {
        gainRamp (io, count, n, gain, target);
        cabMuteGain.store (target, std::memory_order_relaxed);
    }
    else if (target < 0.5f)
    {
        // The gain has already settled at 0, so the channels are simply cleared. Settled at 1,
        // neither branch is taken and the audio stays as it is.
        for (int c = 0; c < count; ++c)
            std::fill (io[c], io[c] + n, 0.0f);
    }
}

// The ramp counts samples and not chunks, so it can run across several calls; boostCurrent,
// boostStep and boostRampPos carry it from one to the next.
void AmpProcessor::applyOutputBoost (float* const* io, int count, int n) noexcept
{
    const float target = outputBoostGain();
    if (target != boostTarget)
    {
        boostTarget = target;
        if (boostRampLength > 0)
        {
            // A new target restarts the full length from the gain reached so far, even in the
            // middle of a ramp. From 1 to 2 over 100 samples the step is 0.01.
            boostRampPos = boostRampLength;
            boostStep = (boostTarget - boostCurrent) / (float) boostRampLength;
        }
        else
        {
            boostCurrent = boostTarget;
            boostRampPos = 0;
        }
    }

    if (boostRampPos > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            if (boostRampPos > 0)
            {
                boostCurrent += boostStep;
                // Setting the target exactly removes the rounding error of the repeated additions.
                // Without it a ramp back to 1 could end just beside 1 and keep the multiplication
                // below running.
                if (--boostRampPos == 0)
                    boostCurrent = boostTarget;
            }
            for (int c = 0; c < count; ++c)
                io[c][i] *= boostCurrent;
        }
    }
    else if (boostCurrent != 1.0f)
    {
        for (int c = 0; c < count; ++c)
            juce::FloatVectorOperations::multiply (io[c], boostCurrent, n);
    }
}

// Tells whether the product's chain contains the stage at all, whatever its switches say. The bass
// chain has every stage except drive and phaser, without asking the product's flags. In the guitar
// chain compressor, octave, drive and phaser depend on those flags, and the envelope filter and
// chorus do not exist.
bool AmpProcessor::chainHasStage (int s) const noexcept
{
    if (s < 0 || s >= stageCount)
        return false;

    if (product.isBassChain())
        return s != stage::drive && s != stage::phaser;

    switch (s)
    {
        case stage::comp: return product.hasCompressor;
        case stage::octave: return product.hasOctave;
        case stage::drive: return product.hasDrive;
        case stage::phaser: return product.hasPhaser;
        case stage::envelope:
        case stage::chorus: return false;
        default: return true;
    }
}

// The chain test comes first because it also rejects numbers outside 0 to stageCount - 1 before
// they index the pointer arrays.
bool AmpProcessor::isStageActive (int s) const noexcept
{
    if (! chainHasStage (s))
        return false;

    // A stage without a switch parameter has a null pointer and counts as switched on.
    auto switchedOn = [] (const std::atomic<float>* value) {
        return value == nullptr || value->load (std::memory_order_relaxed) > 0.5f;
    };

    return switchedOn (stagePresentValue[(std::size_t) s]) && switchedOn (stageOnValue[(std::size_t) s]);
}

} // namespace vantrellamp
