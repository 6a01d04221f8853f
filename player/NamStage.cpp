/*
 * Swaps neural capture engines under a running audio thread without locking it. install and load
 * put a prepared engine into pending; publishPending exchanges it into the atomic live pointer,
 * publishes its figures and parks the engine it displaced, which trimRetired destroys once the
 * block counter has moved past its stamp. process raises that counter and then reads live, and the
 * freeing depends on that order. A refused change stays in publishWanted and pending until another
 * publish.
 */
#include "player/NamStage.h"

#include "player/NamEngine.h"

#include <array>
#include <atomic>
#include <cmath>

namespace vantrellamp
{
// A lock inside any of these atomics could make the audio thread wait for the owning thread, so
// the build stops on a platform that would need one.
static_assert (std::atomic<double>::is_always_lock_free);
static_assert (std::atomic<std::int64_t>::is_always_lock_free);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
static_assert (std::atomic<StageEngine*>::is_always_lock_free);

// Members shared between threads are atomic; the plain ones belong to the owning thread alone.
// Engines are given the addresses of gainFlag, the two sample counters and retiredCount, so this
// object has to outlive them.
struct NamStage::State
{
    // Published figures of the live engine.
    std::atomic<std::int32_t> settleSamples { 0 };
    std::atomic<std::uint32_t> identity { 0 };
    std::atomic<double> modelRate { 0.0 };
    std::atomic<double> loudness { 0.0 };
    std::atomic<bool> hasLoudness { false };

    std::atomic<bool> gainFlag { true };
    std::atomic<std::int64_t> tailCounter { 0 };
    std::atomic<std::int64_t> flushCounter { 0 };
    std::int32_t retiredCount = 0; // owning thread: engines retired and not yet destroyed

    // The format process sees.
    std::atomic<double> audioRate { 48000.0 };
    std::atomic<std::int32_t> audioBlock { 512 };
    std::atomic<std::int32_t> audioChannels { 2 };

    std::atomic<StageEngine*> live { nullptr }; // owning
    std::atomic<std::uint64_t> blockCounter { 0 };
    std::atomic<std::int32_t> latency { 0 };

    struct Retired
    {
        std::unique_ptr<StageEngine> engine;
        std::uint64_t stamp = 0;
    };
    std::array<Retired, retireCapacity> retired; // oldest first
    std::int32_t retiredEntries = 0;

    // Tells a wish to empty the stage (true, pending null) from having nothing to do (false,
    // pending null).
    bool publishWanted = false;
    std::unique_ptr<StageEngine> pending; // null: the next publish empties the stage
    const StageEngine* lastPublished = nullptr;

    // The format install and load prepare engines for.
    double rate = 48000.0;
    std::int32_t block = 512;
    std::int32_t channels = 2;
};

NamStage::NamStage() : state (std::make_unique<State>()) {}

NamStage::~NamStage()
{
    // Engines first: their destructors still count themselves out of the state.
    state->pending.reset();
    // No stamp is consulted here, so no process call may be running by now.
    delete state->live.exchange (nullptr);
    for (auto& entry : state->retired)
        entry.engine.reset();
    state.reset();
}

// Compacts the list in place, keeping its order. With stamps 5, 7 and 8 and the counter at 8, the
// first two engines are destroyed and the third moves to slot 0. The entry stamped 8 must stay,
// because the call that raised the counter to 8 may have loaded the old pointer before the
// exchange; a count of 9 shows that this call has returned.
void NamStage::trimRetired()
{
    auto& s = *state;
    const auto now = s.blockCounter.load();
    int kept = 0;
    for (int i = 0; i < s.retiredEntries; ++i)
    {
        auto& entry = s.retired[(std::size_t) i];
        if (entry.stamp < now)
            entry.engine.reset();
        else if (kept != i)
            s.retired[(std::size_t) kept++] = std::move (entry);
        else
            ++kept;
    }
    s.retiredEntries = kept;
}

void NamStage::retire (StageEngine* previous)
{
    if (previous == nullptr)
        return;
    auto& s = *state;
    // Callers check for room before the exchange and only trimming runs in between, so the
    // list always has room here; the guard keeps it so whatever the counters say.
    if (s.retiredEntries >= retireCapacity)
        return;
    auto& entry = s.retired[(std::size_t) s.retiredEntries++];
    entry.engine.reset (previous);
    // Read after the caller's exchange: an earlier reading could be passed by a call that still
    // picked up the old pointer.
    entry.stamp = s.blockCounter.load();
    ++s.retiredCount;
}

bool NamStage::publishPending()
{
    auto& s = *state;
    trimRetired();
    if (! s.publishWanted)
        return false;

    // Only a publish that displaces a live engine needs a place in the list, so an empty stage
    // takes a new engine even when the list is full.
    const bool listFull = s.retiredEntries >= retireCapacity || s.retiredCount >= retireCapacity;
    if (s.live.load() != nullptr && listFull)
        return false; // the change stays wanted and is retried by the next publish

    if (s.pending == nullptr)
    {
        auto* previous = s.live.exchange (nullptr);
        s.latency.store (0);
        retire (previous);
        s.publishWanted = false;
        s.settleSamples.store (0);
        s.identity.store (0);
        s.modelRate.store (0.0);
        s.loudness.store (0.0);
        s.hasLoudness.store (false);
        s.lastPublished = nullptr;
        return true;
    }

    auto* next = s.pending.release();
    next->countRetiredIn (&s.retiredCount);
    // The figures are read while this thread alone can reach the engine; after the exchange the
    // audio thread may already be running it.
    const auto rate = next->modelRate();
    const auto loudness = next->loudness();
    const auto hasLoudness = next->hasLoudness();
    const auto settle = next->settleSamples();
    const auto identity = next->identity();

    trimRetired();
    // A format change may have prepared the waiting engine again and failed, so its readiness is
    // asked anew.
    const auto latency = next->isReady() ? next->latency() : 0;
    auto* previous = s.live.exchange (next);
    s.latency.store (latency);
    retire (previous);

    s.publishWanted = false;
    s.modelRate.store (rate);
    s.loudness.store (loudness);
    s.hasLoudness.store (hasLoudness);
    s.settleSamples.store (settle);
    s.identity.store (identity);
    s.lastPublished = next;
    return true;
}

bool NamStage::install (std::unique_ptr<StageEngine> engine)
{
    if (engine == nullptr)
        return false;
    auto& s = *state;
    engine->connect (&s.gainFlag, &s.tailCounter, &s.flushCounter);
    // The result of prepare is not looked at; isReady below decides.
    if (! engine->isPreparedFor (s.rate, s.block, s.channels))
        engine->prepare (s.rate, s.block, s.channels);
    if (! engine->isReady())
        return false;

    // An engine still waiting here is destroyed without having played.
    s.pending = std::move (engine);
    s.publishWanted = true;
    publishPending();
    return true;
}

bool NamStage::load (const std::uint8_t* bytes, std::size_t size, double gainDb)
{
    auto& s = *state;
    auto engine = buildNamEngine (bytes, size, {}, s.rate, s.block, gainDb, s.channels, false);
    if (engine == nullptr)
        return false;
    return install (std::move (engine));
}

bool NamStage::publish()
{
    return publishPending();
}

bool NamStage::clear()
{
    auto& s = *state;
    s.pending.reset();
    s.publishWanted = true;
    return publishPending();
}

bool NamStage::setHostFormat (double rate, int block, int channels)
{
    auto& s = *state;
    s.rate = rate;
    s.block = std::max (block, 1);
    s.channels = channels == 1 ? 1 : 2;

    // A waiting engine follows the new format too, since the publish at the end may make it live.
    if (s.pending != nullptr)
        s.pending->prepare (s.rate, s.block, s.channels);

    s.audioRate.store (s.rate);
    s.audioBlock.store (s.block);
    s.audioChannels.store (s.channels);

    if (auto* live = s.live.load())
    {
        live->prepare (s.rate, s.block, s.channels);
        s.latency.store (live->isReady() ? live->latency() : 0);
    }
    else
        s.latency.store (0);

    return publishPending();
}

bool NamStage::setFormat (double rate, int block)
{
    return setHostFormat (rate, block, 2);
}

void NamStage::flush()
{
    if (auto* live = state->live.load())
        live->flush();
}

// Each figure is a separate relaxed atomic, so during a publish another thread can read some from
// the old engine and some from the new.
std::int32_t NamStage::latency() const noexcept { return state->latency.load (std::memory_order_relaxed); }
std::int32_t NamStage::settleSamples() const noexcept { return state->settleSamples.load (std::memory_order_relaxed); }
double NamStage::modelRate() const noexcept { return state->modelRate.load (std::memory_order_relaxed); }
bool NamStage::hasLoudness() const noexcept { return state->hasLoudness.load (std::memory_order_relaxed); }
double NamStage::loudness() const noexcept { return state->loudness.load (std::memory_order_relaxed); }
std::uint32_t NamStage::identity() const noexcept { return state->identity.load (std::memory_order_relaxed); }
std::int64_t NamStage::tailSamples() const noexcept { return state->tailCounter.load (std::memory_order_relaxed); }
std::int64_t NamStage::flushSamples() const noexcept { return state->flushCounter.load (std::memory_order_relaxed); }
int NamStage::retiredEngines() const noexcept { return state->retiredEntries; }
bool NamStage::hasPending() const noexcept { return state->pending != nullptr; }
const StageEngine* NamStage::lastPublished() const noexcept { return state->lastPublished; }
std::uint64_t NamStage::blockCount() const noexcept { return state->blockCounter.load(); }

bool NamStage::process (float* const* channels, int channelCount, int n, bool gainFlag) noexcept
{
    auto& s = *state;
    if (channels == nullptr && channelCount > 0 && n > 0)
        return false;
    s.gainFlag.store (gainFlag, std::memory_order_relaxed);
    // A rejected call leaves the counter and the live engine untouched.
    if (channelCount < 0 || n < 0 || channelCount > s.audioChannels.load (std::memory_order_relaxed))
        return false;

    // Retirement relies on this order: the increment happens before the pointer is read.
    s.blockCounter.fetch_add (1);
    auto* engine = s.live.load();
    if (engine == nullptr)
        return true;
    return engine->process (channels, channelCount, n);
}
} // namespace vantrellamp
