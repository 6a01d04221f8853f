// With every optional setting at its default (blended selection, no stage cache, crossfading
// mixer, the player on) the player's output must not move by a single bit when code for those
// modes is added or changed. The render below drives the block-processing path through loads,
// settling, crossfades, holds, level dips, alignment glides, the aligned clean blend, a switch
// change and a second preparation, and its output is compared with a hash recorded from the
// player before the modes existed.
//
// Why a recorded hash and not a second render: any second path inside this build runs the
// same code, so it could not see a change to it. The hash is portable because the scenario
// avoids every value a math library computes: the captures scale by exact binary fractions, no
// level, tone, filter or slope differs from unity, the clean blend runs over the whole band
// without all-passes, and every delay is a whole number of samples, so the output is fixed by
// IEEE arithmetic alone. A deliberate change of the processing updates the hash.

#include "player/RigPlayer.h"
#include "tests/captures/RigItems.h"
#include "tests/player/RigDriver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
using rigtest::control;
using rigtest::file;

// Captures at gain 2, 4 and 6 behind a two-way switch, each with its own lag; one inverted.
ChainItem renderRig()
{
    std::vector<ModelFile> files;
    int lag = 3;
    for (const char* ch : { "A", "B" })
        for (const char* gain : { "2", "4", "6" })
        {
            auto f = file (std::string (ch) + gain + ".nam", { { "ch", ch }, { "gain", gain } });
            f.lag_samples = (lag += 29) % 150;
            if (std::string (ch) == "B" && std::string (gain) == "4")
                f.polarity = -1;
            files.push_back (f);
        }
    auto item = rigtest::namItem ({ control ("ch", { "A", "B" }), control ("gain", { "2", "4", "6" }, 1, 10) }, files);
    item.models.rig_id = "render";
    return item;
}

playertest::CaptureShelf renderShelf()
{
    playertest::CaptureShelf shelf;
    const double w[] = { 0.5, 1.0, 0.25, 2.0, 0.125, 1.5 };
    int i = 0;
    for (const char* ch : { "A", "B" })
        for (const char* gain : { "2", "4", "6" })
            shelf.files[std::string (ch) + gain + ".nam"] = playertest::bytesOf (playertest::scaleCapture (w[i++]));
    return shelf;
}

std::uint64_t fnv1a (std::uint64_t hash, float v)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &v, sizeof bits);
    for (int b = 0; b < 4; ++b)
    {
        hash ^= (bits >> (8 * b)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct Render
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    double energy = 0.0;
    std::uint64_t samples = 0;
};

// Stereo host blocks of 150 samples (sub-blocks of 64, 64 and 22, later 100 and 50) of seeded
// noise in steps of 2^-12, a pump tick after each, and a control move every 40 blocks.
Render renderDefaults (RigPlayer& rig)
{
    const auto shelf = renderShelf();
    rig.cleanBlend.dryShare = 0.5f;
    rig.cleanBlend.crossover = 20000.0f;
    rig.holdSeconds = 0.1; // slots stop running after 32 silent blocks
    rig.prepare (48000.0, 64, 2);
    rig.reset();
    rig.install (renderRig(), shelf.loader());

    struct Move
    {
        const char* name;
        const char* choice; // a switch value, or null for the gain
        double gain;
    };
    const Move moves[] = { { "gain", nullptr, 2.0 },  { "gain", nullptr, 2.5 },  { "gain", nullptr, 3.75 },
                           { "gain", nullptr, 4.0 },  { "ch", "B", 0.0 },        { "gain", nullptr, 5.25 },
                           { "gain", nullptr, 6.0 },  { "gain", nullptr, 3.0 },  { "ch", "A", 0.0 },
                           { "gain", nullptr, 2.25 }, { "gain", nullptr, 5.0 },  { "gain", nullptr, 4.5 } };

    Render render;
    playertest::HostBlock host (2, 150);
    std::uint32_t seed = 0x2545f491u;
    for (int b = 0; b < 1400; ++b)
    {
        if (b % 40 == 0)
        {
            const auto& move = moves[(std::size_t) (b / 40) % std::size (moves)];
            if (move.choice != nullptr)
                rig.setControlChoice (move.name, move.choice);
            else
                rig.setControlValue (move.name, move.gain);
        }
        if (b == 500)
        {
            rig.smoothing = 0.0; // a switch at the centre instead of a blend
            rig.replan();
        }
        if (b == 700)
            rig.prepare (48000.0, 100, 2);

        for (auto& channel : host.data)
            for (auto& v : channel)
            {
                seed = seed * 1664525u + 1013904223u;
                v = (float) ((int) (seed >> 20) - 2048) / 4096.0f;
            }
        host.process (rig);
        for (const auto& channel : host.data)
            for (const float v : channel)
            {
                render.hash = fnv1a (render.hash, v);
                render.energy += (double) v * (double) v;
                ++render.samples;
            }
        playertest::pump (rig);
    }
    return render;
}

TEST (RigDefaultRender, IsBitForBitTheRenderRecordedBeforeTheOptionalModes)
{
    auto rig = std::make_unique<RigPlayer>();
    const auto render = renderDefaults (*rig);

    // Something was played: both slots hold captures and the output is not silence.
    EXPECT_NE (rig->slotMixer.liveModel[0], 0u);
    EXPECT_NE (rig->slotMixer.liveModel[1], 0u);
    EXPECT_GT (render.energy / (double) render.samples, 0.01);
    EXPECT_EQ (render.hash, 0x466cab69548efc58ull) << std::hex << render.hash;
}
} // namespace
} // namespace vantrellamp
