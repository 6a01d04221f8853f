// The rig player's loads and preparation: how a request becomes a job, a built engine and a
// live stage, what fails a slot, what a stale job does, and the settle length.

#include "player/RigPlayer.h"
#include "tests/player/RigDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vantrellamp
{
namespace
{
using playertest::bytesOf;
using playertest::CaptureShelf;
using playertest::scaleCapture;

// Packs a load request into one word: the slot is the low bit, the model key sits above it. Slot 1
// with key 2 gives 1 + 2 * 2 = 5. Keys count from 1, which leaves the word 0 free to mean that
// nothing is asked for.
std::uint64_t requestWord (int slot, std::uint64_t model) { return (std::uint64_t) slot + 2 * model; }

CaptureShelf twoCaptures()
{
    CaptureShelf shelf;
    shelf.files["a.nam"] = bytesOf (playertest::withRate (scaleCapture (0.5), 48000.0));
    shelf.files["b.nam"] = bytesOf (playertest::withRate (scaleCapture (1.0), 48000.0));
    return shelf;
}

// Mono at 48 kHz in blocks of 64. No audio thread runs in these tests, so each test writes the
// request word itself, in the audio thread's place.
std::unique_ptr<RigPlayer> playing (const CaptureShelf& shelf, const ChainItem& item = rigtest::switchRig ({ "a", "b" }))
{
    auto rig = std::make_unique<RigPlayer>();
    rig->prepare (48000.0, 64, 1);
    rig->reset();
    rig->install (item, shelf.loader());
    return rig;
}

TEST (RigLoad, ALandedEngineGoesLiveAndTellsTheAudioThread)
{
    const auto shelf = twoCaptures();
    auto rig = playing (shelf);
    rig->request = requestWord (1, 2);
    auto job = rig->nextLoad();
    ASSERT_TRUE (job.has_value());
    EXPECT_TRUE (rig->loadBusy);
    EXPECT_EQ (job->slot, 1u);
    EXPECT_EQ (job->model, 2u);
    EXPECT_EQ (job->name, "b.nam");
    // The generation taken along with the job is what later tells a job of this rig from one made
    // before a reset.
    EXPECT_EQ (job->generation, rig->generation);
    EXPECT_EQ (rig->request.load(), requestWord (1, 2)); // until the job lands
    EXPECT_FALSE (rig->nextLoad().has_value());          // one job at a time

    // Building is a static step on the job alone; the player's slots, flags and request word
    // change when the result is handed to land.
    rig->land (RigPlayer::buildLoaded (std::move (*job)));
    EXPECT_FALSE (rig->loadBusy);
    EXPECT_EQ (rig->request.load(), 0u);
    EXPECT_EQ (rig->live[1].load(), &rig->stages[1]);
    EXPECT_EQ (rig->stages[1].modelRate(), 48000.0);
    EXPECT_EQ (rig->modelRates[1], 48000.0);
    EXPECT_TRUE (rig->switched.load());
    EXPECT_EQ (rig->switchedSlot, 1);
    EXPECT_EQ (rig->switchedModel, 2u);
    EXPECT_EQ (rig->switchedSettle, rig->settleSamples (rig->stages[1]));
    // failedSlot holds the slot number plus one, so that 0 can mean no failure.
    EXPECT_EQ (rig->failedSlot.load(), 0);
    // models is indexed by key minus one: key 2 is models[1]. The fetched bytes stay there for
    // later loads of the same model.
    EXPECT_NE (rig->models[1].bytes, nullptr);
}

TEST (RigLoad, AJobOfTheRigBeforeIsDroppedAndTheNewRequestServedAfterIt)
{
    const auto shelf = twoCaptures();
    auto rig = playing (shelf);
    rig->request = requestWord (0, 1);
    auto stale = rig->nextLoad();
    ASSERT_TRUE (stale.has_value());

    // Another device is selected while the job is out: the audio thread may ask at once.
    rig->reset();
    rig->install (rigtest::switchRig ({ "a", "b" }), shelf.loader());
    EXPECT_EQ (rig->request.load(), 0u);
    rig->request = requestWord (1, 2);
    // loadBusy still belongs to the stale job. Neither reset nor install clears it, so the new
    // request has to wait until that job has landed.
    EXPECT_FALSE (rig->nextLoad().has_value());

    // Landing a stale job must still release loadBusy, or no later load could start. It must leave
    // the request word alone, because that word now belongs to the new rig.
    rig->land (RigPlayer::buildLoaded (std::move (*stale)));
    EXPECT_FALSE (rig->loadBusy);
    EXPECT_FALSE (rig->switched.load());
    EXPECT_EQ (rig->models[0].bytes, nullptr); // not kept for the new rig
    // A stage without an engine reports a model rate of 0, so this shows that nothing was put into
    // the slot.
    EXPECT_EQ (rig->stages[0].modelRate(), 0.0);
    EXPECT_EQ (rig->request.load(), requestWord (1, 2));

    const auto next = rig->nextLoad();
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ (next->slot, 1u);
    EXPECT_EQ (next->model, 2u);
}

TEST (RigLoad, BytesAreFetchedOncePerModel)
{
    const auto shelf = twoCaptures();
    auto rig = playing (shelf);
    rig->request = requestWord (0, 1);
    ASSERT_TRUE (playertest::pump (*rig));
    // The same model key as before, now for the other slot: the word goes from 0 + 2 = 2 to 1 + 2
    // = 3.
    rig->request = requestWord (1, 1);
    const auto second = rig->nextLoad();
    ASSERT_TRUE (second.has_value());
    // The job carries the very bytes the model already holds, which is why the shelf counts a
    // single fetch below.
    EXPECT_EQ (second->bytes, rig->models[0].bytes);
    rig->land (RigPlayer::buildLoaded (*second));

    EXPECT_EQ (shelf.fetchesOf ("a.nam"), 1);
    EXPECT_EQ (rig->live[1].load()->modelRate(), 48000.0);
    EXPECT_EQ (rig->failedSlot.load(), 0);
}

//==============================================================================================
struct FailureCase
{
    const char* name;
    std::uint64_t request;
    const char* bytes; // a.nam's; null: the shelf has none
    // What pump should return. A key outside the model table is refused before a job exists;
    // unusable bytes or an unplayable rate fail the slot although a job was made.
    bool jobMade;
    // Slot plus one, as in failedSlot: a request for slot 1 expects 2 here.
    int failedSlot;
};

// The rig has two files and so the keys 1 and 2. Key 0 names no model and key 3 is the first one
// past the table.
const FailureCase failureCases[] = {
    { "model_zero", requestWord (1, 0), "capture", false, 2 },
    { "beyond_the_model_table", requestWord (0, 3), "capture", false, 1 },
    { "bytes_that_do_not_build", requestWord (1, 1), "not a capture", true, 2 },
    { "loader_without_bytes", requestWord (0, 1), nullptr, true, 1 },
    { "capture_at_a_rate_it_cannot_play", requestWord (0, 1), "1000 Hz", true, 1 },
};

class LoadFailure : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P (LoadFailure, FailsTheSlotAndClearsTheRequest)
{
    const auto& c = GetParam();
    CaptureShelf shelf;
    if (c.bytes != nullptr)
    {
        // "capture" and "1000 Hz" are markers for generated captures; other text becomes the
        // file's raw bytes. b.nam is never on the shelf, and no case asks for it.
        const std::string text = c.bytes;
        shelf.files["a.nam"] = text == "capture" ? bytesOf (scaleCapture (1.0))
                               : text == "1000 Hz" ? bytesOf (playertest::withRate (scaleCapture (1.0), 1000.0))
                                                 : playertest::Bytes (text.begin(), text.end());
    }
    auto rig = playing (shelf);
    rig->request = c.request;

    EXPECT_EQ (playertest::pump (*rig), c.jobMade);
    EXPECT_EQ (rig->failedSlot.load(), c.failedSlot);
    // The word is cleared even when no job was made. Left standing, the same bad request would be
    // picked up again by the next nextLoad.
    EXPECT_EQ (rig->request.load(), 0u);
    EXPECT_FALSE (rig->switched.load());
    EXPECT_FALSE (rig->loadBusy);
    for (const auto& stage : rig->stages)
        EXPECT_EQ (stage.modelRate(), 0.0); // the slots keep playing what they played
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (RigLoad, LoadFailure, ::testing::ValuesIn (failureCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================================
// A stage figure double: receptive field, model rate and latency as given.
class FiguresEngine final : public StageEngine
{
public:
    FiguresEngine (int field, double rate, int latencySamples) : settle (field), modelRateHz (rate), delay (latencySamples) {}
    std::int32_t latency() const noexcept override { return delay; }
    std::int32_t settleSamples() const noexcept override { return settle; }
    double modelRate() const noexcept override { return modelRateHz; }
    bool process (float* const*, int, int) noexcept override { return true; }

private:
    int settle;
    double modelRateHz;
    int delay;
};

TEST (RigLoad, SettleLength)
{
    // The length is the receptive field converted to host samples and rounded up, plus latency,
    // plus one block. 8192 samples at 48 kHz are 16384 at 96 kHz, so the first case gives 16384 +
    // 100 + 512 = 16996.
    struct Case
    {
        int field;
        double modelRate, hostRate;
        int latency, block;
        std::int64_t settle;
    } cases[] = {
        { 8192, 48000.0, 96000.0, 100, 512, 16384 + 100 + 512 },
        { 8192, 0.0, 96000.0, 100, 512, 16384 + 100 + 512 }, // an unset model rate counts as 48 kHz
        { 1000, 48000.0, 44100.0, 61, 64, 919 + 61 + 64 },   // ceil (918.75)
        { 0, 48000.0, 96000.0, 100, 512, 0 },                // no receptive field: nothing to wait for
    };
    for (const auto& c : cases)
    {
        RigPlayer rig;
        rig.prepare (c.hostRate, c.block, 2);
        NamStage stage;
        // The stage gets the same rate, block size and channel count as the rig, since the result
        // combines the stage's figures with the rig's host format.
        stage.setHostFormat (c.hostRate, c.block, 2);
        ASSERT_TRUE (stage.install (std::make_unique<FiguresEngine> (c.field, c.modelRate, c.latency)));
        EXPECT_EQ (rig.settleSamples (stage), c.settle) << c.field << " " << c.hostRate;
    }
}

TEST (RigLoad, OnlyOneOrTwoChannelsPrepare)
{
    for (const int channels : { 0, 3 })
    {
        RigPlayer rig;
        rig.prepare (48000.0, 64, channels);
        EXPECT_FALSE (rig.prepared) << channels;
        // The block has a valid channel count of its own, so a refusal can only come from the rig
        // not being prepared.
        playertest::HostBlock block (1, 64);
        EXPECT_FALSE (block.process (rig));
    }
    RigPlayer rig;
    rig.prepare (48000.0, 64, 2);
    EXPECT_TRUE (rig.prepared);
}
} // namespace
} // namespace vantrellamp
