/*
 * Checks an equalizer built as a chain of biquad sections, in three ways: impulse responses
 * measured in decibels, stored coefficients compared with the design functions, and filter states
 * read after chosen blocks. Settings go in through update, which redesigns the sections and, with
 * true as its second argument, also clears the states. The high-pass starts at section 0 and the
 * low-pass at section 4, while shelves and bands are reached through named indices. Measurements
 * start from a freshly prepared equalizer, since states left by earlier audio would leak into the
 * response.
 */
#include "engine/PreampEq.h"

#include "engine/FilterDesigns.h"
#include "tests/engine/DspTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vantrellamp
{
namespace
{
// Feeds one channel only and advances the states of the equalizer passed in, so a second call on
// the same object would not start from rest. The default 32768 samples last about 0.68 s at 48
// kHz, which gives low corners time to die away.
std::vector<float> eqResponse (PreampEq& eq, int length = 1 << 15)
{
    return test::impulseResponseBlock ([&eq] (float* x, int n) { float* ch[] = { x }; eq.process (ch, 1, n); }, length);
}

// The order matters: prepare sets the rate the design depends on, then update designs the sections
// from s and clears the states.
PreampEq preparedWith (const AmpEqSettings& s, double fs, int channels = 2)
{
    PreampEq eq;
    eq.prepare (fs, channels);
    eq.update (s, true);
    return eq;
}

int enabledCount (const PreampEq& eq)
{
    int n = 0;
    for (int i = 0; i < PreampEq::sectionCount; ++i)
        n += eq.isEnabled (i) ? 1 : 0;
    return n;
}
} // namespace

TEST (PreampEq, ConstructedAndDefaults)
{
    PreampEq eq;
    // These values hold before prepare is ever called, so an unprepared equalizer already has a
    // valid rate and a chain of identity sections.
    EXPECT_EQ (eq.getSampleRate(), 48000.0);
    EXPECT_EQ (eq.getChannels(), 2);
    EXPECT_EQ (enabledCount (eq), 0);
    for (int i = 0; i < PreampEq::sectionCount; ++i)
        EXPECT_EQ (eq.getCoefficients (i), BiquadCoefficients::identity());
    const AmpEqSettings d;
    EXPECT_EQ (eq.getSettings(), d);
    EXPECT_EQ (d.hpfHz, 80.0);
    EXPECT_EQ (d.band3Q, 8.0);
    EXPECT_EQ (d.lpfHz, 10000.0);
    // Settings compare by value; a NaN always differs.
    AmpEqSettings n;
    n.band1Db = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (n == n);
    AmpEqSettings m;
    m.highHz = 7000.0;
    EXPECT_NE (m, d);
}

TEST (PreampEq, DefaultSettingsAreBitTransparent)
{
    for (double fs : test::sampleRates)
    {
        PreampEq eq;
        eq.prepare (fs, 2);
        EXPECT_EQ (enabledCount (eq), 0);
        auto a = test::noise (4096, 1, 1.0f), b = test::noise (4096, 2, 1.0f);
        // A denormal and a negative zero are the samples that arithmetic most easily alters: one
        // can be flushed, the other can lose its sign. An ordinary == would not notice the sign,
        // hence the comparison by bits.
        a[10] = std::numeric_limits<float>::denorm_min();
        b[20] = -0.0f;
        const auto a0 = a, b0 = b;
        float* ch[] = { a.data(), b.data() };
        eq.process (ch, 2, 4096);
        EXPECT_TRUE (test::bitEqual (a, a0));
        EXPECT_TRUE (test::bitEqual (b, b0));
        // A redesign at the defaults stays transparent.
        eq.update (AmpEqSettings {}, false);
        eq.process (ch, 2, 4096);
        EXPECT_TRUE (test::bitEqual (a, a0));
    }
}

TEST (PreampEq, ResponsesMeasured)
{
    for (double fs : test::sampleRates)
    {
        SCOPED_TRACE (fs);
        {
            AmpEqSettings s;
            s.hpfOn = true;
            s.hpfHz = 100.0;
            auto eq = preparedWith (s, fs);
            const auto h = eqResponse (eq);
            // Single-precision states cost a little accuracy low in the band at high rates.
            EXPECT_NEAR (test::dftDbAt (h, 100.0, fs), -3.0103, 2e-3);
            // One decade below the corner a second-order high-pass is down by 10 log10 (1 + 10^4),
            // which is 40.0 dB.
            EXPECT_NEAR (test::dftDbAt (h, 10.0, fs), -40.0, fs > 90000.0 ? 0.15 : 0.03);
            EXPECT_NEAR (test::dftDbAt (h, 2000.0, fs), 0.0, 1e-3);
        }
        // These slopes cover a single first-order section, odd orders that mix first and second
        // order, and the steepest cascade.
        for (int slope : { 6, 12, 18, 24, 48 })
        {
            AmpEqSettings s;
            s.lpfOn = true;
            s.lpfHz = 5000.0;
            s.lpfSlope = slope;
            auto eq = preparedWith (s, fs);
            const auto h = eqResponse (eq);
            // The whole cascade loses 3.01 dB at the corner, whatever the slope. Sections that
            // each lost 3 dB there would add up to far more at 48 dB per octave.
            EXPECT_NEAR (test::dftDbAt (h, 5000.0, fs), -3.0103, 0.06) << slope;
            EXPECT_NEAR (test::dftDbAt (h, 0.0, fs), 0.0, 1e-5) << slope;
            // One octave above, the slope's order shows: -10 log10 (1 + 2^(2 order)).
            const int order = slope / 6;
            // For slope 12 the order is 2 and the target is -10 log10 (17), about -12.3 dB; for
            // slope 48 it is about -48.2 dB. The analog formula fits less well at the lower rates,
            // where 10 kHz is closer to half the sample rate, so the tolerance is wider there.
            EXPECT_NEAR (test::dftDbAt (h, 10000.0, fs), -10.0 * std::log10 (1.0 + std::pow (2.0, 2 * order)), fs < 90000.0 ? 2.5 : 0.6)
                << slope;
        }
        {
            AmpEqSettings s;
            s.lowDb = 6.0;
            s.lowHz = 100.0;
            s.band1Db = 4.0;
            s.band1Hz = 400.0;
            s.band2Db = -5.0;
            s.band2Hz = 2500.0;
            s.band2Q = 2.0;
            // This band needs its switch as well as a gain; the other two bands and the shelves
            // come on through a gain other than 0.
            s.band3On = true;
            s.band3Db = 9.0;
            s.band3Hz = 6000.0;
            s.highDb = -6.0;
            s.highHz = 8000.0;
            auto eq = preparedWith (s, fs);
            const auto h = eqResponse (eq);
            EXPECT_NEAR (test::dftDbAt (h, 0.0, fs), 6.0, 1e-3); // the low shelf's gain at DC
            // The tolerance leaves room for the skirts of the neighbouring sections, which overlap
            // at each band's centre.
            EXPECT_NEAR (test::dftDbAt (h, 400.0, fs), 4.0, 0.35);
            EXPECT_NEAR (test::dftDbAt (h, 2500.0, fs), -5.0, 0.3);
            EXPECT_NEAR (test::dftDbAt (h, 6000.0, fs), 9.0 - 2.0, 1.5); // high shelf already cutting
        }
        {
            // Opposite bands at one frequency and Q cancel.
            AmpEqSettings s;
            s.band1Db = 7.5;
            s.band1Hz = 1234.0;
            s.band1Q = 1.7;
            s.band2Db = -7.5;
            s.band2Hz = 1234.0;
            s.band2Q = 1.7;
            auto eq = preparedWith (s, fs);
            const auto h = eqResponse (eq);
            // A boost and an equal cut multiply to a gain of 1 at every frequency, so the check
            // runs from DC to 1 Hz below half the sample rate.
            for (double hz : { 0.0, 100.0, 1234.0, 5000.0, fs / 2.0 - 1.0 })
                EXPECT_NEAR (test::dftDbAt (h, hz, fs), 0.0, 1e-4) << hz;
        }
        {
            // Shelves reach their gains.
            AmpEqSettings s;
            s.highDb = 9.0;
            s.highHz = 3000.0;
            auto eq = preparedWith (s, fs);
            const auto h = eqResponse (eq);
            EXPECT_NEAR (test::dftDbAt (h, 0.0, fs), 0.0, 1e-4);
            // At its corner frequency a shelf has reached half its gain in decibels: 4.5 of 9
            // here, and -4.5 of -9 for the low shelf below.
            EXPECT_NEAR (test::dftDbAt (h, 3000.0, fs), 4.5, 0.2);
            EXPECT_NEAR (test::dftDbAt (h, fs / 2.0, fs), 9.0, fs < 90000.0 ? 0.3 : 0.1);
            AmpEqSettings l;
            l.lowDb = -9.0;
            l.lowHz = 250.0;
            auto eq2 = preparedWith (l, fs);
            const auto h2 = eqResponse (eq2);
            EXPECT_NEAR (test::dftDbAt (h2, 0.0, fs), -9.0, 5e-4);
            EXPECT_NEAR (test::dftDbAt (h2, 250.0, fs), -4.5, 0.15);
            EXPECT_NEAR (test::dftDbAt (h2, fs / 2.0, fs), 0.0, 1e-3);
        }
    }
}

TEST (PreampEq, SectionEnabling)
{
    const double fs = 48000.0;
    AmpEqSettings s;
    // A gain alone leaves band 3 off; the switch is set only in the second step.
    s.band3Db = 6.0;
    auto eq = preparedWith (s, fs);
    EXPECT_FALSE (eq.isEnabled (PreampEq::band3));
    s.band3On = true;
    eq.update (s);
    EXPECT_TRUE (eq.isEnabled (PreampEq::band3));
    // Frequency and Q were not set, so this also pins the defaults of 3000 Hz and Q 8.
    EXPECT_EQ (eq.getCoefficients (PreampEq::band3), matchedPeak (3000.0, fs, 8.0, 6.0));

    AmpEqSettings h;
    h.hpfOn = true;
    h.hpfSlope = 24;
    // The new settings replace the old ones as a whole, so band 3 is off again from here on and
    // does not enter the counts below.
    eq.update (h);
    // A slope of 24 dB per octave takes two second-order sections; the other two reserved for the
    // high-pass fall back to identity.
    EXPECT_TRUE (eq.isEnabled (0));
    EXPECT_TRUE (eq.isEnabled (1));
    EXPECT_FALSE (eq.isEnabled (2));
    EXPECT_FALSE (eq.isEnabled (3));
    EXPECT_EQ (eq.getCoefficients (2), BiquadCoefficients::identity());
    h.hpfSlope = 6;
    eq.update (h);
    // Going from 24 to 6 must also switch off the second section, or the count would stay at 2.
    EXPECT_EQ (enabledCount (eq), 1);
    // A first-order filter kept in a biquad has both second-order terms at exactly 0.
    EXPECT_EQ (eq.getCoefficients (0).b2, 0.0);
    EXPECT_EQ (eq.getCoefficients (0).a2, 0.0);
    EXPECT_EQ (eq.getCoefficients (0), firstOrderHighPass (80.0, fs));
    h.hpfSlope = 36; // unlisted: the 12 dB section
    eq.update (h);
    EXPECT_EQ (enabledCount (eq), 1);
    EXPECT_EQ (eq.getCoefficients (0), matchedPassSection (true, 80.0, fs, 0.70710678));
    h.hpfSlope = 48;
    h.lpfOn = true;
    h.lpfSlope = 18;
    eq.update (h);
    // Four sections for the 48 dB high-pass plus two for the low-pass, whose 18 dB slope is third
    // order: one first-order and one second-order section.
    EXPECT_EQ (enabledCount (eq), 6);
    EXPECT_TRUE (eq.isEnabled (4));
    EXPECT_TRUE (eq.isEnabled (5));
    EXPECT_FALSE (eq.isEnabled (6));
    // Off: designed but disabled.
    h.hpfOn = false;
    eq.update (h);
    EXPECT_FALSE (eq.isEnabled (0));
    EXPECT_NE (eq.getCoefficients (0), BiquadCoefficients::identity());
    // Channel copies follow the design.
    EXPECT_EQ (eq.channelSection (4, 0).c, eq.getCoefficients (4));
    EXPECT_EQ (eq.channelSection (4, 1).c, eq.getCoefficients (4));
}

TEST (PreampEq, ShelfGuardAndClamps)
{
    const double fs = 48000.0;
    AmpEqSettings s;
    // A gain of 1e-7 dB is not 0, so the shelf is on, yet as a linear factor it differs from 1 by
    // only about 1.2e-8. The design gets a factor about 1e-5 away from 1 instead, 1 / 1.00001 for
    // the low shelf and 1.00001 for the high one, and its coefficients must stay finite.
    s.lowDb = 0.0000001;
    s.highDb = -0.0000001;
    auto eq = preparedWith (s, fs);
    EXPECT_TRUE (eq.isEnabled (PreampEq::lowShelf));
    EXPECT_TRUE (eq.isEnabled (PreampEq::highShelf));
    EXPECT_EQ (eq.getCoefficients (PreampEq::lowShelf), matchedLowShelf (100.0, fs, 1.0 / 1.00001));
    EXPECT_EQ (eq.getCoefficients (PreampEq::highShelf), matchedHighShelf (8000.0, fs, 1.00001));
    // Reads five values in a row from b0 on, so it depends on the coefficients lying side by side
    // in their struct with b0 first.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (std::isfinite ((&eq.getCoefficients (PreampEq::lowShelf).b0)[i]));
    s.lowDb = 0.0;
    eq.update (s);
    EXPECT_FALSE (eq.isEnabled (PreampEq::lowShelf));
    // NaN counts as not 0.
    s.band1Db = std::numeric_limits<double>::quiet_NaN();
    eq.update (s);
    EXPECT_TRUE (eq.isEnabled (PreampEq::band1));

    AmpEqSettings c;
    c.hpfOn = true;
    // Both corners lie outside the usable range. The lower limit is 10 Hz and the upper one 0.49
    // of the sample rate, which at 44100 Hz is 21609 Hz.
    c.hpfHz = 0.0;
    c.lpfOn = true;
    c.lpfHz = 30000.0;
    auto low = preparedWith (c, 44100.0);
    EXPECT_EQ (low.getCoefficients (0), matchedPassSection (true, 10.0, 44100.0, 0.70710678));
    EXPECT_EQ (low.getCoefficients (4), matchedPassSection (false, 21609.0, 44100.0, 0.70710678));
    c.band1Db = 3.0;
    // The peak bands share the lower limit: 1 Hz is designed as 10 Hz.
    c.band1Hz = 1.0;
    low.update (c);
    EXPECT_EQ (low.getCoefficients (PreampEq::band1), matchedPeak (10.0, 44100.0, 1.0, 3.0));
}

TEST (PreampEq, PrepareAndUpdateStates)
{
    PreampEq eq;
    // A rate of 0 falls back to 48000, and the channel count is held between 1 and 2, so 0 becomes
    // 1 and 7 becomes 2.
    eq.prepare (0.0, 0);
    EXPECT_EQ (eq.getSampleRate(), 48000.0);
    EXPECT_EQ (eq.getChannels(), 1);
    eq.prepare (44100.0, 7);
    EXPECT_EQ (eq.getChannels(), 2);
    AmpEqSettings s;
    s.band1Db = 6.0;
    eq.update (s);
    auto x = test::noise (512, 1);
    float* ch[] = { x.data() };
    eq.process (ch, 1, 512);
    // Kept as the reference for the two updates below: the one with false must preserve this exact
    // value, the one with true must clear it.
    const float z1 = eq.channelSection (PreampEq::band1, 0).z1;
    EXPECT_NE (z1, 0.0f);
    EXPECT_EQ (eq.channelSection (PreampEq::band1, 1).z1, 0.0f); // channel 1 not given
    s.band1Db = 5.0;
    eq.update (s, false);
    EXPECT_EQ (eq.channelSection (PreampEq::band1, 0).z1, z1); // states carry over
    eq.update (s, true);
    EXPECT_EQ (eq.channelSection (PreampEq::band1, 0).z1, 0.0f);
    // Fills the states again, so that the zero read after prepare shows prepare clearing them and
    // not the earlier update.
    eq.process (ch, 1, 512);
    eq.prepare (48000.0, 2);
    EXPECT_EQ (eq.channelSection (PreampEq::band1, 0).z1, 0.0f);
    EXPECT_EQ (eq.getSettings(), s); // prepare redesigns from the stored settings
    EXPECT_TRUE (eq.isEnabled (PreampEq::band1));

    // A one-channel EQ leaves a second channel untouched.
    PreampEq mono;
    mono.prepare (48000.0, 1);
    mono.update (s);
    auto a = test::noise (256, 1), b = test::noise (256, 2);
    const auto b0 = b;
    float* two[] = { a.data(), b.data() };
    mono.process (two, 2, 256);
    EXPECT_TRUE (test::bitEqual (b, b0));
}

TEST (PreampEq, NonFiniteAndTinyStatesCleared)
{
    AmpEqSettings s;
    s.hpfOn = true;
    s.lowDb = 3.0;
    s.band2Db = -4.0;
    s.highDb = 2.0;
    auto eq = preparedWith (s, 48000.0);
    auto a = test::noise (256, 1), b = test::noise (256, 2);
    // Within the block the NaN stays in the recursive states of each enabled section it reaches;
    // without clearing, it would spoil that channel for good.
    a[100] = std::numeric_limits<float>::quiet_NaN();
    float* ch[] = { a.data(), b.data() };
    eq.process (ch, 2, 256);
    for (int i = 0; i < PreampEq::sectionCount; ++i)
    {
        EXPECT_EQ (eq.channelSection (i, 0).z1, 0.0f) << i;
        EXPECT_EQ (eq.channelSection (i, 0).z2, 0.0f) << i;
        if (eq.isEnabled (i))
        {
            // Clearing works per channel: the clean channel keeps its running states although it
            // was processed in the same call.
            EXPECT_NE (eq.channelSection (i, 1).z1, 0.0f) << i;
        }
    }
    auto next = test::noise (256, 3);
    float* ch2[] = { next.data(), b.data() };
    // The states were cleared when the previous block ended, so the damage does not reach into
    // this one.
    eq.process (ch2, 2, 256);
    for (float v : next)
        ASSERT_TRUE (std::isfinite (v));

    // An infinite sample as well.
    next[0] = std::numeric_limits<float>::infinity();
    eq.process (ch2, 2, 256);
    EXPECT_EQ (eq.channelSection (PreampEq::highShelf, 0).z1, 0.0f);

    // Denormals: states below 1e-15 are flushed at the block's end.
    eq.update (s, true);
    // One level is an ordinary float far below the threshold, the other the smallest denormal, so
    // both kinds of tiny state are covered, one per channel.
    std::vector<float> tiny (256, 1e-30f), tiny2 (256, std::numeric_limits<float>::denorm_min());
    float* ch3[] = { tiny.data(), tiny2.data() };
    eq.process (ch3, 2, 256);
    for (int i = 0; i < PreampEq::sectionCount; ++i)
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (eq.channelSection (i, c).z1, 0.0f) << i;
            EXPECT_EQ (eq.channelSection (i, c).z2, 0.0f) << i;
        }
}

TEST (PreampEq, ProcessAndUpdateAllocateNothing)
{
    // Turns on both pass filters at their steepest slope, both shelves and all three bands, so the
    // heaviest design and processing paths run inside the counted scope.
    AmpEqSettings s;
    s.hpfOn = true;
    s.hpfSlope = 48;
    s.lpfOn = true;
    s.lpfSlope = 48;
    s.lowDb = 3.0;
    s.band1Db = 2.0;
    s.band2Db = -2.0;
    s.band3On = true;
    s.band3Db = 4.0;
    s.highDb = -3.0;
    auto eq = preparedWith (s, 48000.0);
    auto a = test::noise (2048, 1), b = test::noise (2048, 2);
    float* ch[] = { a.data(), b.data() };
    qdtest::AllocationScope scope;
    eq.process (ch, 2, 2048);
    // Changing a frequency makes the update redesign a section for real, as a host would while
    // audio is running.
    s.band1Hz = 700.0;
    eq.update (s, false);
    eq.process (ch, 2, 2048);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
