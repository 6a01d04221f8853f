/*
 * Checks a reverb from its delay lengths up to its audible behaviour, mostly by demanding exact
 * equality between two renders or between output and input. The helpers prepare an instance and
 * run signals through it block by block; its state carries over between runs, so consecutive calls
 * act as one continuous stream. The feed flag decides whether input enters the network, while the
 * dry signal passes either way. Several tests rely on this to fill the reverb with noise, close
 * the feed and follow the tail until it rests.
 */
#include "engine/Reverb.h"

#include "tests/engine/SpaceTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

namespace vantrellamp
{
namespace
{
using test::Signal;

// The values are the indices setType takes and the loops up to numTypes run through, so their
// order must follow the reverb's own.
enum Type
{
    ambience = 0,
    room = 1,
    hall = 2,
    plate = 3,
    spring = 4,
    modulated = 5
};

// Type and mix are set before prepare, so they are in place when the first block runs. At this mix
// the dry signal is expected at full level, which lets tests compare the output directly with the
// input.
void setUp (Reverb& r, double rate, int channels, int type, int maxBlock = 512)
{
    r.setType (type);
    r.setMix (0.5f);
    EXPECT_TRUE (r.prepare (rate, maxBlock, channels));
}

// Returns the output and leaves in as it was, so the two can be compared afterwards. The reverb is
// neither reset nor prepared here.
Signal run (Reverb& r, const Signal& in, int block, bool feed)
{
    return test::render ([&] (float* const* ch, int nc, int n) { EXPECT_TRUE (r.process (ch, nc, n, feed)); }, in, block);
}

struct Structure
{
    double rate;
    std::array<int, 8> combsLeft, combsRight;
    std::array<int, 4> allPassesLeft, allPassesRight;
    int ramp, predelayLine, modulationLine;
};

// Comb and all-pass lengths are the 44100 Hz ones scaled by the rate and cut to whole samples:
// 1116 becomes 1214.7 at 48000 Hz, stored as 1214. At 44100 Hz each right line is 23 samples
// longer than its left partner. The last row agrees with 5 ms, 100 ms plus 8 samples and 20 ms
// plus 8 samples; at 48000 Hz that is 240, 4808 and 968.
constexpr Structure structures[] = {
    { 44100.0,
      { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 },
      { 1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640 },
      { 556, 441, 341, 225 },
      { 579, 464, 364, 248 },
      221, 4418, 890 },
    { 48000.0,
      { 1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760 },
      { 1239, 1318, 1414, 1500, 1572, 1647, 1719, 1785 },
      { 605, 480, 371, 244 },
      { 630, 505, 396, 269 },
      240, 4808, 968 },
    { 1000.0,
      { 25, 26, 28, 30, 32, 33, 35, 36 },
      { 25, 27, 29, 31, 32, 34, 35, 37 },
      { 12, 10, 7, 5 },
      { 13, 10, 8, 5 },
      5, 108, 28 },
};
} // namespace

TEST (Reverb, NetworkAndLineSizesFollowTheRate)
{
    for (const auto& s : structures)
    {
        SCOPED_TRACE (s.rate);
        Reverb r;
        ASSERT_TRUE (r.prepare (s.rate, 512, 2));
        const auto& engine = r.getEngine();
        for (int j = 0; j < ReverbEngine::numCombs; ++j)
        {
            EXPECT_EQ (engine.combLength (0, j), s.combsLeft[(std::size_t) j]) << "comb " << j;
            EXPECT_EQ (engine.combLength (1, j), s.combsRight[(std::size_t) j]) << "comb " << j;
        }
        for (int j = 0; j < ReverbEngine::numAllPasses; ++j)
        {
            EXPECT_EQ (engine.allPassLength (0, j), s.allPassesLeft[(std::size_t) j]) << "all-pass " << j;
            EXPECT_EQ (engine.allPassLength (1, j), s.allPassesRight[(std::size_t) j]) << "all-pass " << j;
        }
        EXPECT_EQ (r.getRampLength(), s.ramp);
        EXPECT_EQ (r.predelayLineLength(), s.predelayLine);
        EXPECT_EQ (r.modulationLineLength(), s.modulationLine);
    }
}

TEST (Reverb, TailFiguresOfTypeDecayAndPredelay)
{
    struct Case
    {
        const char* name;
        int type;
        float decay, predelayMs, roomSize, tailSeconds;
    };
    // Predelay adds its own time to the tail: 60 ms turn 1.1756 s into 1.2356 s. A decay of 7 must
    // give the same figures as 2.
    constexpr Case cases[] = {
        { "room", room, 1.0f, 0.0f, 0.35f, 1.1756f },
        { "hall, longest", hall, 2.0f, 0.0f, 0.98f, 9.9428f },
        { "ambience, shortest", ambience, 0.5f, 0.0f, 0.05f, 0.7998f },
        { "room with predelay", room, 1.0f, 60.0f, 0.35f, 1.2356f },
        { "decay clamped to 2", hall, 7.0f, 0.0f, 0.98f, 9.9428f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The tail is stated in seconds, so both rates must agree although the line lengths in
        // samples differ.
        for (const double rate : { 44100.0, 48000.0 })
        {
            Reverb r;
            r.setType (c.type);
            r.setDecay (c.decay);
            r.setPredelayMs (c.predelayMs);
            ASSERT_TRUE (r.prepare (rate, 256, 2));
            EXPECT_NEAR (r.roomSize(), c.roomSize, 1.0e-6f);
            EXPECT_NEAR (r.tailSeconds(), c.tailSeconds, 1.0e-4f);
        }
    }

    // Values that are not finite change nothing.
    Reverb r;
    // Nothing is prepared here: the tail figure follows from the settings alone. Type 9 is out of
    // range and must leave the hall in place.
    r.setType (hall);
    const float before = r.tailSeconds();
    r.setDecay (std::numeric_limits<float>::quiet_NaN());
    r.setPredelayMs (std::numeric_limits<float>::infinity());
    r.setType (9);
    EXPECT_EQ (r.tailSeconds(), before);
    EXPECT_EQ (r.getType(), hall);
}

TEST (Reverb, RefusedPreparationLeavesTheAudioAlone)
{
    struct Case
    {
        const char* name;
        double rate;
        int maxBlock, channels;
    };
    // The rates sit just outside the accepted range; 1000 Hz itself is accepted, as the table of
    // line lengths shows.
    constexpr Case cases[] = {
        { "rate below 1000", 999.0, 256, 2 },
        { "rate above 768000", 768001.0, 256, 2 },
        { "three channels", 48000.0, 256, 3 },
        { "no block", 48000.0, 0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Reverb r;
        EXPECT_FALSE (r.prepare (c.rate, c.maxBlock, c.channels));
        auto io = test::whiteNoise (2, 64, 3);
        const auto in = io;
        float* ch[] = { io[0].data(), io[1].data() };
        // After a failed prepare the reverb refuses to process and leaves the buffers untouched,
        // so a caller that ignores the first result still hears the dry signal.
        EXPECT_FALSE (r.process (ch, 2, 64, true));
        EXPECT_EQ (io, in);
    }

    Reverb r;
    ASSERT_TRUE (r.prepare (48000.0, 256, 1));
    auto io = test::whiteNoise (2, 64, 4);
    float* ch[] = { io[0].data(), io[1].data() };
    EXPECT_FALSE (r.process (ch, 2, 64, true)) << "more channels than prepared";
    EXPECT_FALSE (r.process (nullptr, 1, 64, true));
    // A block of 0 frames is a valid call, unlike a null channel array or too many channels.
    EXPECT_TRUE (r.process (ch, 1, 0, true));
}

TEST (Reverb, HostBlockSizeDoesNotChangeTheOutput)
{
    // Blocks longer than the prepared maximum (and longer than 8192) run in sub-blocks.
    const auto in = test::whiteNoise (2, 20000, 11);
    for (const int type : { room, modulated })
    {
        SCOPED_TRACE (type);
        Reverb whole;
        setUp (whole, 48000.0, 2, type, 10000);
        // The requested 10000 is capped at 8192, so a host block of 10000 has to be split inside
        // process.
        EXPECT_EQ (whole.getMaxBlock(), 8192);
        whole.setPredelayMs (20.0f);
        const auto reference = run (whole, in, 10000, true);
        // A block of 1 puts a boundary after every sample, and 37 does not divide 20000, so the
        // last block is short. Exact equality requires delay positions, ramps and modulation to
        // advance by frames, not by calls.
        for (const int block : { 1, 37, 512 })
        {
            SCOPED_TRACE (block);
            Reverb split;
            setUp (split, 48000.0, 2, type, 10000);
            // Set after prepare, just as for the reference, so both instances go through the same
            // sequence of changes.
            split.setPredelayMs (20.0f);
            EXPECT_EQ (run (split, in, block, true), reference);
        }
    }
}

TEST (Reverb, FeedOffLetsTheTailRingOutToExactZeroWithoutTouchingTheDry)
{
    constexpr double rate = 48000.0;
    for (int type = 0; type < Reverb::numTypes; ++type)
    {
        SCOPED_TRACE (type);
        Reverb r;
        setUp (r, rate, 2, type);
        // The shortest decay used in these tests, to keep the wait for silence below short.
        r.setDecay (0.5f);

        // Feed off from the start: nothing enters, the dry signal passes bit for bit.
        const auto music = test::sine (2, 4800, 220.0, rate);
        EXPECT_EQ (run (r, music, 256, false), music);

        run (r, test::whiteNoise (2, 9600, 5), 256, true);

        // The tail keeps sounding after the feed closes ...
        const auto after = run (r, music, 256, false);
        EXPECT_GT (test::peakAbs (test::added (after[0], music[0]), 2400), 1.0e-4f);

        // ... and dies to exact zero, leaving the input itself untouched.
        bool silent = false;
        // Waits up to 60 s in steps of one second. Silence means that a whole second of output
        // equals its input bit for bit, not merely that the tail is very quiet.
        for (int second = 0; second < 60 && ! silent; ++second)
        {
            // A second holds 110 whole cycles, so the sine continues without a jump from one pass
            // to the next.
            const auto in = test::sine (2, 48000, 110.0, rate);
            const auto out = run (r, in, 512, false);
            silent = out == in;
        }
        EXPECT_TRUE (silent);
    }
}

TEST (Reverb, ARungOutTailRestsAndFedAgainPlaysAsAFreshReverb)
{
    // Once the unfed tail has rung out the block clears itself and holds still; the next
    // feed then starts exactly as a reverb prepared afresh would (the state of a reset).
    constexpr double rate = 48000.0;
    for (const int type : { (int) room, (int) hall, (int) modulated })
    {
        SCOPED_TRACE (type);
        Reverb r;
        setUp (r, rate, 2, type);
        r.setPredelayMs (40.0f);
        run (r, test::whiteNoise (2, 9600, 5), 256, true);
        EXPECT_FALSE (r.isSilent());

        int seconds = 0;
        // The limit of 120 s keeps a tail that never rests from hanging the test; the ASSERT after
        // the loop then reports it.
        while (! r.isSilent() && seconds < 120)
        {
            run (r, test::sine (2, 48000, 110.0, rate), 512, false);
            ++seconds;
        }
        ASSERT_TRUE (r.isSilent());
        EXPECT_GT (seconds, 1) << "a tail that still sounds is never cut";

        // At rest nothing is added and nothing moves, whatever passes.
        const auto loud = test::whiteNoise (2, 4800, 9, 0.9f);
        // Loud input with the feed closed must neither wake the reverb nor change a single sample.
        EXPECT_EQ (run (r, loud, 256, false), loud);
        EXPECT_TRUE (r.isSilent());

        // Gets the same calls as r did before its noise, so the one difference left is r's
        // history. For the modulated type an exact match also requires the modulation to restart
        // from the same point.
        Reverb fresh;
        setUp (fresh, rate, 2, type);
        fresh.setPredelayMs (40.0f);
        const auto music = test::whiteNoise (2, 24000, 21);
        EXPECT_EQ (run (r, music, 256, true), run (fresh, music, 256, true));
    }
}

TEST (Reverb, AnUnfedTailLouderThanSilenceKeepsRinging)
{
    // Hall at its longest decay: tens of seconds above the silence level, all of them played.
    constexpr double rate = 48000.0;
    Reverb r;
    setUp (r, rate, 2, hall);
    r.setDecay (2.0f);
    run (r, test::whiteNoise (2, 9600, 5), 256, true);
    // Eight seconds lie inside the tail of about 9.9 s that tailSeconds gives for a hall at this
    // decay, so the reverb must not have cut itself off yet.
    for (int second = 0; second < 8; ++second)
        run (r, test::silence (2, 48000), 512, false);
    EXPECT_FALSE (r.isSilent());
    const auto quiet = test::silence (2, 4800);
    EXPECT_GT (test::peakAbs (run (r, quiet, 256, false)[0]), 0.0f);
}

TEST (Reverb, DroppingAChannelSilencesItsTailAtOnce)
{
    // Hall is full width, so the right output hears only the right network.
    Reverb r;
    setUp (r, 48000.0, 2, hall);
    run (r, test::whiteNoise (2, 9600, 6), 256, true);

    // One short block with a single channel is enough: the right network must be cleared by that
    // call, not left holding its tail until the second channel returns.
    auto mono = test::silence (1, 64);
    run (r, mono, 64, false);

    const auto in = test::silence (2, 4800);
    const auto out = run (r, in, 256, false);
    EXPECT_EQ (out[1], in[1]);
    EXPECT_GT (test::peakAbs (out[0]), 1.0e-4f) << "the kept channel still rings";
}

TEST (Reverb, ResetSilencesEverything)
{
    Reverb r;
    // The modulated type with a predelay brings the extra delay lines into use as well, so a line
    // that reset forgot would be heard in the run below.
    setUp (r, 48000.0, 2, modulated);
    r.setPredelayMs (50.0f);
    run (r, test::whiteNoise (2, 9600, 7), 256, true);
    r.reset();
    // The feed is open again and the input is silence, so any sample other than zero in the output
    // could only come from state that survived the reset.
    const auto in = test::silence (2, 9600);
    EXPECT_EQ (run (r, in, 256, true), in);
}

TEST (Reverb, NonFiniteInputAddsNothingAndKeepsItsOwnSample)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        auto in = test::whiteNoise (2, 4096, 8);
        // The reference gets a zero where the other input has the bad sample. Matching outputs
        // then prove that the network took the bad sample as silence, both at once and throughout
        // the later tail.
        auto zeroed = in;
        in[0][1000] = bad;
        zeroed[0][1000] = 0.0f;

        Reverb a;
        setUp (a, 48000.0, 2, plate);
        Reverb b;
        setUp (b, 48000.0, 2, plate);
        const auto out = run (a, in, 256, true);
        const auto reference = run (b, zeroed, 256, true);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
            {
                // This one sample differs on purpose: the dry path keeps the bad value, which is
                // checked by kind below because NaN never compares equal.
                if (c == 0 && i == 1000)
                    continue;
                ASSERT_EQ (out[(std::size_t) c][(std::size_t) i], reference[(std::size_t) c][(std::size_t) i]) << c << " " << i;
            }
        EXPECT_EQ (std::isnan (out[0][1000]), std::isnan (bad));
        EXPECT_EQ (std::isinf (out[0][1000]), std::isinf (bad));
    }
}

TEST (Reverb, ProcessAllocatesNothing)
{
    for (const int channels : { 1, 2 })
    {
        Reverb r;
        setUp (r, 48000.0, channels, room, 512);
        auto io = test::whiteNoise (2, 512, 9);
        float* ch[] = { io[0].data(), io[1].data() };

        // Starts after prepare and the test buffers, so only the setters, process and reset are
        // counted.
        const qdtest::AllocationScope scope;
        for (int type = 0; type < Reverb::numTypes; ++type)
        {
            r.setType (type);
            r.setDecay (0.5f + 0.25f * (float) type);
            r.setPredelayMs (10.0f * (float) type);
            r.setHighPassHz (100.0f + 50.0f * (float) type);
            // The feed is closed for k = 0, 3 and 6 and open for the rest, so both directions of
            // the switch happen inside the scope.
            for (int k = 0; k < 8; ++k)
                r.process (ch, channels, 512, k % 3 != 0);
            // Also covers a call without channels and, when two were prepared, the drop to one
            // channel, which clears the other network.
            r.process (nullptr, 0, 300, true);
            r.process (ch, 1, 100, true);
            r.reset();
        }
        EXPECT_EQ (scope.count(), 0);
    }
}
} // namespace vantrellamp
