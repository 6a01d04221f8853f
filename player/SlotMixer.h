#pragma once

// The decisions behind the rig player's two neural slots, A and B: a newly installed capture
// runs unheard until it has settled, the output's share then glides from one slot to the
// other, the level dips to silence while the slot that should sound cannot, one load is asked
// for at a time, and a slot silent for long enough stops running. Audio thread only; plain
// values, no allocation.

#include <array>
#include <cstdint>

namespace vantrellamp
{
// A model key: the model's index in the player's model table plus one; 0 is no model.
using ModelKey = std::uint64_t;

// What the player's plan wants: a model per slot and the share of slot B (0 all A, 1 all B).
struct SlotWant
{
    std::array<ModelKey, 2> model { 0, 0 };
    double share = 0.0;

    bool operator== (const SlotWant&) const = default;
};

struct SlotMixSettings
{
    double largestStep = 0.25;           // most the share or level moves per sub-block
    std::int64_t holdSamples = 0;        // silence before a slot stops running; 0 never
    bool cached = false;                 // swap by silence instead of by crossfade
    std::int64_t fadeOutSamples = 1;     // cached only
    std::int64_t fadeInSamples = 1;      // cached only

    // The player's settings at a host rate: holdSeconds of silence before a slot stops
    // running, and with cached mixing fades of 15 ms.
    static SlotMixSettings forRate (double sampleRate, bool cachedMixing, double holdSeconds = 2.0) noexcept;
};

// One sub-block's mix: the share of slot B and the output level at both ends (ramped
// linearly in between), and the load the mixer asks for.
struct SlotMix
{
    double startShare = 0.0, endShare = 0.0;
    double startLevel = 1.0, endLevel = 1.0;
    bool request = false;
    int requestSlot = 0; // 0 A, 1 B
    ModelKey requestModel = 0;
    int rampLength = 0; // samples of the level ramp; 0 the whole sub-block
};

// Which slots run in a sub-block and the short cuts that follow from it.
struct SlotFlags
{
    bool runA = true, runB = true;
    bool aOnly = false; // B does not run and has no share at either end
    bool bOnly = false; // A does not run and B has the whole share at both ends
    bool silent = false; // cached mixing with both levels 0
};

class SlotMixer
{
public:
    // One sub-block of n samples; the cached variant when the settings ask for it.
    SlotMix step (const SlotWant& want, int n, const SlotMixSettings& settings) noexcept;
    SlotMix stepCached (const SlotWant& want, int n, const SlotMixSettings& settings) noexcept;

    // A newly activated stage with model key k went live in slot s; it must run settleSamples
    // before it may be heard.
    void install (int slot, ModelKey model, std::int64_t settleSamples) noexcept;
    // The load last asked for in slot s failed: it is not asked for again while it stays
    // wanted.
    void markFailed (int slot) noexcept;
    // The load last asked for in slot s could not be posted (another request still waited):
    // the slot is not waiting for it, and the next step may ask again.
    void withdrawRequest (int slot) noexcept;
    // Back to the construction state (a new rig).
    void clear() noexcept { *this = SlotMixer(); }
    // Nothing more is going to move: every wanted capture is live (or failed), what is heard
    // has settled, no running capture is still settling, and the share and level stand where
    // the mixer aims them.
    bool atRest (const SlotWant& want) const noexcept;

    std::array<ModelKey, 2> liveModel { 0, 0 };
    std::array<std::int64_t, 2> settled { 0, 0 };
    std::array<std::int64_t, 2> settleLength { 0, 0 };
    std::array<bool, 2> requested { false, false };
    std::array<bool, 2> held { false, false };
    std::array<std::int64_t, 2> silentRun { 0, 0 };
    SlotWant lastWant;
    std::array<ModelKey, 2> lastRequested { 0, 0 };
    std::array<ModelKey, 2> failed { 0, 0 };
    double share = 0.0; // of slot B
    double level = 0.0;

private:
    void release (int slot) noexcept;
    bool ready (int slot) const noexcept { return ! held[(std::size_t) slot] && settled[(std::size_t) slot] >= settleLength[(std::size_t) slot]; }
    void countBlock (int n) noexcept;
    // Where the share of slot B heads, given which slots may be heard.
    double goalShare (const SlotWant& want, bool canA, bool canB) const noexcept;
};

// Writes the sub-block's mix of slot A's samples (a, in place) and slot B's (b): the share
// crossfade, then the level ramp.
void mixSlots (float* a, const float* b, int n, const SlotMix& mix, bool silent, bool aOnly, bool bOnly) noexcept;

inline void mixSlots (float* a, const float* b, int n, const SlotMix& mix, const SlotFlags& flags) noexcept
{
    mixSlots (a, b, n, mix, flags.silent, flags.aOnly, flags.bOnly);
}
} // namespace vantrellamp
