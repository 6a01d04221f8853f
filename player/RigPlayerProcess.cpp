// The rig player on the audio thread. Per sub-block of at most the prepared block: input level,
// the "pre" pass filters, EQ bands and tone FIR, both neural slots crossfaded as the slot
// mixer decides, the clean path aligned to each slot and blended in, then the "post" EQ, tone
// FIR, clean FIR blend, pass filters and output level. Everything reaches it through atomic
// words, pointer exchanges and the band mailboxes; it takes no lock and allocates nothing.

#include "player/NamEngine.h"
#include "player/RigPlayer.h"
#include "player/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int sweepInterval = 64;

// Moves a smoothed level one step toward its target and applies it as a linear ramp across
// the sub-block; a level resting at exactly 1 multiplies nothing.
void applyLevel (float& level, float target, float factor, float* const* buffers, int count, int n) noexcept
{
    const float from = level;
    if (from == 1.0f && target == 1.0f)
        return;
    const float to = smoothToward (from, target, factor);
    level = to;
    const Ramp ramp (from, to, n);
    for (int c = 0; c < count; ++c)
    {
        float* x = buffers[c];
        for (int i = 0; i < n; ++i)
            x[i] *= ramp.at (i);
    }
}

// Samples a section with this denominator takes to decay by 60 dB; longest for a pole on or
// outside the unit circle.
double decayLength (double a1, double a2, double longest) noexcept
{
    const double d = a1 * a1 - 4.0 * a2;
    const double radius = d >= 0.0 ? (std::sqrt (d) + std::abs (a1)) / 2.0 : std::sqrt (std::abs (a2));
    if (! (radius > 0.0))
        return 0.0;
    if (radius < 1.0)
        return std::log (0.001) / std::log (radius);
    return longest;
}

// Transposed direct form II in double with float states: y = b0 x + s1;
// s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
float tick (const Biquad& c, std::array<float, 2>& s, float in) noexcept
{
    const double x = in;
    const double y = c.b0 * x + (double) s[0];
    s[0] = (float) (c.b1 * x - c.a1 * y + (double) s[1]);
    s[1] = (float) (c.b2 * x - c.a2 * y);
    return (float) y;
}

// The share of a stage's capture taken back from the common loudness to its own level.
float ownLevel (const NamStage& stage, double share) noexcept
{
    if (! (share > 0.0))
        return 0.0f;
    const float level = stage.hasLoudness() ? std::pow (10.0f, (float) ((stage.loudness() - normalisedLoudnessDb) * 0.05)) : 1.0f;
    return (float) share * level;
}

bool audibleIn (int slot, const SlotMix& mix) noexcept
{
    if (slot == 0)
        return 1.0 - mix.startShare > 0.0 || 1.0 - mix.endShare > 0.0;
    return mix.startShare > 0.0 || mix.endShare > 0.0;
}
} // namespace

bool RigPlayer::process (float* const* buffers, int numChannels, int numSamples) noexcept
{
    // Counted before anything is read, so a stage or table retired with a stamp below this
    // count can no longer be in use here.
    audioBlocks.fetch_add (1);

    if (numChannels < 0 || numSamples < 0 || ! prepared || buffers == nullptr || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;

    // Channels that stopped receiving input forget their histories.
    for (int c = numChannels; c < lastChannels; ++c)
    {
        if (c < AlignmentDelay::maxChannels)
            for (auto& delay : slotDelay)
                delay.clearChannel (c);
        cleanBlend.resetChannel (c);
    }
    lastChannels = numChannels;

    bool ok = true;
    for (int offset = 0; offset < numSamples; offset += blockSize)
        ok = processSubBlock (buffers, numChannels, offset, std::min (blockSize, numSamples - offset)) && ok;
    return ok;
}

bool RigPlayer::processSubBlock (float* const* buffers, int numChannels, int offset, int n) noexcept
{
    bool ok = true;

    // Every prepared channel runs; one the host does not give runs on zeros.
    std::array<float*, 2> work {};
    for (int j = 0; j < channels; ++j)
    {
        const auto c = (std::size_t) j;
        if (j < numChannels && buffers[j] != nullptr)
            work[c] = buffers[j] + offset;
        else
        {
            std::fill_n (silence[c].data(), n, 0.0f);
            work[c] = silence[c].data();
        }
    }

    NamStage* const stageA = live[0].load (std::memory_order_acquire);
    NamStage* const stageB = live[1].load (std::memory_order_acquire);
    const int latency = std::max (stageA->latency(), stageB->latency());

    // The off switch's bypass: the input as late as the processed sound, kept whether or not
    // the switch is on, so that a ramp to it finds its history.
    inputDelay.process (work.data(), channels, n, latency);
    const OffRamp onOff = stepOffRamp (n);
    if (off && ! onOff.ramping)
        return playWhileOff (work.data(), numChannels, n, *stageA, *stageB) && ok;
    if (quiet)
    {
        // Back from fully off: the state is cleared, so the input level starts where it rests.
        quiet = false;
        inputLevel = inputGain.load (relaxed);
    }

    takeBandSets();

    const float factor = smoothingFactor (n, hostRate);
    applyLevel (inputLevel, inputGain.load (relaxed), factor, work.data(), numChannels, n);

    redesignPassFilters();
    applyPassFilters (1, work.data(), numChannels, n);

    // The clean copy, as late as the later of the two stages.
    cleanDelay.process (work.data(), channels, n, latency);
    std::array<float*, 2> clean { cleanCopy[0].data(), cleanCopy[1].data() };
    for (int j = 0; j < channels; ++j)
        std::copy_n (cleanDelay.delayed (j), n, clean[(std::size_t) j]);

    const bool fresh = freshRig.exchange (false);
    if (fresh && cleanBlend.isActive())
        cleanBlend.reset();
    cleanBlend.activateIfWanted();
    if (cleanBlend.isActive())
        cleanBlend.writeInput (clean.data(), n);

    processBands (0, work.data(), n);
    if (! bypassToneIr[0].load (relaxed))
        ok = toneIr[0].process (work.data(), channels, n) && ok;

    applyLevel (extrapolationLevel, extrapolationGain.load (relaxed), factor, work.data(), numChannels, n);

    if (fresh)
        slotMixer.clear();
    if (const int failed = failedSlot.exchange (0); failed == 1 || failed == 2)
        slotMixer.markFailed (failed - 1);
    if (switched.exchange (false, std::memory_order_acq_rel))
        takeSwitch();

    const SlotWant want { { wantModel[0].load (relaxed), wantModel[1].load (relaxed) }, (double) wantShare.load (relaxed) };
    const bool cached = swapsBySilence();
    SlotMixSettings mixing;
    mixing.largestStep = 0.25;
    mixing.holdSamples = holdSamples;
    mixing.cached = cached;
    mixing.fadeOutSamples = mixing.fadeInSamples = cached ? mixerFadeSamples : 1;
    const SlotMix mix = slotMixer.step (want, n, mixing);

    // A slot that just became held restarts its delays from silence when it runs again.
    for (std::size_t s = 0; s < 2; ++s)
    {
        const bool held = slotMixer.held[s];
        if (held && ! wasHeld[s])
        {
            slotDelay[s].reset();
            if (cleanBlend.isActive())
                cleanBlend.resetSlot ((int) s, cleanBlend.alignment ((int) s).target());
        }
        wasHeld[s] = held;
    }

    takeOverDelays (mix);

    SlotFlags flags;
    flags.runA = ! slotMixer.held[0];
    flags.runB = ! slotMixer.held[1];
    cachedRunConditions (flags);
    flags.aOnly = ! flags.runB && mix.startShare <= 0.0 && mix.endShare <= 0.0;
    flags.bOnly = ! flags.runA && mix.startShare >= 1.0 && mix.endShare >= 1.0;
    flags.silent = cached && mix.startLevel <= 0.0 && mix.endLevel <= 0.0;

    std::array<float*, 2> slotB { slotBInput[0].data(), slotBInput[1].data() };
    if (flags.runB)
        for (int j = 0; j < numChannels; ++j)
            std::copy_n (work[(std::size_t) j], n, slotB[(std::size_t) j]);

    // Each slot is driven at the input level of the capture it plays: while it still holds
    // another capture than the plan now gives it (the new one loads and settles in the other
    // slot, or here once the share has left), its level stays. Moving it to the new file's
    // level at once would change the drive into a capture that is still heard, which a
    // high-gain capture answers with a click.
    const auto slotTarget = [&] (std::size_t s) noexcept {
        const ModelKey playing = slotMixer.liveModel[s];
        return playing != 0 && playing != want.model[s] ? slotLevel[s] : slotGain[s].load (relaxed);
    };
    if (flags.runA)
        applyLevel (slotLevel[0], slotTarget (0), factor, work.data(), numChannels, n);
    if (flags.runB)
        applyLevel (slotLevel[1], slotTarget (1), factor, slotB.data(), numChannels, n);

    ok = stageA->process (work.data(), flags.runA ? numChannels : 0, n, true) && ok;
    ok = stageB->process (slotB.data(), flags.runB ? numChannels : 0, n, true) && ok;

    if (mix.request)
        postRequest (mix);

    for (int j = 0; j < numChannels; ++j)
    {
        const auto c = (std::size_t) j;
        if (flags.runA)
            slotDelay[0].process (j, work[c], n, alignScratch.data());
        if (flags.runB)
            slotDelay[1].process (j, slotB[c], n, alignScratch.data());
        mixSlots (work[c], slotB[c], n, mix, flags);
    }
    for (auto& delay : slotDelay)
        delay.advance (n);

    if (cleanBlend.isActive())
    {
        const CleanAlignment* table = publishedAlignment.load (std::memory_order_acquire);
        std::array<bool, 2> flip {};
        std::array<std::array<float, 2>, 2> allPass {};
        for (std::size_t s = 0; s < 2; ++s)
        {
            const ModelKey key = slotMixer.liveModel[s];
            cleanBlend.setSlotDelay ((int) s, (std::int64_t) key, table->delayOf (key), mix);
            flip[s] = table->invertOf (key);
            allPass[s] = { table->allpassOf (key, 0), table->allpassOf (key, 1) };
        }
        cleanBlend.processDry (numChannels, n, mix, flags, flip, allPass);
    }

    processBands (1, work.data(), n);
    if (! bypassToneIr[1].load (relaxed))
        ok = toneIr[1].process (work.data(), channels, n) && ok;

    if (cleanFirActive.load (relaxed))
    {
        if (! bypassCleanFir.load (relaxed))
            ok = cleanFir.process (clean.data(), channels, n) && ok;
        blendCleanFir (work.data(), n, factor);
    }

    if (cleanBlend.isActive())
        cleanBlend.mix (work.data(), n);

    applyPassFilters (2, work.data(), numChannels, n);
    // Without the level compensation the captures' normalisation is taken back out here, after
    // the clean path joined them, so the blend keeps its balance and the rig's output level is
    // left out.
    const float outputTarget = levelComp.load (relaxed) ? outputGain.load (relaxed)
                                                        : ownLevel (*stageA, 1.0 - mix.endShare) + ownLevel (*stageB, mix.endShare);
    applyLevel (outputLevel, outputTarget, factor, work.data(), numChannels, n);
    finishOffRamp (work.data(), numChannels, n, onOff);
    lastShare = (float) mix.endShare;
    return ok;
}

//==============================================================================================
void RigPlayer::takeBandSets() noexcept
{
    for (std::size_t p = 0; p < 2; ++p)
    {
        auto& bands = activeBands[p];
        const int before = bands.count;
        if (! bandMailbox[p].take (bands))
            continue;
        bands.count = std::clamp (bands.count, 0, BandSet::capacity);

        // A band the set adds starts at its coefficients, from silence; the others glide.
        for (int i = before; i < bands.count; ++i)
        {
            const auto b = (std::size_t) i;
            const Biquad& c = bands.bands[b];
            bandGlide[p][b] = { c, c, c, 0, 0 };
            bandState[p][b] = {};
        }
    }
}

void RigPlayer::takeSwitch() noexcept
{
    const int s = switchedSlot == 1 ? 1 : 0;
    const auto slot = (std::size_t) s;
    const int delay = std::clamp (switchedDelay, 0, AlignmentDelay::maxDelay);

    appliedDelay[slot] = switchedDelay;
    slotPacked[slot].store ((switchedModel << 32) | (std::uint64_t) delay, relaxed);
    slotDelay[slot].setDelay (delay, 0);
    slotDelay[slot].reset();
    if (cleanBlend.isActive())
        cleanBlend.resetSlot (s, delay);
    slotMixer.install (s, switchedModel, switchedSettle);
}

void RigPlayer::takeOverDelays (const SlotMix& mix) noexcept
{
    for (int s = 0; s < 2; ++s)
    {
        const auto slot = (std::size_t) s;
        const std::uint64_t packed = slotPacked[slot].load (relaxed);
        const auto wanted = (int) (packed & 0xffffffffu);
        if (wanted == appliedDelay[slot])
            continue;
        const int delay = std::clamp (wanted, 0, AlignmentDelay::maxDelay);

        if (! audibleIn (s, mix))
        {
            // Unheard: the new delay is taken at once.
            appliedDelay[slot] = wanted;
            slotDelay[slot].setDelay (delay, 0);
            slotDelay[slot].reset();
            if (cleanBlend.isActive())
                cleanBlend.resetSlot (s, delay);
        }
        else if (slotMixer.liveModel[slot] != 0 && slotMixer.liveModel[slot] == packed >> 32)
        {
            // Heard, and meant for the model it plays: the delay glides.
            appliedDelay[slot] = wanted;
            slotDelay[slot].setDelay (delay, alignFade);
            cleanBlend.alignment (s).setDelay (delay, alignFade);
        }
        // Otherwise the word is for a model not yet live here: tried again next sub-block.
    }
}

void RigPlayer::postRequest (const SlotMix& mix) noexcept
{
    const std::uint64_t word = (std::uint64_t) mix.requestSlot + 2 * mix.requestModel;
    std::uint64_t idle = 0;
    // The word is written only from 0. One still set here was left by the mixer's previous
    // rig: the mixer withdraws its request and asks again once the word is free, instead of
    // waiting for a load that nobody will make.
    if (! request.compare_exchange_strong (idle, word, std::memory_order_acq_rel, std::memory_order_relaxed))
        slotMixer.withdrawRequest (mix.requestSlot);
}

void RigPlayer::redesignPassFilters() noexcept
{
    const int generationNow = passFilterGeneration.load (std::memory_order_acquire);
    if (generationNow == seenFilterGeneration && ! redesign)
        return;
    seenFilterGeneration = generationNow;
    redesign = false;

    for (std::size_t f = 0; f < 2; ++f)
    {
        auto& filter = passFilterState[f];
        designPassFilter (filter, f == 0, passFilter[f].hz.load (relaxed), passFilter[f].order.load (relaxed), hostRate);
        const int runsIn = filter.count == 0 ? 0 : passFilter[f].mode.load (relaxed);
        // A filter coming on starts from silence.
        if (runsIn != 0 && activeMode[f] == 0)
            clearFilterState (filter);
        activeMode[f] = runsIn;
    }
}

void RigPlayer::applyPassFilters (int placementMode, float* const* work, int numChannels, int n) noexcept
{
    for (std::size_t f = 0; f < 2; ++f)
        if (activeMode[f] == placementMode)
            for (int c = 0; c < std::min (numChannels, PassFilterState::channels); ++c)
                runPassFilter (passFilterState[f], c, work[c], n);
}

//==============================================================================================
int RigPlayer::glideLength (const Biquad& from, const Biquad& to) const noexcept
{
    const double rate = hostRate > 0.0 ? hostRate : 48000.0;
    const int l = (int) (0.0013333333333333333 * rate);
    const int shortest = l >= 2 ? l : 1;
    const int longest = std::max ((int) (0.042666666666666665 * rate), shortest);
    const double u = std::max (decayLength (from.a1, from.a2, longest), decayLength (to.a1, to.a2, longest));
    return u <= shortest ? shortest : (int) std::min (u, (double) longest);
}

void RigPlayer::processBands (int placement, float* const* work, int n) noexcept
{
    const auto p = (std::size_t) placement;
    const BandSet& set = activeBands[p];
    const int count = std::clamp (set.count, 0, BandSet::capacity);
    if (count == 0)
        return;

    // New coefficients glide from the ones in use, over about the time the slower of the two
    // sections takes to decay.
    for (int i = 0; i < count; ++i)
    {
        auto& glide = bandGlide[p][(std::size_t) i];
        const Biquad& next = set.bands[(std::size_t) i];
        if (next == glide.target)
            continue;
        glide.start = glide.current;
        glide.target = next;
        glide.position = 0;
        glide.length = glideLength (glide.current, next);
    }

    for (int done = 0; done < n;)
    {
        const int chunk = std::min (sweepInterval - bandChunk[p], n - done);
        for (int i = 0; i < count; ++i)
            processBand (placement, i, work, done, chunk);
        done += chunk;
        bandChunk[p] += chunk;
        if (bandChunk[p] >= sweepInterval)
        {
            bandChunk[p] = 0;
            sweepBandStates (placement, true);
        }
    }
    sweepBandStates (placement, false);
}

void RigPlayer::processBand (int placement, int band, float* const* work, int offset, int count) noexcept
{
    const auto p = (std::size_t) placement;
    auto& glide = bandGlide[p][(std::size_t) band];
    auto& states = bandState[p][(std::size_t) band];

    // While the glide runs, new coefficients before each sample, the same sequence on every
    // channel; from its end on, the target.
    const int gliding = std::clamp (glide.length - glide.position, 0, count);
    if (gliding > 0)
    {
        const Biquad from = glide.start;
        const Biquad span { glide.target.b0 - from.b0, glide.target.b1 - from.b1, glide.target.b2 - from.b2,
                            glide.target.a1 - from.a1, glide.target.a2 - from.a2 };
        const double perSample = 1.0 / (double) glide.length;
        const auto at = [&] (int i) {
            const double t = (double) (glide.position + i + 1) * perSample;
            return Biquad { from.b0 + span.b0 * t, from.b1 + span.b1 * t, from.b2 + span.b2 * t,
                            from.a1 + span.a1 * t, from.a2 + span.a2 * t };
        };

        if (channels == 2)
        {
            auto s0 = states[0], s1 = states[1];
            float* x0 = work[0] + offset;
            float* x1 = work[1] + offset;
            for (int i = 0; i < gliding; ++i)
            {
                const Biquad c = at (i);
                x0[i] = tick (c, s0, x0[i]);
                x1[i] = tick (c, s1, x1[i]);
            }
            states[0] = s0;
            states[1] = s1;
        }
        else
        {
            auto s0 = states[0];
            float* x0 = work[0] + offset;
            for (int i = 0; i < gliding; ++i)
                x0[i] = tick (at (i), s0, x0[i]);
            states[0] = s0;
        }
        glide.current = at (gliding - 1);
        glide.position += gliding;
        if (glide.position < glide.length)
            return;
    }

    const Biquad c = glide.target;
    if (gliding < count)
        for (int ch = 0; ch < channels; ++ch)
        {
            auto s = states[(std::size_t) ch];
            float* x = work[ch] + offset;
            for (int i = gliding; i < count; ++i)
                x[i] = tick (c, s, x[i]);
            states[(std::size_t) ch] = s;
        }
    glide.current = c;
}

void RigPlayer::sweepBandStates (int placement, bool tiny) noexcept
{
    const auto p = (std::size_t) placement;
    const int count = std::clamp (activeBands[p].count, 0, BandSet::capacity);
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& s = bandState[p][(std::size_t) i][(std::size_t) ch];
            if (! std::isfinite (s[0]) || ! std::isfinite (s[1]))
                s = { 0.0f, 0.0f };
            else if (tiny)
                s = { flushed (s[0]), flushed (s[1]) };
        }
}

void RigPlayer::blendCleanFir (float* const* work, int n, float factor) noexcept
{
    const float dryFrom = dryLevel, wetFrom = wetLevel;
    dryLevel = smoothToward (dryFrom, dryGain.load (relaxed), factor);
    wetLevel = smoothToward (wetFrom, wetGain.load (relaxed), factor);
    const Ramp dry (dryFrom, dryLevel, n), wet (wetFrom, wetLevel, n);

    const auto blendInto = [&] (float* x, const float* clean) {
        for (int i = 0; i < n; ++i)
            x[i] = wet.at (i) * x[i] + dry.at (i) * clean[i];
    };
    for (int j = 0; j < channels; ++j)
        blendInto (work[j], cleanCopy[(std::size_t) j].data());
    // The clean blend's dry path is the clean signal standing in for the captured one: it
    // takes the same mix.
    if (cleanBlend.isActive())
        for (int j = 0; j < cleanBlend.channelCount(); ++j)
            blendInto (cleanBlend.dryOut (j), cleanCopy[(std::size_t) j].data());
}

//==============================================================================================
RigPlayer::OffRamp RigPlayer::stepOffRamp (int n) noexcept
{
    const float target = off ? 0.0f : 1.0f;
    const float from = onRamp;
    const float gap = std::abs (from - target);
    if (gap <= 1.1754944e-38f || gap <= 1.1920929e-07f * std::max (std::abs (target), std::abs (from)))
        return { false, from, from, 1 };

    // Whole steps to the target; a quotient a thousandth of a step above a whole number is
    // float rounding of the level carried from the last sub-block, not one more step.
    const double step = std::max ((double) rampStep, 1.0e-9);
    const auto steps = (std::int64_t) std::ceil ((double) gap / step - 1.0e-3);
    OffRamp ramp;
    ramp.ramping = true;
    ramp.from = from;
    ramp.length = steps > n ? n : steps > 0 ? (int) steps : 1;
    if (ramp.length == steps || steps <= 0)
        ramp.to = target; // the ramp ends in this sub-block: exactly on its target
    else
        ramp.to = off ? std::max ((float) ((double) from - ramp.length * step), target)
                      : std::min ((float) ((double) from + ramp.length * step), target);
    onRamp = ramp.to;
    return ramp;
}

bool RigPlayer::playWhileOff (float* const* work, int numChannels, int n, NamStage& a, NamStage& b) noexcept
{
    if (! quiet)
        clearWhileOff();
    for (int j = 0; j < numChannels; ++j)
        std::copy_n (inputDelay.delayed (j), n, work[j]);
    // No input: the stages run out their tails on silence.
    std::array<float*, 2> slotB { slotBInput[0].data(), slotBInput[1].data() };
    bool ok = a.process (work, 0, n, true);
    ok = b.process (slotB.data(), 0, n, true) && ok;
    return ok;
}

void RigPlayer::clearWhileOff() noexcept
{
    quiet = true;
    for (auto& convolver : toneIr)
        convolver.reset();
    cleanFir.reset();
    cleanDelay.clear();
    for (auto& placement : bandState)
        for (auto& band : placement)
            band = {};
    for (auto& delay : slotDelay)
        delay.reset();
    // The pass filters' states too: otherwise they would ring out the sound from before the
    // switch when it comes back on.
    for (auto& filter : passFilterState)
        clearFilterState (filter);
    cleanBlend.reset();
    lastChannels = 0;
}

void RigPlayer::finishOffRamp (float* const* work, int numChannels, int n, const OffRamp& ramp) noexcept
{
    if (! ramp.ramping)
        return;
    const int r = std::clamp (ramp.length, 1, n);
    const float span = ramp.to - ramp.from;
    for (int j = 0; j < numChannels; ++j)
    {
        float* x = work[j];
        const float* u = inputDelay.delayed (j);
        for (int i = 0; i < n; ++i)
        {
            const float g = i < r ? ramp.from + span * (float) i / (float) r : ramp.to;
            x[i] = u[i] + (x[i] - u[i]) * g;
        }
    }
}

void RigPlayer::cachedRunConditions (SlotFlags& flags) const noexcept
{
    // Swapping through silence, a slot runs only with a live capture and no load outstanding.
    if (! swapsBySilence())
        return;
    for (std::size_t s = 0; s < 2; ++s)
    {
        bool& runs = s == 0 ? flags.runA : flags.runB;
        runs = runs && slotMixer.liveModel[s] != 0 && ! slotMixer.requested[s];
    }
}
} // namespace vantrellamp
