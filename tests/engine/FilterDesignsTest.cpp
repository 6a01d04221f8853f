/*
 * Measures the filter designs by running them and not by inspecting coefficients. Most tests fill
 * a table of Rows, each with sections, a sample rate, a frequency and an expected level.
 * checkTable drives the sections through CascadeRunner with an impulse, reads the level at that
 * frequency from the response and compares it in dB. Expected levels are fixed numbers or come
 * from analog prototype formulas written out here. The last tests compare coefficients directly,
 * for section counts, corner limits and special cases.
 */
#include "engine/FilterDesigns.h"

#include "tests/engine/DspTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
using test::dftDbAt;
using test::impulseResponse;

// Runs a cascade of sections in transposed direct form II, sample by sample.
struct CascadeRunner
{
    // The state vectors take their length from sections because c has already been moved from.
    // They start at zero, so each runner begins at rest.
    explicit CascadeRunner (std::vector<BiquadCoefficients> c) : sections (std::move (c)), s1 (sections.size()), s2 (sections.size()) {}

    float operator() (float xf)
    {
        double x = xf;
        for (std::size_t i = 0; i < sections.size(); ++i)
        {
            const auto& c = sections[i];
            // The order of the three updates matters: y needs the old s1, and s1 needs the old s2,
            // so s2 is written last. The coefficients are taken as normalised, with a leading
            // denominator term of 1.
            const double y = c.b0 * x + s1[i];
            s1[i] = c.b1 * x - c.a1 * y + s2[i];
            s2[i] = c.b2 * x - c.a2 * y;
            // Each section feeds the next, so the levels of the sections add up in dB. With no
            // sections the input passes through unchanged.
            x = y;
        }
        return static_cast<float> (x);
    }

    // Must stay declared before s1 and s2: members are initialised in declaration order, and the
    // constructor sizes both from it.
    std::vector<BiquadCoefficients> sections;
    std::vector<double> s1, s2;
};

// The lambda holds r by reference so that the filter state carries on from one sample to the next.
// The default length is 32768 samples, about 0.68 s at 48 kHz.
std::vector<float> responseOf (std::vector<BiquadCoefficients> c, int length = 1 << 15)
{
    CascadeRunner r (std::move (c));
    return impulseResponse ([&r] (float x) { return r (x); }, length);
}

std::vector<BiquadCoefficients> sectionsOf (const PassCascade& p)
{
    // Entries from count onwards are not part of the design and are left out.
    return { p.sections.begin(), p.sections.begin() + p.count };
}

// Analog prototypes, only for comparison of the measured responses.
double butterworthDb (bool highPass, int order, double hz, double corner)
{
    const double x = hz / corner;
    // A high-pass mirrors the low-pass by inverting the frequency ratio. For order 2 at 50 Hz with
    // a 100 Hz corner, 1 / x is 2 and r is 16, so the result is -12.3 dB. At the corner r is 1 for
    // any order, hence -3.0103 dB. A high-pass at 0 Hz would give minus infinity.
    const double r = std::pow (highPass ? 1.0 / x : x, 2 * order);
    return -10.0 * std::log10 (1.0 + r);
}

// Analog peaking prototype with gain G at f0: (s^2 + s G w0 / Q + w0^2) / (s^2 + s w0 / Q + w0^2)
// for a boost, its inverse for a cut.
double peakDb (double G, double q, double hz, double f0)
{
    const double x = hz / f0, r = 1.0 - x * x;
    // Working with the boost and swapping numerator and denominator for a cut makes G and 1 / G
    // exact mirror images. At f0, r is 0 and the ratio is boost squared, so G = 2 gives 6.02 dB.
    const double boost = std::max (G, 1.0 / G);
    const double num = r * r + std::pow (x * boost / q, 2.0), den = r * r + std::pow (x / q, 2.0);
    return 10.0 * std::log10 (G >= 1.0 ? num / den : den / num);
}

// One measurement. The value fs must be the rate the sections were designed for, or hz would land
// on the wrong point of the curve; the tolerance is absolute, in dB.
struct Row
{
    std::string what;
    std::vector<BiquadCoefficients> sections;
    double fs;
    double hz;
    double expectedDb;
    double toleranceDb;
};

void checkTable (const std::vector<Row>& rows)
{
    for (const auto& row : rows)
    {
        // The response is computed again for each row, with fresh filter state. A row that misses
        // its tolerance does not stop the table, so one run reports all of them.
        const auto h = responseOf (row.sections);
        const double measured = dftDbAt (h, row.hz, row.fs);
        EXPECT_NEAR (measured, row.expectedDb, row.toleranceDb)
            << row.what << " at fs " << row.fs << ", " << row.hz << " Hz";
    }
}
} // namespace

TEST (FilterDesigns, PassSectionsMeasured)
{
    std::vector<Row> rows;
    for (double fs : test::sampleRates)
    {
        const auto hp = matchedPassSection (true, 100.0, fs, 0.70710678);
        const auto lp = matchedPassSection (false, 1000.0, fs, 0.70710678);
        rows.push_back ({ "hp100", { hp }, fs, 100.0, -3.0103, 1e-4 });
        rows.push_back ({ "hp100", { hp }, fs, 10.0, -40.0, 0.02 });
        rows.push_back ({ "hp100", { hp }, fs, 50.0, butterworthDb (true, 2, 50.0, 100.0), 0.01 });
        rows.push_back ({ "hp100", { hp }, fs, 1000.0, 0.0, 0.01 });
        // The window runs from -500 to -100 dB because the prototype has no finite level here.
        rows.push_back ({ "hp100", { hp }, fs, 0.0, -300.0, 200.0 }); // a zero at DC: far below
        rows.push_back ({ "lp1k", { lp }, fs, 1000.0, -3.0103, 1e-4 });
        rows.push_back ({ "lp1k", { lp }, fs, 0.0, 0.0, 1e-6 });
        rows.push_back ({ "lp1k", { lp }, fs, 300.0, butterworthDb (false, 2, 300.0, 1000.0), 0.01 });
        rows.push_back ({ "lp1k", { lp }, fs, 4000.0, butterworthDb (false, 2, 4000.0, 1000.0), 0.05 });
        // Both match the prototype's gain at the corner, also high up the band.
        rows.push_back ({ "hp100", { hp }, fs, fs / 2.0, 0.0, 1e-4 });
        const auto hp5k = matchedPassSection (true, 5000.0, fs, 0.70710678);
        rows.push_back ({ "hp5k", { hp5k }, fs, 5000.0, -3.0103, 1e-4 });
        const auto lp8k = matchedPassSection (false, 8000.0, fs, 0.70710678);
        rows.push_back ({ "lp8k", { lp8k }, fs, 8000.0, -3.0103, 1e-4 });
        rows.push_back ({ "lp8k", { lp8k }, fs, 0.0, 0.0, 1e-6 });
        // At the corner a second-order low-pass has a gain equal to its Q, so Q = 4 peaks at 12.04
        // dB, where 0.70710678 gives -3.01 dB.
        const auto lpQ = matchedPassSection (false, 3000.0, fs, 4.0);
        rows.push_back ({ "lp3k Q4", { lpQ }, fs, 3000.0, 20.0 * std::log10 (4.0), 1e-3 });
        // First-order sections.
        const auto lp1 = matchedFirstOrderLowPass (2000.0, fs);
        rows.push_back ({ "lp1st", { lp1 }, fs, 0.0, 0.0, 1e-6 });
        rows.push_back ({ "lp1st", { lp1 }, fs, 2000.0, -3.0103, 0.05 });
        // The prototype has not reached zero at half the sample rate, and the section must match
        // what is left: at 48 kHz the ratio is 12, so the level is -10 log10 145 = -21.6 dB.
        rows.push_back ({ "lp1st", { lp1 }, fs, fs / 2.0, butterworthDb (false, 1, fs / 2.0, 2000.0), 0.001 });
        const auto hp1 = firstOrderHighPass (200.0, fs);
        rows.push_back ({ "hp1st", { hp1 }, fs, 200.0, -3.0103, 0.001 });
        rows.push_back ({ "hp1st", { hp1 }, fs, fs / 2.0, 0.0, 1e-6 });
    }
    checkTable (rows);
}

TEST (FilterDesigns, PeaksMeasured)
{
    std::vector<Row> rows;
    for (double fs : test::sampleRates)
    {
        const auto up = matchedPeak (1000.0, fs, 1.0, 6.0);
        const auto down = matchedPeak (1000.0, fs, 1.0, -6.0);
        // The gain at the centre is exactly the requested 6 dB (10^(6/20); the 6.02 dB of the
        // Part's example is 20 log10 2, within its rounding).
        rows.push_back ({ "+6 dB", { up }, fs, 1000.0, 6.0, 1e-3 });
        rows.push_back ({ "+6 dB", { up }, fs, 0.0, 0.0, 1e-6 });
        rows.push_back ({ "-6 dB", { down }, fs, 1000.0, -6.0, 1e-3 });
        // matchedPeak takes its gain in dB, but peakDb wants a linear factor, here about 1.995.
        // The cut uses the reciprocal.
        const double g6 = std::pow (10.0, 6.0 / 20.0);
        for (double hz : { 100.0, 300.0, 700.0, 1500.0, 3000.0 })
        {
            rows.push_back ({ "+6 dB", { up }, fs, hz, peakDb (g6, 1.0, hz, 1000.0), 0.01 });
            rows.push_back ({ "-6 dB", { down }, fs, hz, peakDb (1.0 / g6, 1.0, hz, 1000.0), 0.01 });
        }
        const auto narrow = matchedPeak (3000.0, fs, 8.0, -12.0);
        rows.push_back ({ "-12 dB Q8", { narrow }, fs, 3000.0, -12.0, 1e-3 });
        // 10^-0.6 is -12 dB as a linear factor. With f0 / Q = 375 Hz, 2800 and 3200 Hz sit on the
        // steep flanks, where an error in width would show.
        for (double hz : { 1000.0, 2800.0, 3200.0 })
            rows.push_back ({ "-12 dB Q8", { narrow }, fs, hz, peakDb (std::pow (10.0, -0.6), 8.0, hz, 3000.0), 0.02 });
        // This variant takes the gain as a linear factor: 4 is 12.0412 dB.
        const auto high = matchedPeakLinear (12000.0, fs, 0.7, 4.0);
        rows.push_back ({ "x4 at 12 kHz", { high }, fs, 12000.0, 12.0412, 0.02 });
        // Opposite peaks cancel at every frequency.
        for (double hz : { 0.0, 50.0, 300.0, 1000.0, 2500.0, 10000.0, fs / 2.0 - 1.0 })
            rows.push_back ({ "+6 -6", { up, down }, fs, hz, 0.0, 1e-4 });
        // The two designs must be reciprocals of each other, which is held to 1e-4 dB, far closer
        // than either has to follow the analog curve.
        for (double hz : { 0.0, 2000.0, 3000.0, 3100.0, fs / 2.0 - 1.0 })
            rows.push_back ({ "+12 -12 Q8", { matchedPeak (3000.0, fs, 8.0, 12.0), narrow }, fs, hz, 0.0, 1e-4 });
    }
    checkTable (rows);
}

TEST (FilterDesigns, ShelvesMeasured)
{
    std::vector<Row> rows;
    // Here x and nu are the frequency and the corner as fractions of half the sample rate. The
    // level is 0 dB at x = 0, half the shelf's dB gain at x = nu, and approaches the full gain far
    // above it.
    const auto shelfDb = [] (double G, double nu, double x) {
        const double x4 = std::pow (x, 4.0), e = std::pow (nu, 4.0);
        return 10.0 * std::log10 ((G * x4 + e) / (x4 / G + e));
    };
    {
        const double fs = 48000.0;
        const auto hs = matchedHighShelf (8000.0, fs, 2.0);
        rows.push_back ({ "hs 8k x2", { hs }, fs, 0.0, 0.0, 1e-6 });
        rows.push_back ({ "hs 8k x2", { hs }, fs, 8000.0, 3.0103, 0.1 });
        // The shelf has not quite reached its full 6.02 dB at the top of the band: with nu = 1/3
        // and x close to 1 the ratio is 2.0123 / 0.5123 = 3.93, or 5.94 dB.
        rows.push_back ({ "hs 8k x2", { hs }, fs, 23999.0, 5.94, 0.01 });
        const auto ls = matchedLowShelf (100.0, fs, 2.0);
        rows.push_back ({ "ls 100 x2", { ls }, fs, 0.0, 6.0206, 1e-4 });
        rows.push_back ({ "ls 100 x2", { ls }, fs, fs / 2.0, 0.0, 1e-4 });
    }
    for (double fs : test::sampleRates)
    {
        // The factors come in reciprocal pairs, so cuts are tested as well as boosts.
        for (double G : { 0.25, 0.5, 2.0, 4.0 })
        {
            const double gDb = 20.0 * std::log10 (G);
            const auto hs = matchedHighShelf (6000.0, fs, G);
            const double nu = 2.0 * 6000.0 / fs;
            rows.push_back ({ "hs 6k", { hs }, fs, 0.0, 0.0, 1e-5 });
            rows.push_back ({ "hs 6k", { hs }, fs, fs / 2.0, shelfDb (G, nu, 1.0), 1e-4 });
            rows.push_back ({ "hs 6k", { hs }, fs, 6000.0, gDb / 2.0, 0.15 });
            rows.push_back ({ "hs 6k", { hs }, fs, 600.0, shelfDb (G, nu, 600.0 * 2.0 / fs), 0.05 });
            const auto ls = matchedLowShelf (200.0, fs, G);
            rows.push_back ({ "ls 200", { ls }, fs, 0.0, gDb, 1e-5 });
            rows.push_back ({ "ls 200", { ls }, fs, fs / 2.0, 0.0, 1e-3 });
            // The corner is where half the dB gain is reached: for G = 4 that is 6.02 of 12.04 dB.
            rows.push_back ({ "ls 200", { ls }, fs, 200.0, gDb / 2.0, 0.1 });
            rows.push_back ({ "ls 200", { ls }, fs, 5000.0, 0.0, 0.05 });
        }
    }
    checkTable (rows);
}

TEST (FilterDesigns, CascadesMeasured)
{
    std::vector<Row> rows;
    for (double fs : test::sampleRates)
    {
        for (int slope : { 6, 12, 18, 24, 48 })
        {
            // Each order adds 6 dB per octave, so 48 means order 8.
            const int order = slope / 6;
            const auto hp = sectionsOf (designPassCascade (true, 120.0, fs, slope));
            const auto lp = sectionsOf (designPassCascade (false, 2000.0, fs, slope));
            const std::string tag = std::to_string (slope) + " dB/oct";
            // The whole cascade is 3 dB down at the corner whatever the slope. Four equal sections
            // with Q 0.7071 would be 12 dB down there, so the sections need different Q values.
            rows.push_back ({ "hp " + tag, hp, fs, 120.0, -3.0103, 0.03 });
            // One octave below the corner the 24 dB slope has r = 2^8, so the expected level is
            // -24.1 dB.
            rows.push_back ({ "hp " + tag, hp, fs, 60.0, butterworthDb (true, order, 60.0, 120.0), 0.05 });
            rows.push_back ({ "hp " + tag, hp, fs, 1000.0, butterworthDb (true, order, 1000.0, 120.0), 0.01 });
            rows.push_back ({ "lp " + tag, lp, fs, 0.0, 0.0, 1e-5 });
            rows.push_back ({ "lp " + tag, lp, fs, 2000.0, -3.0103, 0.05 });
            rows.push_back ({ "lp " + tag, lp, fs, 500.0, butterworthDb (false, order, 500.0, 2000.0), 0.02 });
        }
    }
    checkTable (rows);
}

TEST (FilterDesigns, CascadeSectionsAndClamps)
{
    const double fs = 48000.0;
    // The count is the order halved and rounded up: order 3 takes two sections and order 8 takes
    // four.
    EXPECT_EQ (designPassCascade (true, 100.0, fs, 6).count, 1);
    EXPECT_EQ (designPassCascade (true, 100.0, fs, 12).count, 1);
    EXPECT_EQ (designPassCascade (true, 100.0, fs, 18).count, 2);
    EXPECT_EQ (designPassCascade (true, 100.0, fs, 24).count, 2);
    EXPECT_EQ (designPassCascade (true, 100.0, fs, 48).count, 4);
    // An unlisted slope designs the 12 dB section.
    const auto odd = designPassCascade (true, 100.0, fs, 36);
    ASSERT_EQ (odd.count, 1);
    EXPECT_EQ (odd.sections[0], matchedPassSection (true, 100.0, fs, 0.70710678));
    // A first-order section has b2 = a2 = 0.
    const auto first = designPassCascade (true, 100.0, fs, 6).sections[0];
    // With both at zero, s2 in CascadeRunner stays zero and the biquad runs as a first-order
    // filter.
    EXPECT_EQ (first.b2, 0.0);
    EXPECT_EQ (first.a2, 0.0);
    // Corners: 5 Hz is raised to 10 Hz, 30 kHz at 48 kHz becomes 23520 Hz.
    EXPECT_EQ (designPassCascade (true, 5.0, fs, 12).sections[0], matchedPassSection (true, 10.0, fs, 0.70710678));
    // 23520 Hz is 0.49 times the 48 kHz sample rate, which keeps the corner below half the rate.
    EXPECT_EQ (designPassCascade (false, 30000.0, fs, 12).sections[0], matchedPassSection (false, 23520.0, fs, 0.70710678));
    // The default length holds fewer than seven periods of 10 Hz; 131072 samples hold 27.
    const auto h = responseOf (sectionsOf (designPassCascade (true, 5.0, fs, 12)), 1 << 17);
    // Confirms the raised corner by measurement: a corner left at 5 Hz would read about -0.26 dB
    // here.
    EXPECT_NEAR (dftDbAt (h, 10.0, fs), -3.0103, 0.01);
}

TEST (FilterDesigns, UnityPeakIsFlat)
{
    for (double fs : test::sampleRates)
    {
        const auto p = matchedPeakLinear (1000.0, fs, 1.0, 1.0);
        EXPECT_NEAR (p.b0, 1.0, 1e-12);
        // The numerator has to equal the denominator, not vanish: the poles may remain as long as
        // the zeros cancel them.
        EXPECT_NEAR (p.b1, p.a1, 1e-12);
        EXPECT_NEAR (p.b2, p.a2, 1e-12);
    }
}

TEST (FilterDesigns, ComplexMultiply)
{
    // The real part is 1 x 3 - 2 x (-4) = 11 and the imaginary part 1 x (-4) + 2 x 3 = 2. Small
    // whole numbers are exact in double, so no tolerance is needed.
    const auto z = complexMultiply ({ 1.0, 2.0 }, { 3.0, -4.0 });
    EXPECT_EQ (z.real(), 11.0);
    EXPECT_EQ (z.imag(), 2.0);
}
} // namespace vantrellamp
