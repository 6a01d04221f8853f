// The pair renderer: which microphones a description sounds, how the two are lined up in time,
// levelled and blended, what the cache renders again and what it keeps, how a failed render
// leaves the cache, and every bass factory cabinet end to end.

#include "cabir/CabCatalog.h"
#include "cabir/FactoryDrawnCabs.h"
#include "cabir/PairRenderer.h"
#include "cabir/Render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace cabir::synth
{
namespace
{
constexpr double rate = 48000.0;
constexpr int preview = 8192;

State twoMics (const std::string& box = "1x15-plain")
{
    State state;
    state.box = box;
    state.mic_a = { true, "", -0.3, 0.0, 0.05, 0.0 };
    state.mic_b = { true, "u87", 0.4, 0.1, 0.25, 0.0 };
    state.blend = 0.5;
    return state;
}

const Table& tableFor (const State& state)
{
    return cabinetTable (cabFamilyOf (state.box));
}

PairParts renderOf (PairRenderer& renderer, const State& state, int n = preview)
{
    return renderer.render (tableFor (state), state.box, makePair (state), n, rate);
}

PairParts mixOf (PairRenderer& renderer, const State& state, int n = preview)
{
    return renderer.mixed (tableFor (state), state.box, makePair (state), n, rate);
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float v : samples)
        peak = std::max (peak, std::abs (v));
    return peak;
}

std::vector<double> widened (const std::vector<float>& samples)
{
    return { samples.begin(), samples.end() };
}

// Microphone a of the State rendered alone from the table and scaled to a 0.5 peak.
std::vector<float> aloneOf (const State& state, int n = preview)
{
    const auto response = render (cabFromState (tableFor (state), state.box, makeShot (state, state.mic_a), rate), n, 0);
    double peak = 1.0e-12;
    for (const double v : response)
        peak = std::max (peak, std::abs (v));
    std::vector<float> mix;
    for (const double v : response)
        mix.push_back (static_cast<float> (v * 0.5 / peak));
    return mix;
}

// The lag at which x best matches the reference delayed by it, within +-maxLag.
int lagOf (const std::vector<float>& x, const std::vector<float>& reference, int maxLag)
{
    int best = 0;
    double bestSum = -std::numeric_limits<double>::infinity();
    const int size = static_cast<int> (std::min (x.size(), reference.size()));
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max (0, -lag); i < size && i + lag < size; ++i)
            sum += (double) x[(std::size_t) (i + lag)] * (double) reference[(std::size_t) i];
        if (sum > bestSum)
            bestSum = sum, best = lag;
    }
    return best;
}

// The parts add up to the mix within float rounding (after the EQ, within the rounding the
// filters carry along), and the mix peaks at 0.5.
void expectWholeMix (const PairParts& parts, float rounding = std::numeric_limits<float>::epsilon())
{
    ASSERT_FALSE (parts.mix.empty());
    ASSERT_EQ (parts.partA.size(), parts.mix.size());
    ASSERT_EQ (parts.partB.size(), parts.mix.size());
    for (std::size_t i = 0; i < parts.mix.size(); ++i)
        ASSERT_NEAR (parts.mix[i], parts.partA[i] + parts.partB[i], rounding) << i;
    EXPECT_NEAR (peakOf (parts.mix), 0.5f, 1.0e-7f);
}

//------------------------------------------------------------------------------------------

struct MicCase
{
    const char* name;
    void (*edit) (State&);
    // The State whose microphone a the case sounds alone; none when both are mixed.
    void (*alone) (State&);
    bool inverted; // the case sounds that microphone with its polarity turned
};

void PrintTo (const MicCase& c, std::ostream* os)
{
    *os << c.name;
}

const MicCase micCases[] = {
    { "b_off", [] (State& s) { s.mic_b.on = false; }, [] (State&) {}, false },
    { "a_and_b_off", [] (State& s) { s.mic_a.on = false; s.mic_b.on = false; }, [] (State&) {}, false },
    { "only_b_with_its_placement_and_model", [] (State& s) { s.mic_a.on = false; }, [] (State& s) { s.mic_a = s.mic_b; }, false },
    { "blend_zero", [] (State& s) { s.blend = 0.0; }, [] (State&) {}, false },
    { "blend_one_inverted", [] (State& s) { s.blend = 1.0; s.invert = true; }, [] (State& s) { s.mic_a = s.mic_b; }, true },
    { "blended", [] (State& s) { s.blend = 0.35; }, nullptr, false },
    { "blended_inverted", [] (State& s) { s.blend = 0.7; s.invert = true; }, nullptr, false },
    { "blended_not_aligned_shifted", [] (State& s) { s.blend = 0.5; s.align = false; s.shift = 0.8; }, nullptr, false },
};

class MicrophoneCase : public ::testing::TestWithParam<MicCase>
{
};

TEST_P (MicrophoneCase, SoundsTheRightMicrophones)
{
    const auto& c = GetParam();
    State state = twoMics ("2x10-classic");
    c.edit (state);
    PairRenderer renderer;
    const auto parts = mixOf (renderer, state);

    if (c.alone == nullptr)
    {
        expectWholeMix (parts);
        // Each microphone levelled by its 500 Hz to 2 kHz content, then blended.
        const double a = bandNorm (widened (parts.partA), preview, rate), b = bandNorm (widened (parts.partB), preview, rate);
        EXPECT_NEAR (a / b, (1.0 - state.blend) / state.blend, 1.0e-5 * a / b);
        EXPECT_EQ (renderer.renderCounts().a, 1);
        EXPECT_EQ (renderer.renderCounts().b, 1);
        return;
    }

    State alone = twoMics ("2x10-classic");
    c.edit (alone);
    c.alone (alone);
    const auto expected = aloneOf (alone);
    EXPECT_EQ (peakOf (parts.mix), 0.5f);
    if (! c.inverted)
    {
        EXPECT_EQ (parts.mix, expected);
        EXPECT_TRUE (parts.partA.empty());
        EXPECT_TRUE (parts.partB.empty());
        EXPECT_EQ (renderer.renderCounts().b, 0);
        return;
    }

    // Microphone b alone through the blend: its own time origin is the one the render finds.
    ASSERT_EQ (parts.mix.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (parts.mix[i], -expected[i], 1.0e-7f) << i;
    for (const float v : parts.partA)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (parts.partB, parts.mix);
}

std::string micCaseName (const ::testing::TestParamInfo<MicCase>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P (Pair, MicrophoneCase, ::testing::ValuesIn (micCases), micCaseName);

// A box the table lacks renders silence; the scale stays finite through the mix and the EQ.
TEST (PairRenderer, SilenceKeepsAFiniteScale)
{
    for (const double blend : { 0.0, 0.5 })
    {
        State state = twoMics();
        state.box = "no-such-box";
        state.blend = blend;
        state.eq.on = true;
        state.eq.high_pass = 100.0;
        state.eq.bells[1].db = 6.0;
        PairRenderer renderer;
        const auto parts = renderer.render (cabinetTable (1), state.box, makePair (state), preview, rate);
        ASSERT_FALSE (parts.mix.empty()) << blend;
        for (const auto* samples : { &parts.mix, &parts.partA, &parts.partB })
            for (const float v : *samples)
                ASSERT_EQ (v, 0.0f) << blend;
    }
}

// An active EQ shapes the mix and the peak is 0.5 again.
TEST (PairRenderer, TheEqKeepsTheHalfPeakAndTheParts)
{
    State state = twoMics ("4x10-classic");
    state.eq.on = true;
    state.eq.high_pass = 120.0;
    state.eq.high_pass_slope = 24;
    state.eq.low_pass = 6000.0;
    state.eq.bells[1] = { 900.0, 9.0, 2.0 };
    PairRenderer renderer;
    const auto parts = renderOf (renderer, state);
    expectWholeMix (parts, 1.0e-6f);
    EXPECT_NE (parts.mix, mixOf (renderer, state).mix);
}

// The second microphone stands in the first one's cabinet, whatever its own shot says of it.
TEST (PairRenderer, TheSecondMicrophoneTakesTheFirstOnesCabinet)
{
    const State state = twoMics ("4x10-classic");
    const Pair pair = makePair (state);
    Pair other = pair;
    other.b.back = 2;
    other.b.horn = false;
    other.b.horn_db = -9.0;
    other.b.wall = true;
    other.b.speaker = "none";
    other.b.cone = "paper";
    other.b.room = "hall";
    PairRenderer renderer, otherRenderer;
    const auto& table = cabinetTable (1);
    const auto expected = renderer.mixed (table, state.box, pair, preview, rate);
    const auto got = otherRenderer.mixed (table, state.box, other, preview, rate);
    EXPECT_EQ (got.partB, expected.partB);
    EXPECT_EQ (got.mix, expected.mix);
    EXPECT_EQ (otherRenderer.entryB.key, renderer.entryB.key);
}

//------------------------------------------------------------------------------------------

// A negative shift delays the first microphone, a positive one the second, by 24 samples per
// half millisecond at 48 kHz; the other stays where it was.
TEST (PairRenderer, TheShiftDelaysOneMicrophone)
{
    State state = twoMics();
    PairRenderer renderer;
    const auto still = mixOf (renderer, state);
    for (const double ms : { -0.5, 0.5 })
    {
        SCOPED_TRACE (ms);
        state.shift = ms;
        const auto shifted = mixOf (renderer, state);
        EXPECT_EQ (lagOf (shifted.partA, still.partA, 64), ms < 0.0 ? 24 : 0);
        EXPECT_EQ (lagOf (shifted.partB, still.partB, 64), ms > 0.0 ? 24 : 0);
        expectWholeMix (shifted);
    }
    // The shift renders nothing again.
    EXPECT_EQ (renderer.renderCounts().a, 1);
    EXPECT_EQ (renderer.renderCounts().b, 1);
}

// Aligned, each microphone starts at its own first arrival (it sounds as it does alone); not
// aligned, both start at the nearer one's and the farther keeps its extra path, either way round.
TEST (PairRenderer, AlignmentLinesEachMicrophoneUpOnItsOwnArrival)
{
    for (const bool bFarther : { true, false })
    {
        SCOPED_TRACE (bFarther ? "b farther" : "a farther");
        State state = twoMics ("2x10-classic");
        (bFarther ? state.mic_b : state.mic_a).distance = 0.6;
        (bFarther ? state.mic_a : state.mic_b).distance = 0.05;
        const Table& table = tableFor (state);
        const auto pair = makePair (state);
        const double extra = std::abs (earliestArrival (cabFromState (table, state.box, pair.b, rate))
                                       - earliestArrival (cabFromState (table, state.box, pair.a, rate)))
                             * rate;
        ASSERT_GT (extra, 40.0);

        State onlyA = state, onlyB = state;
        onlyA.mic_b.on = false;
        onlyB.mic_a = onlyB.mic_b;
        onlyB.mic_b.on = false;
        const auto aloneA = aloneOf (onlyA), aloneB = aloneOf (onlyB);

        PairRenderer renderer;
        const auto aligned = mixOf (renderer, state);
        EXPECT_EQ (lagOf (aligned.partA, aloneA, 128), 0);
        EXPECT_EQ (lagOf (aligned.partB, aloneB, 128), 0);

        state.align = false;
        const auto unaligned = mixOf (renderer, state);
        EXPECT_NEAR (lagOf (bFarther ? unaligned.partB : unaligned.partA, bFarther ? aloneB : aloneA, 128), extra, 1.0);
        EXPECT_EQ (lagOf (bFarther ? unaligned.partA : unaligned.partB, bFarther ? aloneA : aloneB, 128), 0);
        // The nearer keeps its time origin and is not rendered again.
        EXPECT_EQ (renderer.renderCounts().a, bFarther ? 1 : 2);
        EXPECT_EQ (renderer.renderCounts().b, bFarther ? 2 : 1);
    }
}

//------------------------------------------------------------------------------------------

struct Counts
{
    std::int64_t a, b;
};

void expectCounts (const PairRenderer& renderer, Counts expected)
{
    EXPECT_EQ (renderer.renderCounts().a, expected.a);
    EXPECT_EQ (renderer.renderCounts().b, expected.b);
}

TEST (PairCache, MixAndEqChangesRenderNothing)
{
    PairRenderer renderer;
    State state = twoMics();
    renderOf (renderer, state);
    expectCounts (renderer, { 1, 1 });

    const std::vector<void (*) (State&)> edits = {
        [] (State& s) { s.blend = 0.8; },
        [] (State& s) { s.blend = 1.0; },
        [] (State& s) { s.shift = -1.2; },
        [] (State& s) { s.shift = 0.3; },
        [] (State& s) { s.invert = true; },
        [] (State& s) { s.eq.on = true; s.eq.high_pass = 90.0; s.eq.bells[2].db = -4.0; },
    };
    for (const auto edit : edits)
    {
        State edited = state;
        edit (edited);
        renderOf (renderer, edited);
    }
    expectCounts (renderer, { 1, 1 });
}

// Alone, microphone a starts where the render finds its arrival; blended, at the time origin
// it is given, so its key changes.
TEST (PairCache, ABlendFromZeroRendersMicrophoneAAgain)
{
    PairRenderer renderer;
    State state = twoMics();
    state.blend = 0.0;
    renderOf (renderer, state);
    expectCounts (renderer, { 1, 0 });
    state.blend = 0.5;
    renderOf (renderer, state);
    expectCounts (renderer, { 2, 1 });
}

TEST (PairCache, MovingMicrophoneB)
{
    // Aligned: only b renders again.
    {
        PairRenderer renderer;
        State state = twoMics();
        renderOf (renderer, state);
        state.mic_b.x = -0.6;
        state.mic_b.distance = 0.02;
        renderOf (renderer, state);
        expectCounts (renderer, { 1, 2 });
    }
    // Not aligned, b moved but still farther than a: the common origin stays, only b renders.
    // Moved closer than a: the origin moves with b and both render.
    {
        PairRenderer renderer;
        State state = twoMics();
        state.align = false;
        state.mic_a.distance = 0.1;
        renderOf (renderer, state);
        state.mic_b.distance = 0.4;
        renderOf (renderer, state);
        expectCounts (renderer, { 1, 2 });
        state.mic_b.distance = 0.03;
        renderOf (renderer, state);
        expectCounts (renderer, { 2, 3 });
    }
}

// The key holds the box, so a request of the other family replaces entry a anyway; the
// emptying shows in entry b, which a one-microphone request does not touch.
TEST (PairCache, TheOtherFamilysTableEmptiesBothEntries)
{
    PairRenderer renderer;
    const State bass = twoMics();
    renderOf (renderer, bass);
    ASSERT_FALSE (renderer.entryB.key.empty());
    EXPECT_EQ (renderer.lastTable, &cabinetTable (1));

    State guitar = twoMics ("1x12-open");
    guitar.mic_a.model = "sm57";
    guitar.mic_b.on = false;
    renderOf (renderer, guitar);
    EXPECT_EQ (renderer.lastTable, &cabinetTable (2));
    EXPECT_TRUE (renderer.entryB.key.empty());
    EXPECT_TRUE (renderer.entryB.response.empty());
    expectCounts (renderer, { 2, 1 });

    renderOf (renderer, bass);
    expectCounts (renderer, { 3, 2 });
}

// The key holds n: a preview and a final response of one shot take the entry in turn.
TEST (PairCache, PreviewAndFinalTakeTheEntryInTurn)
{
    PairRenderer renderer;
    State state = twoMics();
    state.mic_b.on = false;
    for (const int n : { 8192, 16384, 8192, 8192, 16384 })
        renderOf (renderer, state, n);
    expectCounts (renderer, { 4, 0 });
}

//------------------------------------------------------------------------------------------

// The cabinet render, failing for a microphone at the given distance; finished counts the
// renders that came through.
RenderFunction failingAt (double distance, std::atomic<int>& finished)
{
    return [distance, &finished] (const Cab& cab, int n) {
        if (cab.micDistance == distance)
            throw std::runtime_error ("render failed");
        auto response = render (cab, n, 0);
        ++finished;
        return response;
    };
}

constexpr double failing = 0.3;

// After a failed request, the renderer answers every request as a fresh one does: each entry
// still holds a response with its own key.
void expectAnswersAsFresh (PairRenderer& renderer, const State& state)
{
    PairRenderer fresh;
    const auto got = renderOf (renderer, state);
    const auto expected = renderOf (fresh, state);
    EXPECT_EQ (got.mix, expected.mix);
    EXPECT_EQ (got.partA, expected.partA);
    EXPECT_EQ (got.partB, expected.partB);
}

TEST (PairFailure, TheSecondMicrophonesTaskFails)
{
    std::atomic<int> finished { 0 };
    PairRenderer renderer (failingAt (failing, finished));
    const State before = twoMics();
    renderOf (renderer, before);
    const auto keyB = renderer.entryB.key;

    State state = before;
    state.mic_a.x = 0.2;
    state.mic_b.distance = failing;
    EXPECT_THROW (renderOf (renderer, state), std::runtime_error);
    EXPECT_EQ (finished.load(), 3);
    // Microphone a finished and was stored; b kept what it had.
    EXPECT_EQ (renderer.entryB.key, keyB);
    State next = state;
    next.mic_b.distance = 0.35;
    expectAnswersAsFresh (renderer, next);
    expectCounts (renderer, { 2, 3 });
}

TEST (PairFailure, TheFirstMicrophoneFailsWhileTheSecondRenders)
{
    std::atomic<int> finished { 0 };
    PairRenderer renderer (failingAt (failing, finished));
    const State before = twoMics();
    renderOf (renderer, before);
    const auto keyA = renderer.entryA.key, keyB = renderer.entryB.key;

    State state = before;
    state.mic_a.distance = failing;
    state.mic_b.x = -0.5;
    EXPECT_THROW (renderOf (renderer, state), std::runtime_error);
    // The second microphone's task had finished before the failure came out, and neither entry
    // took anything of the failed request.
    EXPECT_EQ (finished.load(), 3);
    EXPECT_EQ (renderer.entryA.key, keyA);
    EXPECT_EQ (renderer.entryB.key, keyB);
    expectAnswersAsFresh (renderer, before);
    expectCounts (renderer, { 2, 2 });
}

TEST (PairFailure, OneMicrophoneFails)
{
    std::atomic<int> finished { 0 };
    PairRenderer renderer (failingAt (failing, finished));
    State state = twoMics();
    state.mic_b.on = false;
    renderOf (renderer, state);
    const auto keyA = renderer.entryA.key;
    State failed = state;
    failed.mic_a.distance = failing;
    EXPECT_THROW (renderOf (renderer, failed), std::runtime_error);
    EXPECT_EQ (renderer.entryA.key, keyA);
    expectAnswersAsFresh (renderer, state);
    expectCounts (renderer, { 2, 0 });
}

// When both must render, the first renders on the calling thread and the second beside it in
// a task of its own; one alone renders on the calling thread.
TEST (PairRenderer, TheSecondMicrophoneRendersBesideTheFirst)
{
    std::mutex lock;
    std::map<double, std::thread::id> threadOf; // by microphone distance
    PairRenderer renderer ([&] (const Cab& cab, int n) {
        {
            const std::lock_guard<std::mutex> hold (lock);
            threadOf[cab.micDistance] = std::this_thread::get_id();
        }
        return render (cab, n, 0);
    });
    State state = twoMics();
    state.mic_a.distance = 0.07;
    state.mic_b.distance = 0.4;
    renderOf (renderer, state);
    EXPECT_EQ (threadOf.at (0.07), std::this_thread::get_id());
    EXPECT_NE (threadOf.at (0.4), std::this_thread::get_id());

    state.mic_b.distance = 0.45;
    renderOf (renderer, state);
    EXPECT_EQ (threadOf.at (0.45), std::this_thread::get_id());
}

//------------------------------------------------------------------------------------------

std::vector<float> samplesOfWav (const std::vector<std::uint8_t>& wav)
{
    std::vector<float> samples;
    for (std::size_t at = 44; at + 3 <= wav.size(); at += 3)
    {
        const auto code = static_cast<std::int32_t> (static_cast<std::uint32_t> (wav[at]) << 8 | static_cast<std::uint32_t> (wav[at + 1]) << 16
                                                     | static_cast<std::uint32_t> (wav[at + 2]) << 24)
                          >> 8;
        samples.push_back (static_cast<float> (code) / 8388608.0f);
    }
    return samples;
}

// One renderer, as a processor keeps it, alternating preview and final response.
TEST (PairRenderer, EveryBassFactoryCabinetRendersToAWavImage)
{
    const auto& cabs = factoryDrawnCabs (1);
    ASSERT_EQ (cabs.size(), 12u);
    PairRenderer renderer;
    for (const auto& cab : cabs)
        for (const int n : { 8192, 16384 })
        {
            SCOPED_TRACE (cab.name + " " + std::to_string (n));
            const auto parts = renderer.render (tableFor (cab.state), cab.state.box, makePair (cab.state), n, rate);
            ASSERT_EQ (parts.mix.size(), 4800u);
            for (const float v : parts.mix)
                ASSERT_TRUE (std::isfinite (v));
            EXPECT_NEAR (peakOf (parts.mix), 0.5f, 1.0e-7f);
            if (cab.state.mic_a.on && cab.state.mic_b.on && cab.state.blend > 0.0)
                expectWholeMix (parts);
            else
                EXPECT_TRUE (parts.partA.empty() && parts.partB.empty());

            const auto wav = writeWav24 (parts.mix);
            ASSERT_EQ (wav.size(), 44u + 3u * 4800u);
            const auto decoded = samplesOfWav (wav);
            ASSERT_EQ (decoded.size(), parts.mix.size());
            for (std::size_t i = 0; i < decoded.size(); ++i)
                ASSERT_NEAR (decoded[i], parts.mix[i], 1.0f / 16777216.0f + 1.0e-9f) << i;
        }
}
} // namespace
} // namespace cabir::synth
