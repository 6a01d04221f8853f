#pragma once

// Drives a rig player the way the amplifier slot will: model bytes from a shelf of captures
// written in code, the pump's tick with the load run at once (as the pump does without a
// pool), and blocks of samples through process on the calling thread.

#include "player/RigPlayer.h"
#include "tests/captures/RigItems.h"
#include "tests/player/PlayerFixtures.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace playertest
{
using vantrellamp::RigPlayer;

// Capture bytes by file name; counts how often the loader fetched each.
struct CaptureShelf
{
    std::map<std::string, Bytes> files;
    std::shared_ptr<std::map<std::string, int>> fetches = std::make_shared<std::map<std::string, int>>();

    RigPlayer::Loader loader() const
    {
        return [shelf = files, counts = fetches] (const std::string& name) {
            ++(*counts)[name];
            const auto found = shelf.find (name);
            return found == shelf.end() ? Bytes {} : found->second;
        };
    }

    int fetchesOf (const std::string& name) const
    {
        const auto found = fetches->find (name);
        return found == fetches->end() ? 0 : found->second;
    }
};

// One tick of the amplifier slot's pump: the stages publish, what the audio thread has left
// is freed, a request the stage cache holds ready goes live, the convolvers take their pending
// responses, and a load job, when there is one, is built and landed at once. True when a job
// ran.
inline bool pump (RigPlayer& rig)
{
    for (auto& stage : rig.stages)
        stage.publish();
    rig.freeRetired();
    rig.serveCachedRequest();
    for (auto* convolver : { &rig.toneIr[0], &rig.toneIr[1], &rig.cleanFir })
        convolver->applyPendingIr();
    auto job = rig.nextLoad();
    if (! job)
        return false;
    rig.land (RigPlayer::buildLoaded (std::move (*job)));
    return true;
}

// Host buffers for a player: channels x block, filled per block and processed in place.
struct HostBlock
{
    HostBlock (int numChannels, int samples)
        : data ((std::size_t) numChannels, std::vector<float> ((std::size_t) samples))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    void fill (float value)
    {
        for (auto& channel : data)
            std::fill (channel.begin(), channel.end(), value);
    }

    bool process (RigPlayer& rig, int numChannels = -1)
    {
        return rig.process (pointers.data(), numChannels < 0 ? (int) data.size() : numChannels, (int) data[0].size());
    }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// A tone of count EQ sections that follow a ten-step knob around its middle ("5"), section i
// at firstHz + i x hzStep, of type low shelf, bell, high shelf in turn.
inline vantrellamp::Tone sweptTone (std::string name, std::string placement, int count, double firstHz, double hzStep,
                                    double rangeDb)
{
    vantrellamp::Tone tone;
    tone.name = std::move (name);
    tone.placement = std::move (placement);
    tone.sweep = 10;
    tone.reference = "5";
    for (int i = 0; i < count; ++i)
    {
        vantrellamp::SweepSection s;
        s.type = i % 3;
        s.hz = firstHz + i * hzStep;
        s.q = 0.8;
        s.range_db = { rangeDb, rangeDb };
        tone.sections.push_back (s);
    }
    return tone;
}

// A rig with everything moving: captures at gain positions 2 and 4, a measured "pre" tone, a
// swept "post" tone of 24 sections, pass filters and a blend.
inline vantrellamp::ChainItem busyRig()
{
    using namespace vantrellamp;
    auto item = rigtest::gainRig ({ 2, 4 });
    item.high_pass = { 60.0, 24, "pre" };
    item.low_pass = { 9000.0, 48, "post" };

    Tone bass;
    bass.name = "Bass";
    bass.placement = "pre";
    bass.sweep = 10;
    bass.grid = { 20.0, 20000.0, 4 };
    for (int p = 0; p <= 2; ++p)
    {
        TonePosition pos;
        pos.value = std::to_string (5 * p);
        pos.norm = 0.5 * p;
        pos.db = { 3.0 * (p - 1), 1.5 * (p - 1), 0.0, 0.0 };
        bass.positions.push_back (pos);
    }
    bass.reference = "5";
    bass.defaultValue = "10";

    const Tone treble = sweptTone ("Treble", "post", 24, 100.0, 100.0, 6.0);
    item.tones = { bass, treble };

    Blend mix;
    mix.name = "Mix";
    mix.sweep = 4;
    mix.reference = "2";
    BlendPosition dry, wet;
    dry.norm = 0.0;
    dry.dry_db = 0.0;
    dry.wet_db = -6.0;
    wet.norm = 1.0;
    mix.positions = { dry, wet };
    item.blends = { mix };
    return item;
}

// Blocks of a constant input, each followed by a pump tick; channel 0's output appended.
inline void runConstant (RigPlayer& rig, HostBlock& block, float value, int blocks, std::vector<float>& out)
{
    for (int b = 0; b < blocks; ++b)
    {
        block.fill (value);
        block.process (rig);
        out.insert (out.end(), block.data[0].begin(), block.data[0].end());
        pump (rig);
    }
}
} // namespace playertest
