// The signal steps of the pair renderer: the fractional delay that shifts one microphone, the
// band level each is evened out by, and the cabinet EQ (its pass sections, its limits near
// the Nyquist frequency, and how it is run over the mix).

#include "cabir/PairRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>

namespace cabir::synth
{
namespace
{
// Checks four free functions (fractionalDelay, bandNorm, passSections and eqSections) and then the
// renderer that applies the EQ. The first part feeds in synthetic signals whose exact answer is
// known, such as seeded noise, a Gaussian pulse or a cosine on one bin. The filter tests read Q
// and magnitude back from the coefficients, and the EQ list tests then use passSections itself to
// build what they expect, so a fault there shows first in the PassSections tests. The last test
// compares mixed, the response before the EQ, with render, after running its own copy of the
// filter loop over the former.
constexpr double pi = std::numbers::pi;
constexpr double rate = 48000.0;

std::vector<double> noiseOf (std::size_t n, unsigned seed)
{
    // The seed makes a run repeatable, but the standard library may map the generator to doubles
    // in its own way, so tests compare this noise only with values computed in the same run.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<double> v (n);
    for (auto& x : v)
        x = u (rng);
    return v;
}

std::vector<double> pulseAt (double centre, std::size_t length)
{
    // The centre may fall between samples, so the exact shape of a shifted pulse can be written
    // down directly. With a width of 4 samples it has practically no content near the Nyquist
    // frequency, and centred near 40 it has died away at both ends of 128 samples.
    std::vector<double> v (length);
    for (std::size_t i = 0; i < length; ++i)
        v[i] = std::exp (-0.5 * std::pow ((static_cast<double> (i) - centre) / 4.0, 2.0));
    return v;
}

double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    // Vectors of different length count as infinitely far apart, so an EXPECT_LT on the result
    // fails instead of comparing just the common part.
    double largest = a.size() == b.size() ? 0.0 : std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

TEST (FractionalDelay, WholeSamplesShiftAndPushThePastEndOut)
{
    const auto v = noiseOf (100, 3);
    const auto delayed = fractionalDelay (v, 7.0 / rate, rate);
    ASSERT_EQ (delayed.size(), v.size());
    // Output 7 must equal input 0, and inputs 93 to 99 drop off the end. The zeros expected in the
    // first seven places would catch a delay that wraps the end round to the start.
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR (delayed[i], i < 7 ? 0.0 : v[i - 7], 1.0e-12) << i;
}

// A smooth pulse moves by a fraction of a sample, either way.
TEST (FractionalDelay, FractionsOfASample)
{
    const auto pulse = pulseAt (40.0, 128);
    EXPECT_LT (largestDifference (fractionalDelay (pulse, 2.5 / rate, rate), pulseAt (42.5, 128)), 1.0e-9);
    // A negative delay moves the pulse earlier, 40 - 3.25 = 36.75. The second rate shows that the
    // delay is in seconds and is scaled by the rate passed in.
    EXPECT_LT (largestDifference (fractionalDelay (pulse, -3.25 / 44100.0, 44100.0), pulseAt (36.75, 128)), 1.0e-9);
}

TEST (FractionalDelay, NoDelayIsACopy)
{
    const auto v = noiseOf (37, 5);
    EXPECT_EQ (fractionalDelay (v, 0.0, rate), v);
    // 5.0e-13 s is about 2.4e-8 of a sample. The exact comparison demands an untouched copy here,
    // not a result that went through the delay and came back with rounding.
    EXPECT_EQ (fractionalDelay (v, 5.0e-13, rate), v);
    EXPECT_TRUE (fractionalDelay ({}, 0.001, rate).empty());
}

//------------------------------------------------------------------------------------------

std::vector<double> toneAtBin (int bin, int n)
{
    // A whole number of cycles fits in n samples, so the tone does not leak into neighbouring bins
    // and its spectrum has magnitude n / 2 at that bin.
    std::vector<double> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = std::cos (2.0 * pi * bin * i / n);
    return v;
}

// At n = 8192 and 48 kHz the band is bins 85 (498 Hz) to 341 (1998 Hz).
TEST (BandNorm, TheEnergyBetween500HzAnd2kHz)
{
    constexpr int n = 8192;
    // Bins are 48000 / 8192 = 5.86 Hz apart, so 500 Hz falls at 85.3 and 2000 Hz at 341.3. Both
    // edge bins 85 and 341 belong to the band, while their outer neighbours 84 (492 Hz) and 342
    // (2004 Hz) must add nothing.
    for (const int bin : { 85, 200, 341 })
        EXPECT_NEAR (bandNorm (toneAtBin (bin, n), n, rate), n / 2.0, 1.0e-9 * n) << bin;
    for (const int bin : { 20, 84, 342, 1500 })
        EXPECT_LT (bandNorm (toneAtBin (bin, n), n, rate), 1.0e-6) << bin;
    // Silence and an empty response give this exact floor instead of zero, so a division by the
    // level stays defined.
    EXPECT_EQ (bandNorm (std::vector<double> (100, 0.0), n, rate), 1.0e-15);
    EXPECT_EQ (bandNorm ({}, n, rate), 1.0e-15);
}

TEST (BandNorm, TakesTheFirstNSamples)
{
    constexpr int n = 2048;
    auto longer = toneAtBin (100, n);
    const double whole = bandNorm (longer, n, rate);
    longer.resize (3 * n, 50.0);
    EXPECT_EQ (bandNorm (longer, n, rate), whole);

    auto shorter = noiseOf (700, 9);
    // The lambda pads a copy, so shorter itself still has 700 samples when it is measured below; a
    // response shorter than n must count as if followed by zeros.
    const double padded = bandNorm ([&] {
        auto v = shorter;
        v.resize (n, 0.0);
        return v;
    }(), n, rate);
    EXPECT_EQ (bandNorm (shorter, n, rate), padded);
}

//------------------------------------------------------------------------------------------

double magnitudeOf (const std::vector<Biquad>& sections, double f)
{
    // Sections run in series, so their complex responses multiply; an empty list gives a magnitude
    // of 1.
    std::complex<double> h = 1.0;
    for (const auto& s : sections)
        h *= biquadResponse (s, f, rate);
    return std::abs (h);
}

// A second-order section's Q, read back from its poles: a2 = (1 - alpha) / (1 + alpha).
double qOf (const Biquad& s, double f)
{
    // Solves the formula above for alpha, then uses alpha = sin (w) / (2 Q). This holds only if f
    // is the section's own corner: at 700 Hz and 48 kHz, a Q of 0.7071 gives alpha 0.0647 and a2
    // about 0.878, which leads back to 0.7071.
    const double alpha = (1.0 - s.a2) / (1.0 + s.a2);
    return std::sin (2.0 * pi * f / rate) / (2.0 * alpha);
}

TEST (PassSections, ButterworthQs)
{
    struct Case
    {
        int slope;
        std::vector<double> q;
    };
    // The order is slope / 6, two per section, and each Q is 1 / (2 cos (angle)). For 24 dB the
    // angles are 22.5 and 67.5 degrees, giving 0.5412 and 1.3066. The lists also fix the order of
    // the sections, lowest Q first.
    for (const auto type : { PassType::highPass, PassType::lowPass })
        for (const auto& c : { Case { 12, { 0.7071 } }, Case { 24, { 0.5412, 1.3066 } }, Case { 48, { 0.5098, 0.6013, 0.9000, 2.5629 } } })
        {
            SCOPED_TRACE (c.slope);
            const auto sections = passSections (type, 700.0, c.slope, rate);
            ASSERT_EQ (sections.size(), c.q.size());
            for (std::size_t k = 0; k < sections.size(); ++k)
            {
                EXPECT_NEAR (qOf (sections[k], 700.0), c.q[k], 5.0e-5) << k;
                // A high-pass has its zeros at DC, a low-pass at the Nyquist frequency.
                const double sign = type == PassType::highPass ? -1.0 : 1.0;
                EXPECT_NEAR (sections[k].b1, sign * 2.0 * sections[k].b0, 1.0e-15) << k;
                EXPECT_NEAR (sections[k].b2, sections[k].b0, 1.0e-15) << k;
            }
        }
}

TEST (PassSections, SixDecibelsIsOneFirstOrderSection)
{
    // Slopes below 6 must also give one first-order section and not an empty list.
    for (const int slope : { 6, 3, 0 })
    {
        const auto high = passSections (PassType::highPass, 1000.0, slope, rate);
        const auto low = passSections (PassType::lowPass, 1000.0, slope, rate);
        ASSERT_EQ (high.size(), 1u);
        ASSERT_EQ (low.size(), 1u);
        for (const auto& s : { high[0], low[0] })
        {
            // With both second-order coefficients at zero, the biquad is a first-order filter.
            EXPECT_EQ (s.a2, 0.0);
            EXPECT_EQ (s.b2, 0.0);
        }
        EXPECT_NEAR (magnitudeOf (high, 0.0), 0.0, 1.0e-15);
        EXPECT_NEAR (magnitudeOf (high, rate / 2.0), 1.0, 1.0e-12);
        EXPECT_NEAR (magnitudeOf (low, 0.0), 1.0, 1.0e-15);
        EXPECT_NEAR (magnitudeOf (low, rate / 2.0), 0.0, 1.0e-12);
    }
}

// Each slope falls by its own dB per octave far from the corner and is 3 dB down at it.
TEST (PassSections, MeasuredSlopes)
{
    for (const int slope : { 6, 12, 24, 48 })
    {
        SCOPED_TRACE (slope);
        const auto high = passSections (PassType::highPass, 1600.0, slope, rate);
        const auto low = passSections (PassType::lowPass, 100.0, slope, rate);
        // Both measured octaves lie at least four octaves from the corner, where the curve has
        // nearly reached its straight slope; the 3 percent covers what still bends it.
        EXPECT_NEAR (20.0 * std::log10 (magnitudeOf (high, 100.0) / magnitudeOf (high, 50.0)), slope, 0.03 * slope);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeOf (low, 1600.0) / magnitudeOf (low, 3200.0)), slope, 0.03 * slope);
        // The corner is 3 dB down for every slope because the Qs of a cascade multiply to 0.7071,
        // as in 0.5412 * 1.3066. Repeating one section of Q 0.7071 would give 6 dB at a slope of
        // 24.
        EXPECT_NEAR (magnitudeOf (high, 1600.0), std::sqrt (0.5), 1.0e-4);
        EXPECT_NEAR (magnitudeOf (low, 100.0), std::sqrt (0.5), 1.0e-4);
    }
}

//------------------------------------------------------------------------------------------

Eq eqOn()
{
    Eq eq;
    eq.on = true;
    return eq;
}

std::vector<Biquad> joined (std::vector<std::vector<Biquad>> lists)
{
    std::vector<Biquad> all;
    for (const auto& list : lists)
        all.insert (all.end(), list.begin(), list.end());
    return all;
}

TEST (EqSections, OrderHighPassLowPassBells)
{
    Eq eq = eqOn();
    eq.high_pass = 60.0;
    eq.high_pass_slope = 24;
    eq.low_pass = 8000.0;
    eq.low_pass_slope = 6;
    // A bell lists frequency, dB and Q, whereas designBiquad below takes Q before dB. The middle
    // bell, at 0.04 dB, must leave no section behind.
    eq.bells = { { { 200.0, -3.0, 0.7 }, { 1000.0, 0.04, 1.0 }, { 4000.0, 2.5, 3.0 } } };
    const auto expected = joined ({ passSections (PassType::highPass, 60.0, 24, rate), passSections (PassType::lowPass, 8000.0, 6, rate),
                                    { designBiquad ("peak", 200.0, 0.7, -3.0, rate), designBiquad ("peak", 4000.0, 3.0, 2.5, rate) } });
    EXPECT_EQ (eqSections (eq, rate), expected);

    eq.on = false;
    EXPECT_TRUE (eqSections (eq, rate).empty());
}

// An EQ whose bells are all within 0.05 dB and that has no pass filter does nothing.
TEST (EqSections, FlatEqIsNoEq)
{
    Eq eq = eqOn();
    eq.bells = { { { 200.0, 0.04, 0.7 }, { 1000.0, -0.05, 1.0 }, { 4000.0, 0.05, 3.0 } } };
    EXPECT_TRUE (eqSections (eq, rate).empty());
    // One bell beyond 0.05 dB switches the whole EQ on. The sections are then this bell and the
    // one at exactly 0.05, while 0.04 is still dropped.
    eq.bells[1].db = -0.06;
    EXPECT_EQ (eqSections (eq, rate).size(), 2u); // the bell at 0.05 is not flat once the EQ acts

    // Nothing changes, not even the scale.
    State state;
    state.box = "2x10-classic";
    state.mic_b.on = true;
    state.eq = eqOn();
    state.eq.bells[0].db = 0.03;
    PairRenderer renderer;
    const auto& table = cabinetTable (1);
    const auto pair = makePair (state);
    const auto mixed = renderer.mixed (table, state.box, pair, 8192, rate);
    const auto rendered = renderer.render (table, state.box, pair, 8192, rate);
    // Exact equality shows that a flat EQ skips the filtering and the second scaling altogether.
    EXPECT_EQ (rendered.mix, mixed.mix);
    EXPECT_EQ (rendered.partA, mixed.partA);
    EXPECT_EQ (rendered.partB, mixed.partB);
}

// Nothing sits at or above 0.45 of the rate: a low-pass or a bell there is left out, a
// high-pass there is moved down to it.
TEST (EqSections, TheLimitNearNyquist)
{
    for (const double r : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (r);
        // 21600 Hz at 48 kHz and 19845 Hz at 44.1 kHz. The limit itself already counts as too
        // high, so the tests step 1 Hz below it to get a section.
        const double limit = 0.45 * r;
        Eq low = eqOn();
        low.low_pass = limit;
        EXPECT_TRUE (eqSections (low, r).empty());
        low.low_pass = limit - 1.0;
        EXPECT_EQ (eqSections (low, r), passSections (PassType::lowPass, limit - 1.0, 12, r));

        Eq bell = eqOn();
        // The 6 dB gain rules out flatness as the reason for the missing section, leaving only the
        // frequency.
        bell.bells[2] = { limit, 6.0, 1.0 };
        EXPECT_TRUE (eqSections (bell, r).empty());
        bell.bells[2].hz = limit - 1.0;
        EXPECT_EQ (eqSections (bell, r).size(), 1u);

        Eq high = eqOn();
        // Above the limit at both rates, and at 44.1 kHz even above the Nyquist frequency of 22050
        // Hz.
        high.high_pass = 23500.0;
        high.high_pass_slope = 48;
        EXPECT_EQ (eqSections (high, r), passSections (PassType::highPass, limit, 48, r));
    }
}

// The EQ runs over the mix and each part in double precision, section after section, then the
// three take the 0.5 peak again.
TEST (PairRendererEq, EachSectionRunsOverTheWholeResponse)
{
    State state;
    state.box = "1x15-plain";
    state.mic_b.on = true;
    state.blend = 0.4;
    state.eq = eqOn();
    // These settings make seven sections: four for the 48 dB high-pass, one for the 6 dB low-pass
    // and two bells, the middle bell staying flat.
    state.eq.high_pass = 150.0;
    state.eq.high_pass_slope = 48;
    state.eq.low_pass = 3000.0;
    state.eq.low_pass_slope = 6;
    state.eq.bells[0] = { 400.0, -8.0, 1.5 };
    state.eq.bells[2] = { 2500.0, 10.0, 4.0 };
    const auto& table = cabinetTable (1);
    const auto pair = makePair (state);
    PairRenderer renderer;
    const auto mixed = renderer.mixed (table, state.box, pair, 8192, rate);
    const auto rendered = renderer.render (table, state.box, pair, 8192, rate);

    // Direct form I, each section from rest.
    auto filtered = [&] (const std::vector<float>& samples) {
        std::vector<double> x (samples.begin(), samples.end());
        for (const auto& s : eqSections (state.eq, rate))
        {
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
            for (auto& v : x)
            {
                const double y = s.b0 * v + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
                // The order matters: the older values move back first, and x1 takes the input
                // before v is overwritten with the output that the next section reads.
                x2 = x1, x1 = v, y2 = y1, y1 = y;
                v = y;
            }
        }
        return x;
    };
    const auto mix = filtered (mixed.mix), partA = filtered (mixed.partA), partB = filtered (mixed.partB);
    // The peak comes from the mix alone, and the parts share its scale. Scaling each part to its
    // own peak would change the blend, and the parts would no longer add up to the mix. A peak of
    // 0.8, for example, multiplies the three by 0.625.
    double peak = 0.0;
    for (const double v : mix)
        peak = std::max (peak, std::abs (v));
    ASSERT_EQ (rendered.mix.size(), mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
    {
        ASSERT_NEAR (rendered.mix[i], mix[i] * 0.5 / peak, 1.0e-6) << i;
        ASSERT_NEAR (rendered.partA[i], partA[i] * 0.5 / peak, 1.0e-6) << i;
        ASSERT_NEAR (rendered.partB[i], partB[i] * 0.5 / peak, 1.0e-6) << i;
    }
}
} // namespace
} // namespace cabir::synth
