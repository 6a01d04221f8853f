// How the rig player gets the captures its slots should play, and how it prepares for a host
// format. Building a neural model takes tens of milliseconds and allocates, so the audio
// thread only asks (the request word); the message thread makes a job of the request, a
// worker builds the engine, and the message thread lands it in the slot's own stage and makes
// it live. The audio thread learns of the switch through switched, set last.

#include "player/RigPlayer.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double fallbackRate = 48000.0;

int slotDelayClamped (int delay)
{
    return std::clamp (delay, 0, AlignmentDelay::maxDelay);
}
} // namespace

std::optional<RigPlayer::LoadJob> RigPlayer::nextLoad()
{
    if (loadBusy || ! hasRig)
        return std::nullopt;
    if (cacheCapacity > 0)
        return nextPreload();

    const std::uint64_t word = request.load (std::memory_order_acquire);
    if (word == 0)
        return std::nullopt;

    const auto slot = (std::uint32_t) (word & 1u);
    const std::uint64_t model = word / 2;
    if (model == 0 || model > models.size())
    {
        // The audio thread writes the word only while it is 0, so clearing it races nothing.
        request.store (0, std::memory_order_release);
        failedSlot.store ((int) slot + 1, std::memory_order_release);
        return std::nullopt;
    }

    // The request stays set until the job lands.
    loadBusy = true;
    return jobFor (slot, model, false);
}

RigPlayer::LoadJob RigPlayer::jobFor (std::uint32_t slot, std::uint64_t model, bool preload) const
{
    LoadJob job;
    job.slot = slot;
    job.model = model;
    job.name = models[model - 1].name;
    job.bytes = models[model - 1].bytes;
    job.loader = loader;
    job.hostRate = hostRate;
    job.blockSize = blockSize;
    job.channels = channels;
    job.generation = generation;
    job.preload = preload;
    return job;
}

RigPlayer::Loaded RigPlayer::buildLoaded (LoadJob job)
{
    Loaded result;
    result.fetchedBytes = job.bytes;

    if ((result.fetchedBytes == nullptr || result.fetchedBytes->empty()) && job.loader)
    {
        // The loader reads outside input; whatever it throws leaves this load without bytes,
        // which the landing reports as a failed slot.
        Bytes fetched;
        try
        {
            fetched = job.loader (job.name);
        }
        catch (...)
        {
            fetched.clear();
        }
        result.fetchedBytes = std::make_shared<const Bytes> (std::move (fetched));
        result.fetched = true;
    }

    if (result.fetchedBytes != nullptr && ! result.fetchedBytes->empty())
        result.engine = buildNamEngineShared (result.fetchedBytes, job.hostRate, job.blockSize, 0.0, job.channels, true);

    result.job = std::move (job);
    return result;
}

void RigPlayer::land (Loaded&& loaded)
{
    loadBusy = false;
    // A job of an earlier rig: dropped with its engine, its bytes not kept.
    if (loaded.job.generation != generation || ! hasRig)
        return;

    const std::uint64_t model = loaded.job.model;
    if (loaded.fetched && loaded.fetchedBytes != nullptr && ! loaded.fetchedBytes->empty() && model >= 1
        && model <= models.size() && models[model - 1].bytes == nullptr)
        models[model - 1].bytes = loaded.fetchedBytes;

    if (loaded.job.preload)
    {
        landPreload (std::move (loaded));
        return;
    }

    const int s = loaded.job.slot == 1 ? 1 : 0;
    auto& stage = stages[(std::size_t) s];
    if (loaded.engine != nullptr && stage.install (std::move (loaded.engine)))
    {
        activate (s, stage, model);
        return;
    }

    const std::uint64_t word = request.load (std::memory_order_acquire);
    if (word != 0 && (int) (word & 1u) == s)
        request.store (0, std::memory_order_release);
    failedSlot.store (s + 1, std::memory_order_release);
}

void RigPlayer::activate (int slot, NamStage& stage, std::uint64_t model)
{
    const auto s = (std::size_t) (slot == 1 ? 1 : 0);
    // The stage it replaces is one of the player's own or a cache stage: not freed here.
    live[s].exchange (&stage);

    const bool known = model >= 1 && model <= modelRates.size();
    if (known)
        modelRates[model - 1] = stage.modelRate();
    const int delay = delayOfModel (model, stage);

    const std::uint64_t word = request.load (std::memory_order_acquire);
    if (word != 0 && (word & 1u) == s)
        request.store (0, std::memory_order_release);

    switchedSlot = (int) s;
    switchedModel = model;
    switchedSettle = settleSamples (stage);
    switchedDelay = slotDelayClamped (delay);

    if (known)
    {
        rebuildAlignment();
        if (alignment.relative)
            refreshSlotDelays();
    }
    switched.store (true, std::memory_order_release);
}

std::int64_t RigPlayer::settleSamples (const NamStage& stage) const
{
    const double field = stage.settleSamples();
    if (! (field > 0.0))
        return 0;
    const double m = stage.modelRate() > 0.0 ? stage.modelRate() : fallbackRate;
    const double h = hostRate;
    const double k = h > 0.0 && m > 0.0 ? h / m : 1.0;
    return (std::int64_t) std::ceil (field * k) + stage.latency() + blockSize;
}

void RigPlayer::freeRetired()
{
    const auto now = audioBlocks.load();
    std::erase_if (retiredStages, [now] (const RetiredStage& r) { return r.stamp < now; });
    freeRetiredAlignments();
}

//==============================================================================================
void RigPlayer::prepare (double rate, int largestBlock, int numChannels)
{
    prepared = false;
    if (numChannels != 1 && numChannels != 2)
        return;

    hostRate = rate > 0.0 && rate <= 3000000.0 ? rate : fallbackRate;
    blockSize = std::max (1, largestBlock);
    channels = numChannels;

    for (auto& filter : passFilterState)
        clearFilterState (filter);
    redesign = true;

    holdSamples = holdSeconds > 0.0 ? std::llround (holdSeconds * hostRate) : 0;
    mixerFadeSamples = std::max<std::int64_t> (1, std::llround (0.015 * hostRate));

    for (auto& stage : stages)
        stage.setHostFormat (hostRate, blockSize, channels);
    retiredStages.clear();
    for (auto& stage : cachedStages)
        stage->setHostFormat (hostRate, blockSize, channels);

    const auto block = (std::uint32_t) blockSize;
    const auto count = (std::uint32_t) channels;
    for (auto* convolver : { &toneIr[0], &toneIr[1], &cleanFir })
        if (! convolver->prepare (hostRate, block, count, 0.1))
            return;

    const int latencyRing = hostRateLatency (hostRate);
    cleanDelay.prepare (channels, blockSize, latencyRing);
    inputDelay.prepare (channels, blockSize, latencyRing);

    alignFade = std::max (1, (int) (0.01 * hostRate));
    cleanBlend.prepare (hostRate, blockSize, channels);
    rampStep = (float) (1000.0 / (15.0 * hostRate));

    for (auto* buffers : { &slotBInput, &cleanCopy, &silence })
        for (auto& buffer : *buffers)
            buffer.assign ((std::size_t) blockSize, 0.0f);
    alignScratch.assign ((std::size_t) blockSize, 0.0f);

    resetAudioState();

    for (auto& set : activeBands)
        set = BandSet {};
    inputLevel = inputGain.load (relaxed);
    outputLevel = outputGain.load (relaxed);
    extrapolationLevel = extrapolationGain.load (relaxed);
    for (std::size_t s = 0; s < 2; ++s)
        slotLevel[s] = slotGain[s].load (relaxed);
    dryLevel = dryGain.load (relaxed);
    wetLevel = wetGain.load (relaxed);

    cleanBlend.start();
    onRamp = off ? 0.0f : 1.0f;
    quiet = off;
    prepared = true;

    if (hasRig)
        rebuildFilters();

    const double q = lastRate > 0.0 ? hostRate / lastRate : 1.0;
    lastRate = hostRate;

    if (! hasRig)
        return;

    refreshSlotDelays();
    if (! freshRig.load())
    {
        // The mixer's slots keep their models: their settle lengths, silent runs and delays
        // are counted at the new rate, and a slot that had settled stays settled.
        for (std::size_t s = 0; s < 2; ++s)
        {
            const ModelKey model = slotMixer.liveModel[s];
            if (model == 0)
                continue;
            const NamStage& stage = *live[s].load();
            const std::int64_t length = std::max<std::int64_t> (0, settleSamples (stage));
            const bool wasSettled = slotMixer.settled[s] >= slotMixer.settleLength[s];
            slotMixer.settleLength[s] = length;
            slotMixer.settled[s] = wasSettled ? length : 0;
            if (q > 0.0 && q < 1.0e9)
                slotMixer.silentRun[s] = std::llround ((double) slotMixer.silentRun[s] * q);

            const int delay = slotDelayClamped (delayOfModel (model, stage));
            slotDelay[s].setDelay (delay, 0);
            cleanBlend.alignment ((int) s).setDelay (delay, 0);
            appliedDelay[s] = delay;
        }
    }
    // A switch the audio thread has not taken yet is counted at the new rate too.
    if (switched.load (std::memory_order_acquire))
    {
        const NamStage& stage = *live[(std::size_t) (switchedSlot == 1 ? 1 : 0)].load();
        switchedSettle = std::max<std::int64_t> (0, settleSamples (stage));
        switchedDelay = slotDelayClamped (delayOfModel (switchedModel, stage));
    }
    rebuildAlignment();
}

void RigPlayer::resetAudioState()
{
    for (auto& delay : slotDelay)
        delay.reset();
    for (auto& placement : bandState)
        for (auto& band : placement)
            band = {};
    for (auto& placement : bandGlide)
        for (auto& band : placement)
        {
            band.position = 0;
            band.length = 0;
        }
    bandChunk = { 0, 0 };
    lastChannels = 0;
    cleanBlend.reset();
    for (auto* buffers : { &slotBInput, &cleanCopy, &silence })
        for (auto& buffer : *buffers)
            std::fill (buffer.begin(), buffer.end(), 0.0f);
    std::fill (alignScratch.begin(), alignScratch.end(), 0.0f);
}
} // namespace vantrellamp
