/*
 * Turns a settings snapshot into parameters for the strip's blocks and runs the filter taps, the
 * cabinet mix and the two wet effects in place on the audio. prepare sizes the work buffers and
 * seeds the fades, so it has to come before the audio calls. Octave, envelope and chorus settings
 * are remembered as records, and an unchanged record is not handed on again. Delay and reverb
 * share one template, which isolates what the block added, high-passes it and fades it against the
 * untouched input. The cabinet path likewise blends with copies taken before the block overwrites
 * the channels.
 */
#include "engine/DaviStrip.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vantrellamp
{
namespace
{
// Settings records are compared bit for bit: a repeated NaN is no change, -0 after +0 is one.
static_assert (sizeof (EnvelopeFilterSettings) == 11 * 4, "no padding bytes in a compared record");

template <typename Record>
bool sameBits (const Record& a, const Record& b) noexcept
{
    static_assert (std::is_trivially_copyable_v<Record>);
    return std::memcmp (&a, &b, sizeof (Record)) == 0;
}

// Lays the channels one after another, channel c starting at c * stride. n must not exceed stride,
// or one channel would run into the next; processCab checks this before it copies.
void copyChannels (float* dest, int stride, const float* const* channels, int count, int n) noexcept
{
    for (int c = 0; c < count; ++c)
        std::memcpy (dest + (std::size_t) c * (std::size_t) stride, channels[c], sizeof (float) * (std::size_t) n);
}
} // namespace

DaviStrip::DaviStrip()
{
    applyDelayReverbSettings (DaviStripSettings::constructed());
}

// Starts the fades and the cabinet's dry share from the snapshot, so the first chunk plays at its
// targets. Resizing the buffers allocates, so no audio call may run meanwhile.
void DaviStrip::prepare (double fs, int block, int processorChannels, const DaviStripSettings& s)
{
    sampleRate = fs;
    // At least 1, because runWetPath steps through a chunk by maxBlock and a step of 0 would never
    // end.
    maxBlock = std::max (1, block);
    channels = std::clamp (processorChannels, 1, 2);
    wideChannels = std::max (2, processorChannels);

    gate.prepare (fs, maxBlock, std::max (1, processorChannels));
    gate.snapEngage (s.gateOn);
    lastGateDecay = -1;

    compReady = compressor.prepare (fs, maxBlock);
    compressor.setMixNow (s.compAmount);

    postCab.prepare (fs);
    for (auto& tap : taps)
        tap.prepare (fs);

    // The dry share is the complement of the cabinet mix: 70 percent gives 0.3.
    cabDry = std::clamp ((100.0f - s.cabMix) * 0.01f, 0.0f, 1.0f);
    // Per-sample step for a full travel from 0 to 1 in 20 ms: at 48 kHz 1000 / 960000, about
    // 0.00104, so 960 samples. The floor of 8000 keeps it finite for a rate of 0.
    cabDryStep = (float) (1000.0 / (20.0 * std::max (fs, 8000.0)));

    // Hand the settings on before preparing, so the blocks start at their targets.
    octaveHeld = envelopeHeld = false;
    applyOctaveSettings (s);
    applyEnvelopeSettings (s);

    octaveReady = octave.prepare (fs, maxBlock, 1);
    envelopeReady = envelope.prepare (fs, maxBlock);
    chorusHeld = false;
    applyChorusSettings (s);
    chorusReady = chorus.prepare (fs, maxBlock, channels);

    keyBuffer.assign ((std::size_t) maxBlock, 0.0f);
    keyValid = false;
    wetScratch.assign (2 * (std::size_t) maxBlock, 0.0f);
    dryA.assign ((std::size_t) wideChannels * (std::size_t) maxBlock, 0.0f);
    dryB.assign ((std::size_t) wideChannels * (std::size_t) maxBlock, 0.0f);

    compFade.seed (fs, s.compOn && s.compAmount > 0.0f);
    cabFade.seed (fs, s.cabOn);

    delayReady = delay.prepare (fs, maxBlock, std::max (1, processorChannels), delayHeard (s));
    reverbReady = reverb.prepare (fs, maxBlock, std::max (1, processorChannels));
    wetDry.assign (2 * (std::size_t) maxBlock, 0.0f);

    // Second-order high-passes (Q = 1/sqrt 2) that keep the wet paths out of the low end.
    const double rate = fs > 0.0 ? fs : 48000.0;
    const double fc = std::min (300.0, 0.45 * rate);
    const double w = 2.0 * 3.14159265358979323846 * fc / rate;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;
    for (auto& f : wetFilters)
    {
        // Dividing by a0 here spares the sample loop a division. b0 + b1 + b2 comes to 0, so a
        // constant offset is blocked.
        f.b0 = f.b2 = (1.0 + std::cos (w)) / 2.0 / a0;
        f.b1 = -(1.0 + std::cos (w)) / a0;
        f.a1 = -2.0 * std::cos (w) / a0;
        f.a2 = (1.0 - alpha) / a0;
        f.s1 = f.s2 = 0.0;
    }

    delayActive = reverbActive = false;
    delayFade.seed (fs, s.delayPresent);
    reverbFade.seed (fs, s.reverbPresent);

    applyDelayReverbSettings (s);
    prepared = true;
}

void DaviStrip::applyDelaySettings (const DaviStripSettings& s) noexcept
{
    float ms = s.delayTimeMs;
    if (s.delaySync)
    {
        // The host's tempo counts only when it is wanted and positive; 0 or NaN falls back to
        // delayBpm.
        const double tempo = s.hostTempo > 0.0 && s.delayHostTempo ? s.hostTempo : (double) s.delayBpm;
        const int division = std::clamp (s.delayDivision, 0, (int) divisionBeats.size() - 1);
        // One beat at 120 BPM gives 60000 / 120 = 500 ms. A tempo of 0 gives no finite time, which
        // setTime ignores, so the previous time stays.
        ms = (float) ((double) divisionBeats[(std::size_t) division] * 60000.0 / tempo);
    }
    delay.setTime (ms);
    delay.setFeedback (s.delayRepeats * 0.01f);
    delay.setDark (darkToCutoffHz (s.delayDark));
    delay.setOffsetMs (s.delayOffsetMs);
    delay.setMix (s.delayMix * 0.01f);
}

void DaviStrip::applyReverbSettings (const DaviStripSettings& s) noexcept
{
    reverb.setType (std::clamp (s.reverbType, 0, 5));
    reverb.setMix (s.reverbMix * 0.01f);
    reverb.setDecay (s.reverbDecay);
    reverb.setPredelayMs (s.reverbPredelayMs);
    reverb.setHighPassHz (s.reverbHpfHz);
}

void DaviStrip::applyOctaveSettings (const DaviStripSettings& s) noexcept
{
    const float gateDb = s.gateOn ? std::clamp (s.gateThresholdDb, -90.0f, -20.0f) : -50.0f;
    const float a = s.octaveOn ? s.octaveAmount : 0.0f;

    // The first voice only; its level follows (a^2 + a) / 2 of its maximum.
    constexpr float maximum1 = 1.25f, maximum2 = 0.0f;
    Octave::Settings record { maximum1, maximum2, 1.25f, 0.0f, s.octaveToneHz, 10.0f, gateDb };
    if (std::isfinite (a))
    {
        const float clamped = std::clamp (a, 0.0f, 1.0f);
        // Half travel gives (0.25 + 0.5) / 2 = 0.375 and so a level of 1.25 * 0.375 = 0.469. The
        // second voice's maximum of 0 keeps its level at 0.
        const float curve = (clamped * clamped + clamped) * 0.5f;
        record[2] = std::min (maximum1, 2.0f) * curve;
        record[3] = std::min (maximum2, 2.0f) * curve;
    }
    else if (octaveHeld)
    {
        record[2] = octaveApplied[2];
        record[3] = octaveApplied[3];
    }

    if (octaveHeld && sameBits (record, octaveApplied))
        return;
    octave.setParameters (record);
    octaveApplied = record;
    octaveHeld = true;
    ++octaveUpdates;
}

void DaviStrip::applyEnvelopeSettings (const DaviStripSettings& s) noexcept
{
    constexpr std::array<float, 3> rangeLow { 100.0f, 150.0f, 300.0f };
    constexpr std::array<float, 3> rangeHigh { 1500.0f, 3000.0f, 6000.0f };

    // Starting from the last record lets a non-finite amount leave sensitivity and mix as they
    // were, while the other fields are still renewed.
    EnvelopeFilterSettings record = envelopeHeld ? envelopeApplied : EnvelopeFilterSettings {};
    const auto range = (std::size_t) std::clamp (s.filterRange, 0, 2);
    record.attackMs = 3.0f;
    record.releaseMs = s.filterReleaseMs;
    record.edge1Hz = rangeLow[range];
    record.edge2Hz = rangeHigh[range];
    record.direction = s.filterDirection == 1 ? 1 : 0;
    record.mode = s.filterMode == 1 ? 1 : 0;
    record.resonance = s.filterResonance;
    record.keepAmount = s.filterKeepLows ? 1.0f : 0.0f;
    record.keepHz = s.filterKeepHz;

    // One amount knob: the first half raises the mix, the whole travel the sensitivity.
    const float a = s.filterOn ? s.filterAmount : 0.0f;
    if (std::isfinite (a))
    {
        const float clamped = std::clamp (a, 0.0f, 1.0f);
        // An amount of 0.25 gives 0 dB and a mix of 0.5, 0.5 gives 6 dB and the full mix, and 1
        // gives 18 dB.
        record.sensitivityDb = 24.0f * clamped - 6.0f;
        record.mix = clamped >= 0.5f ? 1.0f : 2.0f * clamped;
    }

    if (envelopeHeld && sameBits (record, envelopeApplied))
        return;
    envelope.setParameters (record);
    envelopeApplied = record;
    envelopeHeld = true;
    ++envelopeUpdates;
}

void DaviStrip::applyChorusSettings (const DaviStripSettings& s) noexcept
{
    const float a = s.chorusOn ? s.chorusAmount : 0.0f;
    std::array<float, 5> record { chorus.depth, chorus.amount, s.chorusRateHz, s.chorusCrossoverHz, 8.0f };
    if (std::isfinite (a))
    {
        const float amount = std::clamp (a, 0.0f, 1.0f);
        record[0] = 3.0f * amount;
        record[1] = amount;
    }
    else if (chorusHeld)
    {
        record[0] = chorusApplied[0];
        record[1] = chorusApplied[1];
    }

    if (chorusHeld && std::memcmp (record.data(), chorusApplied.data(), sizeof (record)) == 0)
        return;

    if (std::isfinite (record[0]))
        chorus.depth = std::clamp (record[0], 0.0f, 10.0f);
    if (std::isfinite (record[1]))
        chorus.amount = std::clamp (record[1], 0.0f, 1.0f);
    if (std::isfinite (record[2]))
        chorus.rate = std::clamp (record[2], 0.05f, 10.0f);
    if (std::isfinite (record[3]))
        chorus.crossover = std::clamp (record[3], 100.0f, 1000.0f);
    chorus.centre = record[4];
    chorus.updateTargets();

    // The record is kept as requested, not as clamped, so a value out of range is applied once and
    // then recognised as unchanged.
    chorusApplied = record;
    chorusHeld = true;
    ++chorusUpdates;
}

void DaviStrip::tapFilter (int tapPoint, float* channel0, int n, const DaviStripSettings& s) noexcept
{
    auto& tap = taps[(std::size_t) std::clamp (tapPoint, 0, 3)];
    const bool on = s.daviHpfOn;
    // A third of the corner that postCabFilter uses: 22 Hz becomes about 7.3 Hz, 32 Hz about 10.7
    // Hz.
    const double corner = (double) s.hpfHz() / 3.0;
    const double rate = tap.getSampleRate();

    if (! tap.isInitialised())
    {
        tap.highPassStage().init (true, on, corner, rate);
        tap.lowPassStage().init (false, false, (double) s.lpfHz(), rate);
        tap.markInitialised();
    }

    float* const x[] = { channel0 };
    tap.highPassStage().process (x, 1, n, on, corner, rate, tap.getEngageStep(), tap.getGlide());
    tap.lowPassStage().process (x, 1, n, false, (double) s.lpfHz(), rate, tap.getEngageStep(), tap.getGlide());
}

// Runs the cabinet in place, then blends its output with the input twice: first the on/off fade
// against dryB, then the dry share against dryA. Both copies hold the same input, so where the
// fade stands at 0 the second blend gives that input back whatever the share is.
void DaviStrip::processCab (float* const* ch, int numChannels, int n, const DaviStripSettings& s, CabIrBlock& cabinet) noexcept
{
    const int count = std::min (channels, numChannels);
    const auto step = cabFade.advance (n, s.cabOn);
    const bool running = s.cabOn || step.fading;
    cabRunning = running;

    // A chunk too long for the buffers gets neither fade nor dry mix, only what the cabinet leaves
    // in the channels.
    const bool fits = maxBlock >= n && wideChannels >= count && n > 0;
    const bool faded = step.fading && fits;
    if (faded)
        copyChannels (dryB.data(), maxBlock, ch, count, n);

    const float target = std::clamp ((100.0f - s.cabMix) * 0.01f, 0.0f, 1.0f);
    bool mixed = false;
    if (running)
    {
        if ((target > 0.0f || cabDry > 0.0f) && fits)
        {
            copyChannels (dryA.data(), maxBlock, ch, count, n);
            mixed = true;
        }
    }
    else
    {
        // Nothing of the cabinet is heard here, so the share may jump, and the next start needs no
        // ramp.
        cabDry = target;
    }

    cabinet.process (ch, count, n, running);

    if (faded)
    {
        const int ramp = n < step.length ? n : std::max (1, step.length);
        for (int c = 0; c < count; ++c)
        {
            const float* d = dryB.data() + (std::size_t) c * (std::size_t) maxBlock;
            float* y = ch[c];
            for (int k = 0; k < n; ++k)
            {
                const float g = k < ramp ? step.from + (step.to - step.from) * (float) k / (float) ramp : step.to;
                y[k] = d[k] + (y[k] - d[k]) * g;
            }
        }
    }

    if (mixed)
    {
        if (target != cabDry)
        {
            float reached = cabDry;
            for (int c = 0; c < count; ++c)
            {
                const float* a = dryA.data() + (std::size_t) c * (std::size_t) maxBlock;
                float* y = ch[c];
                // Each channel ramps from the same cabDry, which moves on only after the last one,
                // so the channels keep equal shares sample for sample.
                float share = cabDry;
                for (int k = 0; k < n; ++k)
                {
                    // min and max land exactly on the target, so later chunks find the two equal
                    // and take the constant-share branches.
                    share = share < target ? std::min (share + cabDryStep, target) : std::max (share - cabDryStep, target);
                    y[k] = (1.0f - share) * y[k] + share * a[k];
                }
                reached = share;
            }
            cabDry = reached;
        }
        else if (cabDry >= 1.0f)
        {
            // Blending would still multiply the cabinet's output by 0, which lets a NaN through;
            // copying gives the input exactly.
            for (int c = 0; c < count; ++c)
                std::memcpy (ch[c], dryA.data() + (std::size_t) c * (std::size_t) maxBlock, sizeof (float) * (std::size_t) n);
        }
        else if (cabDry > 0.0f)
        {
            for (int c = 0; c < count; ++c)
            {
                const float* a = dryA.data() + (std::size_t) c * (std::size_t) maxBlock;
                float* y = ch[c];
                for (int k = 0; k < n; ++k)
                    y[k] = (1.0f - cabDry) * y[k] + cabDry * a[k];
            }
        }
    }

    if (! running)
        cabinet.idleTail (n);
}

void DaviStrip::postCabFilter (float* const* ch, int numChannels, int n, const DaviStripSettings& s) noexcept
{
    const InstrumentFilterSettings settings { s.daviHpfOn, (double) s.hpfHz(), s.daviLpfOn, (double) s.lpfHz() };
    postCab.process (ch, std::min (channels, numChannels), n, settings);
}

// The block adds its wet signal to the channels in place. That part is recovered as output minus a
// dry copy, high-passed and added back under the fade's gain, so the dry signal keeps its level
// while the effect comes and goes. present says whether the effect is in the chain, while on only
// decides whether it is fed, so a tail rings on after switching off.
template <typename Block>
void DaviStrip::runWetPath (Block& block, WetPath path, bool ready, bool present, bool on, float* const* ch, int numChannels, int n) noexcept
{
    const auto step = path.fade.advance (n, present);

    auto silence = [&] {
        block.reset();
        for (int c = 0; c < 2; ++c)
            path.filters[c].s1 = path.filters[c].s2 = 0.0;
        path.active = false;
        path.fresh = true;
    };

    if (! (ready && (present || step.fading)))
    {
        // active limits the reset to the first chunk after the path has ended; later chunks return
        // at once.
        if (path.active)
            silence();
        return;
    }

    path.active = true;
    // The first switched-on chunk after a silence goes in unfed; feeding starts with the next one.
    const bool feed = on && ! path.fresh;
    if (on)
        path.fresh = false;

    // A silent block that is fed nothing, or whose mix is 0, with the wet filters at rest,
    // adds exactly nothing: the path rests until that changes.
    const bool filtersAtRest = path.filters[0].s1 == 0.0 && path.filters[0].s2 == 0.0 && path.filters[1].s1 == 0.0
                            && path.filters[1].s2 == 0.0;
    if (! step.fading && filtersAtRest && block.isSilent() && (! feed || block.getMix() == 0.0f))
        return;

    if (numChannels > 0 && ch != nullptr)
    {
        const int cc = std::min (channels, numChannels);
        const int ramp = std::max (n < step.length ? n : step.length, 0);
        const float h = step.fading && ramp > 0 ? (step.to - step.from) / (float) ramp : 0.0f;

        // wetDry holds maxBlock samples per channel, so a longer chunk goes in pieces: 1000
        // samples at a maxBlock of 512 make 512 and 488.
        for (int start = 0; start < n; start += maxBlock)
        {
            const int len = std::min (maxBlock, n - start);
            float* sub[2] = {};
            for (int c = 0; c < cc; ++c)
            {
                sub[c] = ch[c] + start;
                std::memcpy (wetDry.data() + (std::size_t) c * (std::size_t) maxBlock, sub[c], sizeof (float) * (std::size_t) len);
            }

            block.process (sub, cc, len, feed);

            for (int c = 0; c < cc; ++c)
            {
                auto& f = path.filters[c];
                const float* d = wetDry.data() + (std::size_t) c * (std::size_t) maxBlock;
                for (int k = 0; k < len; ++k)
                {
                    const double w = (double) sub[c][k] - (double) d[k];
                    const double v = f.b0 * w + f.s1;
                    f.s1 = f.b1 * w - f.a1 * v + f.s2;
                    f.s2 = f.b2 * w - f.a2 * v;
                    // Counted over the whole chunk, so the fade runs on across pieces. With j + 1,
                    // a ramp of 4 from 0 to 1 gives 0.25, 0.5, 0.75 and 1, reaching its end on its
                    // last sample.
                    const int j = start + k;
                    const float g = step.fading && j < ramp ? step.from + (float) (j + 1) * h : step.to;
                    sub[c][k] = d[k] + (float) v * g;
                }
            }
        }
    }
    else
    {
        // Without channels the block is still told how many samples pass, and the filters ring out
        // on zero input with their output dropped.
        block.process (nullptr, 0, n, feed);
        for (int c = 0; c < 2; ++c)
        {
            auto& f = path.filters[c];
            for (int k = 0; k < n; ++k)
            {
                const double v = f.s1;
                f.s1 = -f.a1 * v + f.s2;
                f.s2 = -f.a2 * v;
            }
        }
    }

    // End-of-block clean-up: a non-finite input must not poison the wet filters for good.
    for (int c = 0; c < 2; ++c)
    {
        // Tiny states become exactly 0 because the rest test above compares with 0.0; otherwise a
        // fading remainder would keep the path running long after it matters.
        auto& f = path.filters[c];
        for (double* state : { &f.s1, &f.s2 })
            if (! std::isfinite (*state) || std::abs (*state) < 1.0e-15)
                *state = 0.0;
    }

    // Once faded out completely the tail is dropped, so a return to the chain starts empty.
    if (! present && step.to <= 0.0f)
        silence();
}

void DaviStrip::runDelay (bool present, bool on, float* const* ch, int numChannels, int n) noexcept
{
    runWetPath (delay, { delayFade, delayActive, delayFresh, wetFilters.data() }, delayReady, present, on, ch, numChannels, n);
}

void DaviStrip::runReverb (bool present, bool on, float* const* ch, int numChannels, int n) noexcept
{
    runWetPath (reverb, { reverbFade, reverbActive, reverbFresh, wetFilters.data() + 2 }, reverbReady, present, on, ch, numChannels, n);
}
} // namespace vantrellamp
