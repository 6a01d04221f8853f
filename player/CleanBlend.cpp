/*
 * Stores the clean input, reads it back delayed and matched to each slot, and blends it into the
 * captured signal. An active block goes through writeInput, setSlotDelay for both slots,
 * processDry and mix in this order: processDry reads back the n samples just stored, and mix takes
 * what it left in the dry buffers. activateIfWanted comes before them, since it clears the ring
 * and the slot delays. Weights, polarity and coefficients carry over between blocks, and mix ends
 * the active state once the fade-out has settled.
 */
#include "player/CleanBlend.h"

#include "player/BlendDelay.h"
#include "player/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrellamp
{
namespace
{
constexpr int sweepInterval = 64;
constexpr float parkedHz = 1.0f;
} // namespace

void SvfStage::prepare (double rate, int numChannels) noexcept
{
    sampleRate = rate;
    channels = std::clamp (numChannels, 1, maxChannels);
    clear();
}

void SvfStage::clear() noexcept
{
    ic1.fill (0.0f);
    ic2.fill (0.0f);
}

void SvfStage::clearChannel (int channel) noexcept
{
    if (channel >= 0 && channel < maxChannels)
        ic1[(std::size_t) channel] = ic2[(std::size_t) channel] = 0.0f;
}

void SvfStage::sweep (bool tiny) noexcept
{
    for (std::size_t c = 0; c < (std::size_t) maxChannels; ++c)
    {
        // A NaN or infinity would go round the two integrators for good, so the pair starts again
        // from zero.
        if (! std::isfinite (ic1[c]) || ! std::isfinite (ic2[c]))
            ic1[c] = ic2[c] = 0.0f;
        else if (tiny)
        {
            if (std::abs (ic1[c]) < 1.0e-15f)
                ic1[c] = 0.0f;
            if (std::abs (ic2[c]) < 1.0e-15f)
                ic2[c] = 0.0f;
        }
    }
}

void CleanBlend::prepare (double rate, int block, int numChannels)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    blockSize = std::max (1, block);
    longestDelay = std::max (0, cleanBlendMaxDelay (sampleRate));

    // A power of two lets positions wrap with a mask. The ring must hold a whole block plus the
    // longest delay before its first sample: a block of 512 and a delay of 2048 need 2561 places
    // and get 4096.
    std::uint64_t size = 1;
    while (size < (std::uint64_t) blockSize + (std::uint64_t) longestDelay + 1)
        size <<= 1;
    for (auto& r : ring)
        r.assign ((std::size_t) size, 0.0f);
    ringMask = size - 1;

    for (auto& d : dry)
        d.assign ((std::size_t) blockSize, 0.0f);
    slotBScratch.assign ((std::size_t) blockSize, 0.0f);
    alignScratch.assign ((std::size_t) blockSize, 0.0f);

    // Ten milliseconds, 480 samples at 48000; at least 1 because readRing divides by it.
    dryFade = std::max (1, (int) (sampleRate * 0.01));
    for (auto& s : stages)
        s.prepare (sampleRate, channels);
    prepared = true;
}

// The stages must have their sample rate already, as setCrossover designs from it. snap makes the
// next processDry take polarity and all-pass values without a ramp.
void CleanBlend::start() noexcept
{
    const float share = std::clamp (dryShare.load (std::memory_order_relaxed), 0.0f, 1.0f);
    const float hz = crossover.load (std::memory_order_relaxed);
    active = share > 0.0f;
    engaged = active ? 1.0f : 0.0f;
    dryW = share;
    wetW = 1.0f - share;
    snap = true;
    liveCrossover = std::isfinite (hz) ? hz : 150.0f;
    setCrossover (liveCrossover);
    reset();
}

// The active flag, weights, polarity and coefficients stay. With the slot delays back at model key
// -1, the next setSlotDelay for another key jumps to its lag instead of fading.
void CleanBlend::reset() noexcept
{
    for (auto& s : stages)
        s.clear();
    for (auto& r : ring)
        std::fill (r.begin(), r.end(), 0.0f);
    writeCounter = 0;
    chunkCounter = 0;
    for (auto& a : align)
        a.reset();
    apState = {};
    slotDelays = {};
}

void CleanBlend::resetChannel (int channel) noexcept
{
    if (! active || channel < 0 || channel > 1)
        return;
    for (auto& a : align)
        a.clearChannel (channel);
    for (auto& slot : apState)
        slot[(std::size_t) channel] = {};
    if (channel < channels)
        std::fill (ring[(std::size_t) channel].begin(), ring[(std::size_t) channel].end(), 0.0f);
    for (auto& s : stages)
        s.clearChannel (channel);
}

void CleanBlend::setCrossover (float hz) noexcept
{
    const double h = std::max (1.0, (double) hz);
    for (std::size_t i = 0; i < stages.size(); ++i)
    {
        auto& s = stages[i];
        // Held below half the sample rate, where the tangent runs to infinity. For 12000 Hz at
        // 48000, g is tan(pi/4) = 1, so a1, a2 and a3 all come to 1 / 3.414 = 0.293.
        const double g = std::tan (std::numbers::pi * std::min (0.49 * s.sampleRate, h) / s.sampleRate);
        s.a1 = 1.0 / (g * (g + std::numbers::sqrt2) + 1.0);
        s.a2 = g * s.a1;
        s.a3 = g * s.a2;
        // The first two stages give the low output, the other two the high one. Each is a
        // second-order Butterworth filter, and two in a row make the Linkwitz-Riley slope.
        if (i < 2)
        {
            s.m0 = 0.0;
            s.m1 = 0.0;
            s.m2 = 1.0;
        }
        else
        {
            s.m0 = 1.0;
            s.m1 = -std::numbers::sqrt2;
            s.m2 = -1.0;
        }
    }
    // The value before limiting is kept, because mix compares it with liveCrossover; a limited one
    // would not match out of range and would force a new design for each piece.
    designed = hz;
}

bool CleanBlend::activateIfWanted() noexcept
{
    if (active || ! prepared || ! (dryShare.load (std::memory_order_relaxed) > 0.0f))
        return false;
    active = true;
    engaged = 0.0f;
    wetW = 1.0f;
    snap = true;
    liveCrossover = parkedHz;
    setCrossover (parkedHz);
    reset();
    return true;
}

void CleanBlend::writeInput (const float* const* input, int n) noexcept
{
    if (! active || ! prepared || n <= 0)
        return;
    for (int c = 0; c < channels; ++c)
    {
        float* r = ring[(std::size_t) c].data();
        const float* x = input != nullptr ? input[c] : nullptr;
        for (int i = 0; i < n; ++i)
            r[(writeCounter + (std::uint64_t) i) & ringMask] = x != nullptr ? x[i] : 0.0f;
    }
    writeCounter += (std::uint64_t) n;
}

void CleanBlend::setSlotDelay (int slot, std::int64_t modelKey, int lagSamples, const SlotMix& m) noexcept
{
    if (slot < 0 || slot > 1)
        return;
    auto& d = slotDelays[(std::size_t) slot];
    const int x = std::clamp (lagSamples, 0, longestDelay);

    // The shares are slot 1's part of the mix: at 1 slot 0 is unheard, at 0 slot 1 is. Both ends
    // of the block must agree, or the slot is heard somewhere in it.
    const bool noShare = slot == 0 ? (m.startShare >= 1.0 && m.endShare >= 1.0) : (m.startShare <= 0.0 && m.endShare <= 0.0);
    const bool silent = noShare || (m.startLevel == 0.0 && m.endLevel == 0.0);

    if (modelKey == d.modelKey && ! silent)
    {
        d.target = x;
        // A fade under way is finished first; as this runs every block, a call after its end picks
        // up the new lag. Going from 100 to 120, previous becomes 100, current 120, and the fade
        // starts at 0.
        if (d.position >= dryFade && x != d.current)
        {
            d.previous = d.current;
            d.current = x;
            d.position = 0;
        }
    }
    else
    {
        // Unheard or another model: nothing to fade from, so the delay and the slot's phase
        // and polarity values are taken at once.
        slotChanged[(std::size_t) slot] = true;
        if (x != d.current || d.position < dryFade || modelKey != d.modelKey)
        {
            d.current = d.previous = d.target = x;
            d.position = dryFade;
        }
    }
    d.modelKey = modelKey;
}

void CleanBlend::resetSlot (int slot, int delay) noexcept
{
    if (slot < 0 || slot > 1)
        return;
    auto& a = align[(std::size_t) slot];
    a.setDelay (delay, 0);
    a.reset();
    apState[(std::size_t) slot] = {};
}

void CleanBlend::readRing (int channel, const SlotDelay& d, float* out, int n) const noexcept
{
    const float* r = ring[(std::size_t) channel].data();
    const std::uint64_t base = writeCounter - (std::uint64_t) n;
    for (int i = 0; i < n; ++i)
    {
        const std::uint64_t at = base + (std::uint64_t) i;
        // Until the ring has filled once, the unsigned difference can wrap, and the mask then
        // lands on cleared places: position 5 less 100 gives place 4001 of 4096, still zero. So
        // early reads are silent.
        const float e = r[(at - (std::uint64_t) d.current) & ringMask];
        if (d.position + i < dryFade)
        {
            const float h = r[(at - (std::uint64_t) d.previous) & ringMask];
            // With a fade of 480, the first sample takes 1/480 of the new delay's signal and the
            // 480th all of it. The position is not moved here, because the other channel has to
            // read the same fade.
            out[i] = h + (e - h) * (float) (d.position + i + 1) / (float) dryFade;
        }
        else
            out[i] = e;
    }
}

void CleanBlend::runAllPass (AllPassState& state, float* x, int n, float from, float to) const noexcept
{
    if (from == 1.0f && to == 1.0f)
    {
        // Off: the states follow the signal, so the section starts without a step when it
        // comes on.
        state.x1 = state.y1 = x[n - 1];
        return;
    }

    double x1 = state.x1, y1 = state.y1;
    const double step = ((double) to - (double) from) / n;
    for (int i = 0; i < n; ++i)
    {
        const double a = (double) from + step * (i + 1);
        const double in = x[i];
        // With a = 1 and equal states the section returns its input, which is why the off case
        // keeps both states equal. With a = 0.5 from zero states, inputs 1 and 0 give 0.5 and
        // 0.75.
        const double y = a * (in - y1) + x1;
        x1 = in;
        y1 = y;
        x[i] = (float) y;
    }
    state.x1 = (float) x1;
    state.y1 = (float) y1;
}

void CleanBlend::processDry (int inputChannels, int n, const SlotMix& m, const SlotFlags& flags,
                             const std::array<bool, 2>& flip, const std::array<std::array<float, 2>, 2>& allPass) noexcept
{
    if (! prepared || n <= 0 || n > blockSize)
        return;

    const float c = smoothingFactor (n, sampleRate);
    std::array<float, 2> newPolarity {};
    std::array<std::array<float, 2>, 2> newCoefficient {};
    for (std::size_t j = 0; j < 2; ++j)
    {
        const float polarityTarget = flip[j] ? -1.0f : 1.0f;
        std::array<float, 2> apTarget {};
        for (std::size_t s = 0; s < 2; ++s)
            apTarget[s] = std::isfinite (allPass[j][s]) ? allPass[j][s] : 1.0f;

        if (snap || slotChanged[j])
        {
            // A jump: no ramp from the old values across this block.
            polarity[j] = newPolarity[j] = polarityTarget;
            coefficient[j] = newCoefficient[j] = apTarget;
        }
        else
        {
            newPolarity[j] = smoothToward (polarity[j], polarityTarget, c);
            for (std::size_t s = 0; s < 2; ++s)
                newCoefficient[j][s] = smoothToward (coefficient[j][s], apTarget[s], c);
        }
        slotChanged[j] = false;
    }

    for (int k = 0; k < channels; ++k)
    {
        float* out = dry[(std::size_t) k].data();
        if (k >= inputChannels)
        {
            std::fill (out, out + n, 0.0f);
            continue;
        }

        for (std::size_t j = 0; j < 2; ++j)
        {
            float* buf = j == 0 ? out : slotBScratch.data();
            const bool runs = j == 0 ? flags.runA : flags.runB;
            if (! runs)
            {
                std::fill (buf, buf + n, 0.0f);
                continue;
            }

            readRing (k, slotDelays[j], buf, n);
            align[j].process (k, buf, n, alignScratch.data());
            for (std::size_t s = 0; s < 2; ++s)
                runAllPass (apState[j][(std::size_t) k][s], buf, n, coefficient[j][s], newCoefficient[j][s]);

            const float from = polarity[j], to = newPolarity[j];
            if (from != 1.0f || to != 1.0f)
            {
                const Ramp gain (from, to, n);
                for (int i = 0; i < n; ++i)
                    buf[i] *= gain.at (i);
            }
        }

        mixSlots (out, slotBScratch.data(), n, m, flags);
    }

    // Fade positions, polarity and coefficients move on only after the channel loop, so each
    // channel runs the same ramps over this block.
    for (auto& d : slotDelays)
        d.position = std::min (dryFade, d.position + n);
    for (auto& a : align)
        a.advance (n);

    polarity = newPolarity;
    coefficient = newCoefficient;
    for (auto& slot : apState)
        for (auto& channel : slot)
            for (auto& section : channel)
            {
                section.x1 = flushed (section.x1);
                section.y1 = flushed (section.y1);
            }
    snap = false;
}

void CleanBlend::mix (float* const* signal, int n) noexcept
{
    if (! prepared || signal == nullptr || n <= 0 || n > blockSize)
        return;

    // Each control is read once, so all pieces of the block work with the same values. A share
    // that is not finite counts as 0, such a crossover as 1 Hz.
    const float loadedShare = dryShare.load (std::memory_order_relaxed);
    const float share = std::isfinite (loadedShare) ? std::clamp (loadedShare, 0.0f, 1.0f) : 0.0f;
    const float loadedHz = crossover.load (std::memory_order_relaxed);
    const float hz = std::isfinite (loadedHz) ? loadedHz : parkedHz;

    const bool wholeBand = hz >= fullBandHz;
    // The stages do not run in whole-band mode, so their states would be stale when the crossover
    // comes back below 20000 Hz.
    if (wholeBand != fullBand)
    {
        for (auto& s : stages)
            s.clear();
        fullBand = wholeBand;
    }

    for (int done = 0; done < n;)
    {
        // Pieces end where the running count reaches 64, also across calls: with 40 counted and n
        // = 100 they are 24, 64 and 12 samples long.
        const int m = std::min (sweepInterval - chunkCounter, n - done);
        const float c = smoothingFactor (m, sampleRate);

        // Fading in, the crossover waits at 1 Hz until engaged reaches 0.95. Switching off,
        // engaged holds its value until the crossover has come down to 1.5 Hz.
        float engageTarget = engaged;
        float crossoverTarget = parkedHz;
        if (share > 0.0f)
        {
            engageTarget = 1.0f;
            crossoverTarget = engaged >= 0.95f && ! wholeBand ? hz : parkedHz;
        }
        else if (liveCrossover <= 1.5f)
            engageTarget = 0.0f;

        const float newEngage = smoothToward (engaged, engageTarget, c);
        const float newDry = smoothToward (dryW, share, c);
        const float newWet = smoothToward (wetW, 1.0f - share, c);
        liveCrossover = smoothToward (liveCrossover, crossoverTarget, c);
        if (liveCrossover != designed)
            setCrossover (liveCrossover);

        const bool fullyEngaged = engaged == 1.0f && newEngage == 1.0f;
        const Ramp dryRamp (dryW, newDry, m), wetRamp (wetW, newWet, m), engageRamp (engaged, newEngage, m);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = signal[ch];
            if (x == nullptr)
                continue;
            x += done;
            const float* d = dry[(std::size_t) ch].data() + done;
            for (int i = 0; i < m; ++i)
            {
                const float captured = x[i];
                float b = dryRamp.at (i) * d[i] + wetRamp.at (i) * captured;
                if (! wholeBand)
                {
                    const float low = stages[1].tick (ch, stages[0].tick (ch, b));
                    const float high = stages[3].tick (ch, stages[2].tick (ch, captured));
                    b = low + high;
                }
                // The shortcut needs engaged to be exactly 1 at both ends. Otherwise it sets how
                // far the output leaves the captured signal: 0.25 with captured 1.0 and b 0.6
                // gives 0.9.
                x[i] = fullyEngaged ? b : captured + engageRamp.at (i) * (b - captured);
            }
        }

        engaged = newEngage;
        dryW = newDry;
        wetW = newWet;
        done += m;
        chunkCounter += m;
        if (chunkCounter >= sweepInterval)
        {
            chunkCounter = 0;
            for (auto& s : stages)
                s.sweep (true);
        }
    }

    for (auto& s : stages)
        s.sweep (false);

    if (share <= 0.0f && std::abs (engaged) < 1.0e-9f && std::abs (dryW) < 1.0e-9f && std::abs (wetW - 1.0f) < 1.0e-9f)
    {
        // Exact values matter for the next activation: activateIfWanted sets engaged and wetW
        // itself but relies on dryW being 0.
        engaged = dryW = 0.0f;
        wetW = 1.0f;
        active = false;
    }
}
} // namespace vantrellamp
