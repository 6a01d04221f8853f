/*
 * Decides, one sub-block at a time, how two model slots are heard: step moves the share and level
 * toward their goals, may ask for a load, and hands back a SlotMix whose ramps mixSlots applies to
 * the samples. A request blocks further requests in both slots until the caller answers it with
 * install, markFailed or withdrawRequest. Without cached mixing the slots crossfade; stepCached
 * instead fades to silence, changes slot there and fades back in. A slot's state sits in arrays
 * indexed 0 for A and 1 for B.
 */
#include "player/SlotMixer.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr int slotA = 0;
constexpr int slotB = 1;

// Cuts the move to the distance that is left, so the value stops at the goal instead of swinging
// around it; atRest relies on this when it compares for equality. From 0.9 toward 0 with a largest
// move of 0.25 the result is 0.65.
double moveToward (double value, double goal, double largest) noexcept
{
    return std::clamp (value + std::clamp (goal - value, -largest, largest), 0.0, 1.0);
}
} // namespace

SlotMixSettings SlotMixSettings::forRate (double sampleRate, bool cachedMixing, double holdSeconds) noexcept
{
    SlotMixSettings s;
    // At 48 kHz and 2 s this is 96000 samples. A negative time becomes 0, which step takes as
    // never holding.
    s.holdSamples = std::max<std::int64_t> (0, std::llround (holdSeconds * sampleRate));
    s.cached = cachedMixing;
    // At least one sample, because stepCached divides by the fade length; 15 ms at 48 kHz is 720
    // samples.
    const std::int64_t fade = cachedMixing ? std::max<std::int64_t> (1, std::llround (0.015 * sampleRate)) : 1;
    s.fadeOutSamples = fade;
    s.fadeInSamples = fade;
    return s;
}

// Ends the wait for a load and starts the settle count from zero, so the slot stays unheard until
// countBlock has added up settleSamples. A slot number other than 0 or 1 is ignored.
void SlotMixer::install (int slot, ModelKey model, std::int64_t settleSamples) noexcept
{
    if (slot < 0 || slot > 1)
        return;
    const auto s = (std::size_t) slot;
    liveModel[s] = model;
    settled[s] = 0;
    settleLength[s] = std::max<std::int64_t> (0, settleSamples);
    requested[s] = false;
    held[s] = false;
    silentRun[s] = 0;
    lastRequested[s] = 0;
    failed[s] = 0;
}

void SlotMixer::markFailed (int slot) noexcept
{
    if (slot < 0 || slot > 1)
        return;
    const auto s = (std::size_t) slot;
    // Copied before lastRequested is cleared. The mark blocks this key in the slot until the
    // wanted model changes or the slot is installed or released.
    failed[s] = lastRequested[s];
    lastRequested[s] = 0;
    requested[s] = false;
}

void SlotMixer::withdrawRequest (int slot) noexcept
{
    if (slot < 0 || slot > 1)
        return;
    requested[(std::size_t) slot] = false;
    lastRequested[(std::size_t) slot] = 0;
}

// Lets a held slot run again with the model it already has. Its settle count restarts, so it is
// not ready again until the full settle length has passed. The slot number is not checked here.
void SlotMixer::release (int slot) noexcept
{
    const auto s = (std::size_t) slot;
    settled[s] = 0;
    settleLength[s] = std::max<std::int64_t> (0, settleLength[s]);
    requested[s] = false;
    held[s] = false;
    silentRun[s] = 0;
    lastRequested[s] = 0;
    failed[s] = 0;
}

// Only slots that really run gain settle time. Both step variants read ready before calling this,
// so a slot settling for 100 samples in blocks of 64 reaches 128 in its second block and may be
// heard from the third.
void SlotMixer::countBlock (int n) noexcept
{
    for (std::size_t s = 0; s < 2; ++s)
        if (liveModel[s] != 0 && ! held[s] && ! requested[s])
            settled[s] += n;
}

double SlotMixer::goalShare (const SlotWant& want, bool canA, bool canB) const noexcept
{
    // With neither slot able to sound the share stays where it is, and the level does the muting.
    if (! canB)
        return canA ? 0.0 : share;
    if (! canA)
        return 1.0;

    const bool aWanted = liveModel[slotA] == want.model[slotA];
    const bool bWanted = liveModel[slotB] == want.model[slotB];
    if (aWanted)
        return bWanted ? std::clamp (want.share, 0.0, 1.0) : 0.0;
    // Both slots can sound but neither holds what is wanted: going to the nearer end leaves the
    // other slot without a share.
    return bWanted ? 1.0 : (share <= 0.5 ? 0.0 : 1.0);
}

bool SlotMixer::atRest (const SlotWant& want) const noexcept
{
    if (requested[slotA] || requested[slotB])
        return false;
    for (std::size_t s = 0; s < 2; ++s)
    {
        const ModelKey k = want.model[s];
        // A model that failed counts as dealt with; otherwise a broken capture would keep the
        // mixer from ever resting.
        if (k != 0 && k != failed[s] && liveModel[s] != k)
            return false;
        // A capture still settling becomes ready within its settle length, and the share
        // then heads where the want puts it rather than where it stands without that slot.
        if (liveModel[s] != 0 && ! held[s] && settled[s] < settleLength[s])
            return false;
    }

    const bool canA = liveModel[slotA] != 0 && ready (slotA);
    const bool canB = liveModel[slotB] != 0 && ready (slotB);
    if (share != goalShare (want, canA, canB))
        return false;
    const bool aHeard = share < 1.0, bHeard = share > 0.0;
    // The same rule as in step: a slot that has a share but cannot sound pulls the level to 0.
    const double levelGoal = (! canA && aHeard) || (! canB && bHeard) ? 0.0 : 1.0;
    return level == levelGoal;
}

SlotMix SlotMixer::step (const SlotWant& want, int n, const SlotMixSettings& settings) noexcept
{
    if (settings.cached)
        return stepCached (want, n, settings);

    SlotMix mix;
    mix.startShare = share;
    if (n < 1)
    {
        mix.endShare = share;
        return mix;
    }

    // Compared before lastWant is overwritten, and used again below to restart the silent count.
    const bool wantChanged = want != lastWant;
    if (wantChanged)
    {
        // The new want may need either slot, so held ones wake up and settle again unheard.
        for (int s = 0; s < 2; ++s)
            if (held[(std::size_t) s])
                release (s);
        for (std::size_t s = 0; s < 2; ++s)
            if (want.model[s] != lastWant.model[s])
                failed[s] = 0;
        lastWant = want;
    }

    const bool readyA = ready (slotA);
    const bool readyB = ready (slotB);
    countBlock (n);

    const bool canA = liveModel[slotA] != 0 && ! requested[slotA] && readyA;
    const bool canB = liveModel[slotB] != 0 && ! requested[slotB] && readyB;

    const double goal = goalShare (want, canA, canB);

    // The limit is per sub-block, whatever its length: at 0.25 a full crossfade takes four. The
    // lower bound keeps a zero setting from freezing the mix.
    const double d = std::clamp (settings.largestStep, 1.0e-9, 1.0);
    share = moveToward (share, goal, d);
    mix.endShare = share;

    mix.startLevel = level;
    // A share at either end of the block counts, since the ramp between them makes the slot
    // audible.
    const bool aHasShare = 1.0 - mix.startShare > 0.0 || 1.0 - mix.endShare > 0.0;
    const bool bHasShare = mix.startShare > 0.0 || mix.endShare > 0.0;
    const double levelGoal = (! canA && aHasShare) || (! canB && bHasShare) ? 0.0 : 1.0;
    level = moveToward (level, levelGoal, d);
    mix.endLevel = level;

    if (! requested[slotA] && ! requested[slotB])
    {
        const bool freeOfShare[2] = { mix.endShare >= 1.0, mix.endShare <= 0.0 };
        for (std::size_t s = 0; s < 2; ++s)
        {
            const ModelKey k = want.model[s];
            if (freeOfShare[s] && k != 0 && k != liveModel[s] && k != failed[s])
            {
                mix.request = true;
                mix.requestSlot = (int) s;
                mix.requestModel = k;
                requested[s] = true;
                lastRequested[s] = k;
                break;
            }
        }
    }

    // A slot that holds what is wanted (or is wanted empty, or whose wanted model failed) and
    // has had no share for long enough stops running.
    const bool unheard[2] = { mix.startShare >= 1.0 && mix.endShare >= 1.0, mix.startShare <= 0.0 && mix.endShare <= 0.0 };
    const bool readyNow[2] = { readyA, readyB };
    for (std::size_t s = 0; s < 2; ++s)
    {
        const ModelKey k = want.model[s];
        const bool holding = liveModel[s] == k || k == 0 || k == failed[s];
        if (! wantChanged && ! held[s] && readyNow[s] && ! requested[s] && liveModel[s] != 0 && holding && unheard[s])
        {
            // Tested before this block is added: with 96000 hold samples and blocks of 64, the
            // count is full after 1500 blocks and the slot is held in the next.
            if (settings.holdSamples > 0 && silentRun[s] >= settings.holdSamples)
                held[s] = true;
            silentRun[s] += n;
        }
        else
            silentRun[s] = 0;
    }

    return mix;
}

// Plays one slot at a time. The share only jumps while the level is 0, so a change runs as fade
// out, switch, load or wake, settle, fade in.
SlotMix SlotMixer::stepCached (const SlotWant& want, int n, const SlotMixSettings& settings) noexcept
{
    SlotMix mix;
    mix.startShare = share;
    if (n < 1)
    {
        mix.endShare = share;
        return mix;
    }

    for (std::size_t s = 0; s < 2; ++s)
        if (want.model[s] != lastWant.model[s])
            failed[s] = 0;
    lastWant = want;

    int w = want.share >= 0.5 ? slotB : slotA;
    ModelKey k = want.model[(std::size_t) w];
    {
        const int other = 1 - w;
        // The wanted model failed and its slot is empty, so whatever the other slot has live keeps
        // playing.
        if (k != 0 && k == failed[(std::size_t) w] && liveModel[(std::size_t) w] == 0 && liveModel[(std::size_t) other] != 0)
        {
            w = other;
            k = liveModel[(std::size_t) other];
        }
    }
    const auto ws = (std::size_t) w;

    const bool silent = level <= 0.0;

    for (std::size_t s = 0; s < 2; ++s)
    {
        // In silence only the slot about to sound, with the right model, keeps running; otherwise
        // a slot stops once it has no share.
        if (liveModel[s] != 0 && ! requested[s] && ! held[s])
        {
            if (silent)
                held[s] = (int) s != w || k == 0 || liveModel[s] != k;
            else
                held[s] = s == slotA ? share >= 1.0 : share <= 0.0;
        }
        silentRun[s] = 0;
        if (requested[s])
            settled[s] = 0;
    }

    if (silent && k != 0 && liveModel[ws] == k && held[ws])
        release (w);

    const bool readyW = ready (w);
    countBlock (n);

    if (silent)
    {
        // Nothing is heard at level 0, so the share can jump; startShare follows to keep mixSlots
        // from crossfading.
        share = w == slotA ? 0.0 : 1.0;
        mix.startShare = share;
    }
    mix.endShare = share;

    const bool allOnW = w == slotA ? share <= 0.0 : share >= 1.0;
    const double goal = allOnW && k != 0 && liveModel[ws] == k && ! requested[ws] && ! held[ws] && readyW ? 1.0 : 0.0;
    const double ramp = (double) std::max<std::int64_t> (1, goal > level ? settings.fadeInSamples : settings.fadeOutSamples);
    mix.startLevel = level;
    const double rest = std::abs (goal - level);
    const double stepSize = (double) n / ramp;
    if (rest <= stepSize)
    {
        level = goal;
        // The ramp may end inside the block. Fading out over 720 samples in blocks of 256 leaves
        // 0.289 after two blocks, so the third ramps for 208 samples and stays at 0 for the other
        // 48. The minimum of 1 matters because 0 means the whole block.
        mix.rampLength = (int) std::clamp<long> (std::lround (ramp * rest), 1L, (long) n);
    }
    else
        level += goal > level ? stepSize : -stepSize;
    mix.endLevel = level;

    // An empty or held slot without a share can load while the other is still fading out;
    // otherwise the load waits for silence.
    const bool wUnheard = w == slotA ? share >= 1.0 : share <= 0.0;
    if (! requested[slotA] && ! requested[slotB] && k != 0 && liveModel[ws] != k && k != failed[ws]
        && (silent || (wUnheard && (liveModel[ws] == 0 || held[ws]))))
    {
        mix.request = true;
        mix.requestSlot = w;
        mix.requestModel = k;
        requested[ws] = true;
        lastRequested[ws] = k;
        held[ws] = false;
        settled[ws] = 0;
    }

    return mix;
}

void mixSlots (float* a, const float* b, int n, const SlotMix& mix, bool silent, bool aOnly, bool bOnly) noexcept
{
    if (a == nullptr || n < 1)
        return;

    if (silent)
    {
        std::fill (a, a + n, 0.0f);
        return;
    }

    // With aOnly or no b, a already holds the mix.
    if (! aOnly && b != nullptr)
    {
        if (bOnly)
            std::copy (b, b + n, a);
        else
        {
            const double dt = (mix.endShare - mix.startShare) / n;
            double t = mix.startShare;
            for (int i = 0; i < n; ++i)
            {
                // Stepping before use puts the last sample exactly at the block's end: 0 to 1 over
                // four samples gives 0.25, 0.5, 0.75, 1.
                t += dt;
                a[i] = (float) ((1.0 - t) * (double) a[i] + t * (double) b[i]);
            }
        }
    }

    if (mix.startLevel < 1.0 || mix.endLevel < 1.0)
    {
        const int r = mix.rampLength >= 1 && mix.rampLength <= n ? mix.rampLength : n;
        const double dg = (mix.endLevel - mix.startLevel) / r;
        double gain = mix.startLevel;
        for (int i = 0; i < r; ++i)
        {
            gain += dg;
            a[i] = (float) ((double) a[i] * gain);
        }
        const auto endGain = (float) mix.endLevel;
        for (int i = r; i < n; ++i)
            a[i] *= endGain;
    }
}
} // namespace vantrellamp
