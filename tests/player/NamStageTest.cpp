// The neural stage: hand-over, retirement by block count, the fixed retire list, formats and
// the published figures.

#include "player/NamEngine.h"
#include "player/NamStage.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

namespace vantrellamp
{
namespace
{
using playertest::ProbeEngine;

// The bytes are local and gone when this returns, so the engine handed back has to live without
// them. A null from buildNamEngine passes straight through to the caller.
std::unique_ptr<NamEngine> build (const playertest::Json& doc, double rate, int block, int channels)
{
    const auto bytes = playertest::bytesOf (doc);
    return buildNamEngine (bytes.data(), bytes.size(), {}, rate, block, 0.0, channels, false);
}

// Shared by the tests in this file so that no two probes here carry the same id. A test that wants
// to ask isAlive later reads nextProbe before it calls probe(), because the probe itself is moved
// into the stage.
int nextProbe = 1;

std::unique_ptr<ProbeEngine> probe (float scale = 2.0f, int latency = 0)
{
    return std::make_unique<ProbeEngine> (nextProbe++, scale, latency);
}

// Runs one accepted block, which moves the stage's block count on by one. A failed ASSERT in here
// leaves only this helper, and the calling test carries on.
void runBlock (NamStage& stage, int channels = 1)
{
    std::vector<float> a (16, 1.0f), b (16, 1.0f);
    float* both[] = { a.data(), b.data() };
    ASSERT_TRUE (stage.process (both, channels, 16, true));
}

TEST (Stage, NewStagePlaysNothingAndReadsZero)
{
    NamStage stage;
    std::vector<float> a (32, 0.25f), b (32, -0.5f);
    float* both[] = { a.data(), b.data() };
    EXPECT_TRUE (stage.process (both, 2, 32, true));
    // Null buffers are fine as long as the channel count is zero. The refusal further down
    // concerns null buffers with a count.
    EXPECT_TRUE (stage.process (nullptr, 0, 32, true));
    EXPECT_EQ (a, std::vector<float> (32, 0.25f));
    EXPECT_EQ (b, std::vector<float> (32, -0.5f));
    EXPECT_EQ (stage.latency(), 0);
    EXPECT_EQ (stage.settleSamples(), 0);
    EXPECT_EQ (stage.modelRate(), 0.0);
    EXPECT_EQ (stage.lastPublished(), nullptr);
    EXPECT_FALSE (stage.publish()); // nothing wanted
}

TEST (Stage, RefusedCallsLeaveAudioAndCounterAlone)
{
    NamStage stage;
    // The result tells whether an engine was published, not whether the format was taken, so false
    // is the expected answer here.
    ASSERT_FALSE (stage.setHostFormat (48000.0, 64, 1)); // nothing to publish yet
    auto engine = probe (3.0f);
    // The stage takes ownership below, so the address has to be noted before the move.
    const auto* raw = engine.get();
    ASSERT_TRUE (stage.install (std::move (engine)));
    ASSERT_EQ (stage.lastPublished(), raw);

    std::vector<float> a (16, 1.0f), b (16, 1.0f);
    float* both[] = { a.data(), b.data() };
    const auto before = stage.blockCount();
    EXPECT_FALSE (stage.process (both, 2, 16, true)); // more channels than prepared
    EXPECT_FALSE (stage.process (both, -1, 16, true));
    EXPECT_FALSE (stage.process (both, 1, -16, true));
    EXPECT_EQ (stage.blockCount(), before);
    EXPECT_EQ (a, std::vector<float> (16, 1.0f));

    // Null buffers with counts are refused before the gain flag is taken.
    ASSERT_TRUE (stage.process (both, 1, 16, true));
    EXPECT_EQ (a[0], 3.0f);
    EXPECT_FALSE (stage.process (nullptr, 1, 16, false));
    // The refused call passed false, yet the probe still sees true from the accepted call before
    // it.
    EXPECT_TRUE (static_cast<const ProbeEngine*> (stage.lastPublished())->stageGainFlag());
    ASSERT_TRUE (stage.process (both, 1, 16, false));
    // The buffer still holds the 3.0 from the last gained block. With the gain on it would now be
    // 9.0.
    EXPECT_EQ (a[0], 3.0f); // the flag is clear: no gain
    // Two calls were accepted since the count was noted. The refused one between them adds
    // nothing.
    EXPECT_EQ (stage.blockCount(), before + 2);
}

TEST (Stage, InstallPreparesForTheStagesFormat)
{
    NamStage stage;
    ASSERT_FALSE (stage.install (nullptr));

    // Built for 44.1 kHz and 256 samples, mono: the stage wants 48 kHz, 512 and stereo.
    auto engine = build (playertest::waveNetCapture(), 44100.0, 256, 1);
    ASSERT_NE (engine, nullptr);
    auto* raw = engine.get();
    // The figure for a 44.1 kHz host. Once the stage prepares the same engine for 48 kHz it must
    // read 0, so a stale latency would show.
    ASSERT_EQ (raw->latency(), 61);
    // No format was set on this stage, so its defaults decide what the engine is prepared for.
    ASSERT_TRUE (stage.install (std::move (engine)));
    EXPECT_EQ (raw->hostRate(), 48000.0);
    EXPECT_EQ (raw->hostBlock(), 512);
    // One model per channel: the mono engine had to gain a second one for stereo.
    EXPECT_EQ (raw->modelCount(), 2);
    EXPECT_EQ (stage.latency(), 0);
    EXPECT_EQ (stage.modelRate(), raw->modelRate());
    EXPECT_EQ (stage.settleSamples(), raw->settleSamples());
    EXPECT_EQ (stage.identity(), raw->identity());

    // Re-formatting prepares the live engine in place and republishes its latency.
    ASSERT_FALSE (stage.setHostFormat (44100.0, 0, 3)); // nothing waiting to publish
    // A block size of 0 is raised to 1.
    EXPECT_EQ (raw->hostBlock(), 1);
    EXPECT_EQ (raw->hostRate(), 44100.0);
    EXPECT_EQ (stage.latency(), 61);
    std::vector<float> a (8, 0.1f), b (8, 0.1f);
    float* both[] = { a.data(), b.data() };
    // The block of 8 samples is also longer than the prepared size of 1, and is still accepted.
    EXPECT_TRUE (stage.process (both, 2, 8, true)); // 3 channels stored as 2

    ASSERT_FALSE (stage.setFormat (48000.0, 512));
    EXPECT_EQ (stage.latency(), 0);
    EXPECT_EQ (raw->hostBlock(), 512);

    // An engine that cannot be prepared for the format is refused and destroyed.
    ModelHolder models;
    CaptureInfo info;
    const auto bytes = playertest::bytesOf (playertest::scaleCapture (1.0));
    ASSERT_EQ (loadCapture (bytes.data(), bytes.size(), 1, models, info), 1);
    // This engine holds one model and an empty CaptureBytes. Mono works, as the next line proves,
    // but the stage wants two channels and there is nothing to build the second model from.
    auto withoutBytes = std::make_unique<NamEngine> (std::move (models), 0.0, info, CaptureBytes {}, nullptr, 0);
    ASSERT_TRUE (withoutBytes->prepare (48000.0, 512, 1));
    EXPECT_FALSE (stage.install (std::move (withoutBytes)));
    // The refusal leaves the engine that was playing in place.
    EXPECT_EQ (stage.lastPublished(), raw);
}

TEST (Stage, LoadBuildsAtTheStagesFormatAndKeepsTheOldOnFailure)
{
    NamStage stage;
    ASSERT_FALSE (stage.setHostFormat (44100.0, 128, 1));
    const auto good = playertest::bytesOf (playertest::withLoudness (playertest::scaleCapture (0.5), -24.0));
    ASSERT_TRUE (stage.load (good.data(), good.size(), 0.0));
    // lastPublished hands out the base type. The cast gives access to the block size and model
    // count, and proves that load built a NamEngine.
    const auto* live = dynamic_cast<const NamEngine*> (stage.lastPublished());
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->hostBlock(), 128);
    EXPECT_EQ (live->modelCount(), 1);
    EXPECT_EQ (stage.latency(), 61);
    EXPECT_TRUE (stage.hasLoudness());
    EXPECT_EQ (stage.loudness(), -24.0);

    // Two ways to fail: a document with no model in it, and a complete capture whose rate of 1000
    // Hz cannot be played.
    const playertest::Bytes bad { '{', '}' };
    EXPECT_FALSE (stage.load (bad.data(), bad.size(), 0.0));
    const auto unplayable = playertest::bytesOf (playertest::withRate (playertest::scaleCapture (0.5), 1000.0));
    EXPECT_FALSE (stage.load (unplayable.data(), unplayable.size(), 0.0));
    // The same pointer and the same latency show that a failed load neither replaces nor
    // re-prepares the live engine.
    EXPECT_EQ (stage.lastPublished(), live);
    EXPECT_EQ (stage.latency(), 61);
}

TEST (Stage, ARetiredEngineLivesUntilTheCounterPassesItsStamp)
{
    NamStage stage;
    // The id the next probe will take, kept to ask after it once the stage owns it.
    const int first = nextProbe;
    ASSERT_TRUE (stage.install (probe()));
    for (int i = 0; i < 10; ++i)
        runBlock (stage);
    ASSERT_EQ (stage.blockCount(), 10u);

    ASSERT_TRUE (stage.install (probe())); // retires the first with stamp 10
    EXPECT_EQ (stage.retiredEngines(), 1);
    // The count stays at 10 while no audio runs, and a stamp of 10 is freed only by a higher
    // count. However often publish is called, the engine must survive.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE (stage.publish());
        EXPECT_TRUE (ProbeEngine::isAlive (first));
    }
    runBlock (stage);
    // False, because nothing was pending, yet the call still frees the engine: the count is now
    // 11, past the stamp of 10.
    EXPECT_FALSE (stage.publish());
    EXPECT_FALSE (ProbeEngine::isAlive (first));
    EXPECT_EQ (stage.retiredEngines(), 0);
}

// With the audio thread stopped, 64 retired engines fill the list: the next engine waits
// pending, and one audio block later a publish frees them all and plays it.
TEST (Stage, AFullRetireListKeepsTheNewEnginePending)
{
    NamStage stage;
    std::vector<int> ids;
    // The first install replaces nothing, so 65 installs retire 64 engines and leave the last one
    // live. No block runs, so every stamp is 0 and none can be freed.
    for (int i = 0; i < 65; ++i)
    {
        ids.push_back (nextProbe);
        ASSERT_TRUE (stage.install (probe()));
    }
    ASSERT_EQ (stage.retiredEngines(), 64);
    const auto* live = stage.lastPublished();

    const int waiting = nextProbe;
    // Install reports success although the engine only waits. Its latency of 17 tells it apart
    // from the live one, so the 0 read below proves it has not been published.
    ASSERT_TRUE (stage.install (probe (2.0f, 17)));
    EXPECT_TRUE (stage.hasPending());
    EXPECT_EQ (stage.lastPublished(), live);
    EXPECT_EQ (stage.retiredEngines(), 64);
    EXPECT_EQ (stage.latency(), 0);
    EXPECT_FALSE (stage.publish());
    // Clearing would have to retire the live engine too, and the list has no room. The pending
    // engine is dropped all the same.
    EXPECT_FALSE (stage.clear()); // an empty stage must wait for room as well
    EXPECT_FALSE (stage.hasPending());
    for (const int id : ids)
        EXPECT_TRUE (ProbeEngine::isAlive (id));
    EXPECT_FALSE (ProbeEngine::isAlive (waiting)); // the clear dropped it

    ASSERT_TRUE (stage.install (probe (2.0f, 17)));
    EXPECT_TRUE (stage.hasPending());
    // One block takes the count from 0 to 1, past every stamp in the list.
    runBlock (stage);
    EXPECT_TRUE (stage.publish());
    EXPECT_FALSE (stage.hasPending());
    EXPECT_EQ (stage.latency(), 17);
    // It was retired with stamp 1 at a count of 1, so it has to outlive this publish. It is the
    // last entry of ids, which the loop below leaves out.
    EXPECT_EQ (stage.retiredEngines(), 1); // the engine it replaced
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
        EXPECT_FALSE (ProbeEngine::isAlive (ids[i]));
    EXPECT_TRUE (ProbeEngine::isAlive (ids.back()));
}

TEST (Stage, ClearEmptiesTheStageAndItsFigures)
{
    NamStage stage;
    EXPECT_TRUE (stage.clear()); // nothing live: nothing retired
    EXPECT_EQ (stage.retiredEngines(), 0);

    ASSERT_TRUE (stage.install (probe (2.0f, 5)));
    EXPECT_EQ (stage.latency(), 5);
    // The 7 samples and the 48 kHz below are fixed answers of ProbeEngine; only the latency was
    // chosen here.
    EXPECT_EQ (stage.settleSamples(), 7);
    EXPECT_EQ (stage.modelRate(), 48000.0);
    EXPECT_TRUE (stage.clear());
    // The engine leaves the stage but is kept, since a block already running could still be using
    // it.
    EXPECT_EQ (stage.retiredEngines(), 1);
    EXPECT_EQ (stage.latency(), 0);
    EXPECT_EQ (stage.settleSamples(), 0);
    EXPECT_EQ (stage.modelRate(), 0.0);
    EXPECT_EQ (stage.identity(), 0u);
    EXPECT_EQ (stage.lastPublished(), nullptr);

    std::vector<float> a (16, 1.0f);
    float* one[] = { a.data() };
    EXPECT_TRUE (stage.process (one, 1, 16, true));
    EXPECT_EQ (a, std::vector<float> (16, 1.0f));
}

TEST (Stage, CountersFollowTheLiveEnginesSilence)
{
    NamStage stage;
    ASSERT_FALSE (stage.setHostFormat (48000.0, 128, 2));
    auto engine = build (playertest::linearCapture (16), 48000.0, 128, 2);
    ASSERT_NE (engine, nullptr);
    // Read before the move, which leaves the pointer null.
    const int tail = engine->tailLength();
    ASSERT_TRUE (stage.install (std::move (engine)));

    std::vector<float> a (128, 0.3f), b (128, 0.3f);
    float* both[] = { a.data(), b.data() };
    ASSERT_TRUE (stage.process (both, 2, 128, true));
    ASSERT_TRUE (stage.process (nullptr, 0, 100, true));
    EXPECT_EQ (stage.tailSamples(), 200); // both channels ran 100 silent samples
    stage.flush();
    // The 100 silent samples already run count towards the tail, so the flush covers only the
    // rest, once for each of the two channels.
    EXPECT_EQ (stage.flushSamples(), 2 * (tail - 100));
}

TEST (Stage, ProcessAllocatesNothing)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        NamStage stage;
        ASSERT_FALSE (stage.setHostFormat (rate, 256, 2));
        ASSERT_TRUE (stage.install (build (playertest::waveNetCapture(), rate, 256, 2)));
        std::vector<float> a (256, 0.1f), b (256, 0.1f);
        float* both[] = { a.data(), b.data() };
        // Opened after the engine and the buffers exist, so only the calls in the loop are
        // counted.
        qdtest::AllocationScope scope;
        for (int i = 0; i < 50; ++i)
        {
            // Stereo, mono and no buffers follow one another with the gain flag switching, so
            // changes of channel count must not allocate either.
            ASSERT_TRUE (stage.process (both, 2, 256, i % 2 == 0));
            ASSERT_TRUE (stage.process (both, 1, 256, true));
            ASSERT_TRUE (stage.process (nullptr, 0, 256, true));
            (void) stage.latency();
            (void) stage.tailSamples();
        }
        EXPECT_EQ (scope.count(), 0);
    }
}
} // namespace
} // namespace vantrellamp
