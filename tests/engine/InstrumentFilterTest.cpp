/*
 * Checks a switchable high-pass and low-pass pair that works in place on audio blocks. Each call
 * to process receives the full settings; the first call after prepare adopts them at once, while
 * later changes fade a stage in or out over 15 ms and let an engaged stage's corner glide in
 * 32-sample control periods. Several tests therefore make a first call only to fix the starting
 * state and then change one setting. The state is observed through the output samples and through
 * the getters of the two FilterStage objects, whose sections 0 and 1 hold the memory of the first
 * and second channel.
 */
#include "engine/InstrumentFilter.h"

#include "tests/engine/DspTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace vantrellamp
{
namespace
{
using Settings = InstrumentFilterSettings;

// Filters x in place in consecutive blocks, the last one shorter if the length is not a multiple
// of blockSize. The filter keeps its state between calls, so a second run continues where the
// first ended.
void runMono (InstrumentFilter& f, std::vector<float>& x, const Settings& s, int blockSize = 256)
{
    for (int start = 0; start < (int) x.size(); start += blockSize)
    {
        float* ch[] = { x.data() + start };
        f.process (ch, 1, std::min (blockSize, (int) x.size() - start), s);
    }
}

std::vector<float> sine (int n, double hz, double fs, float amplitude)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / fs));
    return v;
}

// Compares the coefficients only; the memories s1 and s2 are left out because they depend on the
// signal.
bool sameSection (const FilterStage::Section& a, const FilterStage::Section& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}
} // namespace

TEST (InstrumentFilter, PrepareValues)
{
    InstrumentFilter f;
    // These are the values before prepare has run; the glide and engage step are replaced once a
    // sample rate is known.
    EXPECT_EQ (f.getSampleRate(), 48000.0);
    EXPECT_EQ (f.getGlide(), 0.9);
    EXPECT_EQ (f.getEngageStep(), 0.001f);
    EXPECT_FALSE (f.isInitialised());
    f.prepare (48000.0);
    EXPECT_NEAR (f.getGlide(), 0.903, 1e-3);
    // A fade of 15 ms at 48 kHz takes 0.015 * 48000 = 720 samples, so the gain moves by 1/720 per
    // sample.
    EXPECT_FLOAT_EQ (f.getEngageStep(), 1.0f / 720.0f);
    // After a rate of 0 or below, the filter must still report a usable 48000 Hz.
    f.prepare (0.0);
    EXPECT_EQ (f.getSampleRate(), 48000.0);
    f.prepare (-5.0);
    EXPECT_EQ (f.getSampleRate(), 48000.0);
}

TEST (InstrumentFilter, ResponsesMeasured)
{
    for (double fs : test::sampleRates)
    {
        SCOPED_TRACE (fs);
        // Each measurement uses a new filter, so its first call starts fully engaged and no fade
        // or glide distorts the impulse response.
        const auto measure = [fs] (const Settings& s) {
            InstrumentFilter f;
            f.prepare (fs);
            return test::impulseResponseBlock ([&] (float* x, int n) { float* ch[] = { x }; f.process (ch, 1, n, s); });
        };
        const auto hp = measure ({ true, 50.0, false, 4500.0 });
        EXPECT_NEAR (test::dftDbAt (hp, 50.0, fs), -3.0103, 1e-3);
        // One decade below the corner a second-order high-pass is down by 40 dB; at the corner
        // itself it is at half power, 10 log10(0.5) = -3.0103 dB.
        EXPECT_NEAR (test::dftDbAt (hp, 5.0, fs), -40.0, 0.01);
        EXPECT_NEAR (test::dftDbAt (hp, fs / 4.0, fs), 0.0, 1e-3);
        const auto lp = measure ({ false, 50.0, true, 4500.0 });
        EXPECT_NEAR (test::dftDbAt (lp, 4500.0, fs), -3.0103, 1e-3);
        EXPECT_NEAR (test::dftDbAt (lp, 10.0, fs), 0.0, 1e-3);
        EXPECT_LT (test::dftDbAt (lp, fs / 2.0, fs), -60.0); // the bilinear zero at Nyquist
        // Both: the guitar pre-filter's band between the corners is flat.
        const auto both = measure ({ true, 50.0, true, 4500.0 });
        EXPECT_NEAR (test::dftDbAt (both, 500.0, fs), 0.0, 0.05);
    }
}

TEST (InstrumentFilter, CornerClamps)
{
    const double fs = 48000.0;
    // 30000 Hz lies above the Nyquist frequency of 24000 Hz and must be held at 0.45 * 48000 =
    // 21600 Hz; 0.2 Hz must be raised to 1 Hz. Equal coefficients prove that the clamped corner
    // was used.
    FilterStage high, atLimit, low, atOne;
    high.init (false, true, 30000.0, fs);
    atLimit.init (false, true, 0.45 * fs, fs);
    EXPECT_TRUE (sameSection (high.section (0), atLimit.section (0)));
    EXPECT_TRUE (sameSection (high.section (1), atLimit.section (0)));
    low.init (true, true, 0.2, fs);
    atOne.init (true, true, 1.0, fs);
    EXPECT_TRUE (sameSection (low.section (0), atOne.section (0)));
}

TEST (InstrumentFilter, FirstCallStartsInSwitchedStateWithoutFade)
{
    InstrumentFilter f;
    f.prepare (48000.0);
    std::vector<float> x (64, 0.0f);
    float* ch[] = { x.data() };
    f.process (ch, 1, 64, { true, 50.0, false, 4500.0 });
    // Had the stage faded in, its gain would have reached only 64 / 720, about 0.09, after this
    // block.
    EXPECT_EQ (f.highPassStage().getEngage(), 1.0f);
    EXPECT_EQ (f.lowPassStage().getEngage(), 0.0f);
    EXPECT_EQ (f.highPassStage().getCutoffHz(), 50.0);
    EXPECT_EQ (f.lowPassStage().getCutoffHz(), 4500.0);
    EXPECT_TRUE (f.highPassStage().isHighPass());
    EXPECT_FALSE (f.lowPassStage().isHighPass());
}

TEST (InstrumentFilter, BothOffIsBitTransparent)
{
    InstrumentFilter f;
    f.prepare (48000.0);
    const auto x = test::noise (8192, 3);
    auto y = x;
    runMono (f, y, { false, 50.0, false, 4500.0 });
    EXPECT_TRUE (test::bitEqual (x, y));
}

TEST (InstrumentFilter, SwitchCrossfadesOver15MsWithoutClick)
{
    for (double fs : test::sampleRates)
    {
        for (bool switchOn : { true, false })
        {
            SCOPED_TRACE (fs);
            SCOPED_TRACE (switchOn);
            const int fadeSamples = (int) std::lround (0.015 * fs);
            const int n = (int) fs / 2;
            // A 200 Hz sine, low-passed at 50 Hz: dry and filtered differ by about 0.5.
            const auto x = sine (n, 200.0, fs, 0.5f);
            const Settings before { false, 50.0, ! switchOn, 50.0 };
            const Settings after { false, 50.0, switchOn, 50.0 };
            // n / 2 is a quarter of a second, or 50 whole periods of 200 Hz, so the sine crosses
            // zero there. A quarter period, fs / 800 samples, leads to the peak, and 13 more
            // samples move the switch off the block grid. At 48 kHz this gives 12000 + 13 + 60 =
            // 12073.
            const int switchAt = n / 2 + 13 + (int) std::lround (fs / 800.0); // near a peak, off every boundary

            // Reference signals: always dry and always filtered.
            auto filtered = x;
            {
                InstrumentFilter r;
                r.prepare (fs);
                runMono (r, filtered, { false, 50.0, true, 50.0 });
            }

            InstrumentFilter f;
            f.prepare (fs);
            auto y = x;
            int pos = 0;
            while (pos < n)
            {
                // Everything up to the switch goes in one call, so the new settings begin exactly
                // at switchAt; after that come blocks of 100 samples and a shorter last one.
                const int len = std::min (pos < switchAt ? switchAt - pos : 100, n - pos);
                float* ch[] = { y.data() + pos };
                f.process (ch, 1, len, pos < switchAt ? before : after);
                pos += len;
            }
            EXPECT_EQ (f.lowPassStage().getEngage(), switchOn ? 1.0f : 0.0f);

            // The largest sample-to-sample step across the switch is the signal's own plus
            // the fade's share of the dry-to-filtered difference: no click.
            float maxDiff = 0.0f;
            for (int i = switchAt; i < switchAt + fadeSamples; ++i)
                maxDiff = std::max (maxDiff, std::fabs (x[(std::size_t) i] - filtered[(std::size_t) i]));
            // The first quarter of the filtered signal is skipped, because the filter is still
            // settling from silence there.
            const float ownStep = std::max (test::largestStep (x), test::largestStep (filtered, (std::size_t) n / 4));
            const float step = test::largestStep (y, (std::size_t) switchAt - 8, (std::size_t) (switchAt + 4 * fadeSamples));
            // During a linear fade each sample moves the output by at most about maxDiff /
            // fadeSamples beyond the signal's own step; the factors 1.01 and 1.5 leave some
            // margin.
            EXPECT_LE (step, ownStep * 1.01f + maxDiff / (float) fadeSamples * 1.5f);
            // A hard switch would have jumped by the whole difference there.
            const float hardJump = switchOn ? std::fabs (filtered[(std::size_t) switchAt] - x[(std::size_t) switchAt - 1])
                                            : std::fabs (x[(std::size_t) switchAt] - filtered[(std::size_t) switchAt - 1]);
            // This guards the test itself: if the switch fell where dry and filtered signals
            // nearly agree, even a hard switch would pass the limit above.
            EXPECT_GT (hardJump, 10.0f * step);

            // The crossfade reaches its target after 15 ms and not before; halfway it is 0.5.
            InstrumentFilter g;
            // The fade is cut into three calls to look at its gain on the way. At 48 kHz they are
            // 360, 358 and 10 samples long, so the gain is read after 360, 718 and 728 samples of
            // a 720-sample fade.
            g.prepare (fs);
            auto z = x;
            float* ch0[] = { z.data() };
            g.process (ch0, 1, switchAt, before);
            float* ch1[] = { z.data() + switchAt };
            g.process (ch1, 1, fadeSamples / 2, after);
            EXPECT_NEAR (g.lowPassStage().getEngage(), switchOn ? (fadeSamples / 2) / (float) fadeSamples
                                                                : 1.0f - (fadeSamples / 2) / (float) fadeSamples,
                         1e-3f);
            float* ch2[] = { z.data() + switchAt + fadeSamples / 2 };
            g.process (ch2, 1, fadeSamples - fadeSamples / 2 - 2, after);
            // Two samples before the end the gain must not have arrived yet.
            EXPECT_NE (g.lowPassStage().getEngage(), switchOn ? 1.0f : 0.0f);
            float* ch3[] = { z.data() + switchAt + fadeSamples - 2 };
            g.process (ch3, 1, 10, after);
            EXPECT_EQ (g.lowPassStage().getEngage(), switchOn ? 1.0f : 0.0f);
            // After the fade the output is the dry signal (switched off, exactly) or the
            // filtered one (switched on; the filter memory started from silence at the switch).
            for (int i = switchAt + fadeSamples + 2; i < switchAt + fadeSamples + 6; ++i)
                if (switchOn)
                    EXPECT_NEAR (z[(std::size_t) i], filtered[(std::size_t) i], 1e-3f);
                else
                    EXPECT_EQ (z[(std::size_t) i], x[(std::size_t) i]);
        }
    }
}

TEST (InstrumentFilter, SwitchingLowPassOnTakes720SamplesAt48k)
{
    InstrumentFilter f;
    f.prepare (48000.0);
    std::vector<float> x (1, 0.1f);
    float* ch[] = { x.data() };
    // This call with the low-pass off is needed first: without it, the first call in the loop
    // would start fully engaged and the count would be wrong.
    f.process (ch, 1, 1, { false, 50.0, false, 1000.0 });
    int samples = 0;
    // The limit of 2000 ends the loop if the gain never reaches 1.
    while (f.lowPassStage().getEngage() < 1.0f && samples < 2000)
    {
        x[0] = 0.1f;
        f.process (ch, 1, 1, { false, 50.0, true, 1000.0 });
        ++samples;
    }
    EXPECT_NEAR (samples, 720, 1);
}

TEST (InstrumentFilter, CornerGlidesInControlSteps)
{
    const double fs = 48000.0;
    InstrumentFilter f;
    f.prepare (fs);
    std::vector<float> x (32, 0.0f);
    float* ch[] = { x.data() };
    f.process (ch, 1, 32, { true, 22.0, false, 4500.0 });
    EXPECT_EQ (f.highPassStage().getCutoffHz(), 22.0);

    // The glide is measured on a logarithmic scale, as the ratio between the current corner and
    // the target.
    const double distance = std::log (32.0 / 22.0);
    // Samples 0..15 of a period: the corner moves at the period start only.
    f.process (ch, 1, 16, { true, 32.0, false, 4500.0 });
    const double afterFirst = f.highPassStage().getCutoffHz();
    EXPECT_GT (afterFirst, 22.0);
    // These 16 samples complete the first control period, so the corner must not move again, and
    // the count of periods below starts at 1.
    f.process (ch, 1, 16, { true, 32.0, false, 4500.0 });
    EXPECT_EQ (f.highPassStage().getCutoffHz(), afterFirst);
    int periods = 1;
    double remaining = std::log (32.0 / f.highPassStage().getCutoffHz());
    while (remaining > 0.01 * distance && periods < 1000)
    {
        f.process (ch, 1, 32, { true, 32.0, false, 4500.0 });
        ++periods;
        remaining = std::log (32.0 / f.highPassStage().getCutoffHz());
    }
    // 99% of the log distance in about 30 ms (45 periods of 32 samples at 48 kHz).
    EXPECT_NEAR (periods * 32.0 / fs, 0.030, 0.002);
    // A glide that keeps a factor of about 0.903 of the distance per period would still be about
    // 4e-7 of the way off after some 145 periods. Exact equality therefore requires that the
    // corner finally lands on its target.
    for (int i = 0; i < 100; ++i)
        f.process (ch, 1, 32, { true, 32.0, false, 4500.0 });
    EXPECT_EQ (f.highPassStage().getCutoffHz(), 32.0);

    // The same change on a faded-out stage takes effect at once.
    InstrumentFilter off;
    off.prepare (fs);
    off.process (ch, 1, 32, { false, 22.0, false, 4500.0 });
    off.process (ch, 1, 5, { false, 32.0, false, 4500.0 });
    EXPECT_EQ (off.highPassStage().getCutoffHz(), 32.0);
    // The first 32 samples complete one control period, so the counter starts again at 0 and
    // stands at 5 after these five samples.
    EXPECT_EQ (off.highPassStage().getCounter(), 5);
}

TEST (InstrumentFilter, ThirdChannelIsNeverFiltered)
{
    InstrumentFilter f;
    f.prepare (48000.0);
    auto a = test::noise (512, 1), b = test::noise (512, 2), c = test::noise (512, 3);
    // The copies keep the input, because process overwrites the channels in place.
    const auto a0 = a, b0 = b, c0 = c;
    float* ch[] = { a.data(), b.data(), c.data() };
    f.process (ch, 3, 512, { true, 200.0, true, 2000.0 });
    EXPECT_FALSE (test::bitEqual (a, a0));
    EXPECT_FALSE (test::bitEqual (b, b0));
    EXPECT_TRUE (test::bitEqual (c, c0));
    // Both channels share the coefficients: equal inputs give equal outputs.
    InstrumentFilter g;
    g.prepare (48000.0);
    auto p = a0, q = a0;
    float* ch2[] = { p.data(), q.data() };
    g.process (ch2, 2, 512, { true, 200.0, true, 2000.0 });
    EXPECT_TRUE (test::bitEqual (p, q));
}

TEST (InstrumentFilter, NaNIsClearedAtEndOfPieceAndTinyStatesFlushed)
{
    InstrumentFilter f;
    f.prepare (48000.0);
    const Settings s { true, 80.0, true, 3000.0 };
    auto a = test::noise (256, 1), b = test::noise (256, 2);
    a[5] = std::numeric_limits<float>::quiet_NaN();
    float* ch[] = { a.data(), b.data() };
    // The first control period holds the NaN: at its end that channel's states are 0.
    f.process (ch, 2, 32, s);
    // Section 0 belongs to the channel with the NaN and must be cleared, while section 1, the
    // other channel, must keep its memory: one bad channel may not reset its neighbour.
    for (const FilterStage* st : { &f.highPassStage(), &f.lowPassStage() })
    {
        EXPECT_EQ (st->section (0).s1, 0.0);
        EXPECT_EQ (st->section (0).s2, 0.0);
        EXPECT_NE (st->section (1).s1, 0.0);
    }
    // The same buffers continue at sample 32, where the next control period begins with cleared
    // states.
    float* rest[] = { a.data() + 32, b.data() + 32 };
    f.process (rest, 2, 256 - 32, s);
    // The NaN poisons only the rest of its 32-sample piece (samples 5..31).
    for (int i = 32; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (a[(std::size_t) i])) << i;
    for (float v : b)
        ASSERT_TRUE (std::isfinite (v));
    // A further block shows that no NaN has stayed in the memory from the earlier calls.
    auto next = test::noise (256, 4);
    float* ch2[] = { next.data(), b.data() };
    f.process (ch2, 2, 256, s);
    for (float v : next)
        ASSERT_TRUE (std::isfinite (v));

    // Denormal-sized input leaves states below 1e-15: flushed to 0 at the block's end.
    f.prepare (48000.0);
    // 1e-30 is still a normal float, while denorm_min is the smallest positive one. In both
    // channels the memories must end at exactly 0, not just close to it.
    std::vector<float> tiny (256, 1e-30f);
    std::vector<float> tiny2 (256, std::numeric_limits<float>::denorm_min());
    float* ch3[] = { tiny.data(), tiny2.data() };
    f.process (ch3, 2, 256, s);
    for (const FilterStage* st : { &f.highPassStage(), &f.lowPassStage() })
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (st->section (c).s1, 0.0);
            EXPECT_EQ (st->section (c).s2, 0.0);
        }
}

TEST (InstrumentFilter, FadedOutStageForgetsMemory)
{
    InstrumentFilter f;
    f.prepare (48000.0);
    auto x = test::noise (2048, 5);
    runMono (f, x, { false, 50.0, true, 1000.0 });
    // Confirms that there is memory to forget; otherwise the zero checks further down would prove
    // nothing.
    EXPECT_NE (f.lowPassStage().section (0).s1, 0.0);
    auto y = test::noise (2048, 6);
    const auto y0 = y;
    runMono (f, y, { false, 50.0, false, 1000.0 });
    EXPECT_EQ (f.lowPassStage().getEngage(), 0.0f);
    EXPECT_EQ (f.lowPassStage().section (0).s1, 0.0);
    EXPECT_EQ (f.lowPassStage().section (0).s2, 0.0);
    // After the 720-sample fade the rest passes untouched.
    for (std::size_t i = 800; i < y.size(); ++i)
        ASSERT_EQ (y[i], y0[i]) << i;
}

TEST (InstrumentFilter, ProcessAllocatesNothing)
{
    InstrumentFilter f;
    f.prepare (48000.0);
    auto a = test::noise (4096, 1), b = test::noise (4096, 2);
    float* ch[] = { a.data(), b.data() };
    // The scope opens after the vectors exist, so their own allocations are not counted.
    qdtest::AllocationScope scope;
    f.process (ch, 2, 1024, { true, 50.0, false, 4500.0 });
    // Both switches and both corners change between these calls, so fades and corner changes run
    // inside the counted region as well.
    f.process (ch, 2, 1024, { false, 90.0, true, 3000.0 });
    f.process (ch, 2, 1024, { true, 20.0, true, 8000.0 });
    // Zero channels must be accepted too, and without allocating.
    f.process (ch, 0, 1024, { true, 20.0, true, 8000.0 });
    FilterStage st;
    st.init (true, true, 100.0, 48000.0);
    // The stage is also driven directly; its last two arguments are the engage step and the glide
    // that InstrumentFilter otherwise supplies.
    st.process (ch, 1, 1024, true, 200.0, 48000.0, 0.001f, 0.9);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
