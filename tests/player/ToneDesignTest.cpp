// Tone curves and EQ bands from a rig's tone and blend entries: the measured-curve FIRs and
// their hand-over to a convolver, the cookbook sections, the band sets, the frequency-table
// selector, the blend gains, and rig numbers large enough to overflow.

#include "player/ToneDesign.h"
#include "engine/Convolver.h"
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
// Three decades in 120 equal steps are 40 points per decade, so index 0 is 20 Hz, 40 is 200 Hz, 60
// is 632 Hz, 80 is 2 kHz and 120 is 20 kHz. The tests below index curves by these numbers.
const std::vector<double> playerGrid = logspace (20.0, 20000.0, 121);

// One knob position with a measured curve, one dB value per point of the tone's grid. The norm is
// the position's place on the knob's travel from 0 to 1 and matters only for a swept tone.
TonePosition measured (std::string value, std::vector<double> db, double norm = 0.0)
{
    TonePosition p;
    p.value = std::move (value);
    p.db = std::move (db);
    p.norm = norm;
    return p;
}

// With sweep 0 the position is picked by its value text. A sweep above 0 makes the setting a step
// number, divided by the sweep to give a norm.
Tone measuredTone (std::string name, std::string placement, ToneGrid grid, std::vector<TonePosition> positions, int sweep = 0)
{
    Tone t;
    t.name = std::move (name);
    t.placement = std::move (placement);
    t.grid = grid;
    t.positions = std::move (positions);
    t.sweep = sweep;
    return t;
}

// Type 0 is a low shelf, 1 a bell, 2 a high shelf and 3 a tilt; the pivot is used by the tilt
// alone in these tests.
EqSection section (int type, double hz, double gainDb, double q, double pivot = 0.5)
{
    EqSection s;
    s.type = type;
    s.hz = hz;
    s.gain_db = gainDb;
    s.q = q;
    s.pivot = pivot;
    return s;
}

// Puts the sections on one position and adds a second one named "other", so that the setting's
// text has to select between two.
Tone sectionTone (std::string name, std::string placement, std::string value, std::vector<EqSection> sections)
{
    Tone t;
    t.name = std::move (name);
    t.placement = std::move (placement);
    TonePosition p;
    p.value = std::move (value);
    p.sections = std::move (sections);
    t.positions = { p, TonePosition { "other", "", 0.0, 0.0, {}, { EqSection {} }, 0.0, 0.0 } };
    return t;
}

// The response of a biquad in dB at f, from its impulse response (run as the audio side runs
// its sections) by a direct DFT.
double measuredDb (const Biquad& c, double f, double fs, int length = 1 << 15)
{
    std::complex<double> sum = 0.0;
    double s1 = 0.0, s2 = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        // The order matters: y needs the old s1, and s1 must take the old s2 before the next line
        // replaces it.
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        sum += y * std::polar (1.0, -2.0 * std::numbers::pi * f * n / fs);
    }
    return 20.0 * std::log10 (std::abs (sum));
}

// The same direct transform for an FIR, whose taps are its impulse response, so the sum is
// complete and not cut off.
double tapsDb (const std::vector<float>& taps, double f, double fs)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n)
        sum += (double) taps[n] * std::polar (1.0, -2.0 * std::numbers::pi * f * (double) n / fs);
    return 20.0 * std::log10 (std::abs (sum));
}

// Follows the path from a setting to the audio side: buildToneCurve makes taps, or none, and
// loadTaps either hands them to the convolver or sets the bypass flag.
TEST (ToneCurves, ASettingNoPositionCarriesAddsNothingAndBypasses)
{
    const std::vector<Tone> tones { measuredTone ("bass", "pre", { 20.0, 20000.0, 4 },
                                                  { measured ("1", { 3, 3, 3, 3 }), measured ("2", { 0, 2, 4, 6 }) }) };
    Convolver convolver;
    ASSERT_TRUE (convolver.prepare (48000.0, 256, 1, 0.1));

    // No position is called "7". The curve itself is left empty too, not filled with zeros, so
    // nothing is designed from it.
    const auto unmatched = buildToneCurve (tones, { { "bass", "7" } }, 0, playerGrid, 48000.0);
    EXPECT_TRUE (unmatched.curveDb.empty());
    EXPECT_TRUE (unmatched.taps.empty());
    // Starts as false so that the true below can only have come from loadTaps.
    std::atomic<bool> bypass { false };
    EXPECT_FALSE (loadTaps (convolver, unmatched.taps, 48000.0, true, bypass));
    EXPECT_TRUE (bypass.load());
    EXPECT_EQ (convolver.getPendingLength(), 0u);

    // A matching setting gives taps, which reach the convolver only once it is prepared.
    const auto matched = buildToneCurve (tones, { { "bass", "2" } }, 0, playerGrid, 48000.0);
    ASSERT_EQ (matched.taps.size(), (std::size_t) toneIrLength);
    // The fourth argument says whether the convolver is prepared. With false the taps are refused
    // and the bypass stays on, even though the taps are good.
    EXPECT_FALSE (loadTaps (convolver, matched.taps, 48000.0, false, bypass));
    EXPECT_TRUE (bypass.load());
    EXPECT_EQ (convolver.getPendingLength(), 0u);
    EXPECT_TRUE (loadTaps (convolver, matched.taps, 48000.0, true, bypass));
    EXPECT_FALSE (bypass.load());
    // The whole impulse response is waiting to be taken over; after the refused loads this length
    // was 0.
    EXPECT_EQ (convolver.getPendingLength(), (std::uint32_t) toneIrLength);

    // The other placement has nothing.
    EXPECT_TRUE (buildToneCurve (tones, { { "bass", "2" } }, 1, playerGrid, 48000.0).taps.empty());
}

// Curves of separate tones add in dB, each first brought from its own grid to the player's 121
// points.
TEST (ToneCurves, TwoMeasuredTonesOnTheirOwnGridsAddTheirCurves)
{
    // Grid points at 20, 200, 2000 and 20000 Hz, and at 200, 632 and 2000 Hz: player grid
    // points 0, 40, 80, 120 and 40, 60, 80.
    const std::vector<Tone> tones {
        measuredTone ("a", "post", { 20.0, 20000.0, 4 }, { measured ("x", { 9, 1, 3, 2 }), measured ("y", { 0, 0, 0, 0 }) }),
        measuredTone ("b", "post", { 200.0, 2000.0, 3 }, { measured ("x", { 0.5, 2, -1 }), measured ("y", { 0, 0, 0 }) }),
    };
    // The third argument is the placement: 1 takes the "post" tones and 0 the "pre" ones.
    const auto curve = buildToneCurve (tones, { { "a", "x" }, { "b", "x" } }, 1, playerGrid, 48000.0);
    ASSERT_EQ (curve.curveDb.size(), playerGrid.size());
    EXPECT_FALSE (curve.taps.empty());

    // At 63 Hz, plain interpolation between a's 9 at 20 Hz and 1 at 200 Hz would give 5. The
    // expected 1 shows that a curve is held below 50 Hz on its own coarse grid, before it is
    // interpolated, so the 9 has no influence.
    const struct
    {
        int index;
        double db;
    } points[] = {
        { 0, 1.0 + 0.5 },   // 20 Hz: a held below 50 Hz, b held below its first point
        { 20, 1.0 + 0.5 },  // 63 Hz
        { 40, 1.0 + 0.5 },  // 200 Hz
        { 60, 2.0 + 2.0 },  // 632 Hz: halfway in log frequency between a's 1 and 3
        { 80, 3.0 - 1.0 },  // 2 kHz
        { 120, 2.0 - 1.0 }, // 20 kHz: b held above its last point
    };
    for (const auto& p : points)
        EXPECT_NEAR (curve.curveDb[(std::size_t) p.index], p.db, 1e-9) << playerGrid[(std::size_t) p.index] << " Hz";
}

TEST (ToneCurves, ASweptToneReadsItsPositionsByNorm)
{
    // The three grid points fall exactly on player points, so the values checked depend on the
    // interpolation between knob positions and not on that between frequencies.
    const ToneGrid grid { 200.0, 20000.0, 3 }; // player grid points 40, 80, 120
    const std::vector<Tone> tones { measuredTone ("t", "pre", grid,
                                                  { measured ("0", { 0, 0, 0 }, 0.0), measured ("5", { 2, 4, 6 }, 0.5),
                                                    measured ("10", { -4, 8, 1 }, 1.0) },
                                                  10) };
    // Step 7 of 10 is norm 0.7, which lies (0.7 - 0.5) / 0.5 = 0.4 of the way from the second
    // position to the third. At 200 Hz that is 2 + 0.4 * (-4 - 2) = -0.4 dB.
    const struct
    {
        const char* step;
        double at200, at2k, at20k;
    } cases[] = {
        { "10", -4, 8, 1 },                  // step = sweep: norm 1
        { "12", -4, 8, 1 },                  // beyond the sweep: clamped to 1
        { "5", 2, 4, 6 },                    //
        { "7", 2 - 2.4, 4 + 1.6, 6 - 2.0 },  // 0.7: 40 % of the way from norm 0.5 to 1
    };
    for (const auto& c : cases)
    {
        const auto curve = buildToneCurve (tones, { { "t", c.step } }, 0, playerGrid, 48000.0);
        // An empty curve stops the test here, before the fixed indices below would read past its
        // end.
        ASSERT_EQ (curve.curveDb.size(), playerGrid.size()) << c.step;
        EXPECT_NEAR (curve.curveDb[40], c.at200, 1e-9) << c.step;
        EXPECT_NEAR (curve.curveDb[80], c.at2k, 1e-9) << c.step;
        EXPECT_NEAR (curve.curveDb[120], c.at20k, 1e-9) << c.step;
    }
}

// A curve that stays within 0.04 dB of flat gives no taps, which saves a convolution that would do
// nothing audible. 0.05 dB in either direction, at a single grid point, is already enough.
TEST (ToneCurves, TheSmallestDeviationThatGivesTaps)
{
    const struct
    {
        double db;
        bool taps;
    } cases[] = { { 0.04, false }, { -0.04, false }, { 0.0, false }, { 0.05, true }, { -0.05, true } };
    for (const auto& c : cases)
    {
        std::vector<double> curve (playerGrid.size(), 0.0);
        curve[60] = c.db;
        EXPECT_EQ (buildToneIr (curve, playerGrid, 48000.0).empty(), ! c.taps) << c.db;
    }
}

TEST (ToneCurves, TrustedRanges)
{
    // The values differ from point to point, so the results show which point each held value came
    // from.
    const std::vector<double> curve { 1, 2, 3, 4, 5 };
    const struct
    {
        const char* name;
        TrustedRange trusted;
        // In "held outside 1..3" the points at 0 and 4 take the values at 1 and 3. Indices -2 and
        // 9 clamp to 0 and 4, which leaves the curve whole. A range that is the wrong way round
        // gives zeros, not the raw curve, while a frequency pair of 0 and 0 does not count as
        // reversed.
        std::vector<double> expected;
    } cases[] = {
        { "unset", {}, { 1, 2, 3, 4, 5 } },
        { "fewer than two levels", { 0, 0, 1, 3, 0, 1 }, { 1, 2, 3, 4, 5 } },
        { "held outside 1..3", { 0, 0, 1, 3, 0, 2 }, { 2, 2, 3, 4, 4 } },
        { "indices beyond the curve are clamped", { 0, 0, -2, 9, 0, 2 }, { 1, 2, 3, 4, 5 } },
        { "lo_index above hi_index flattens", { 0, 0, 3, 1, 0, 2 }, { 0, 0, 0, 0, 0 } },
        { "lo_hz at or above hi_hz flattens", { 500, 400, 1, 3, 0, 2 }, { 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (applyTrusted (curve, c.trusted), c.expected) << c.name;
}

// The value that is held comes from the first grid point not below 50 Hz, here 7 at 60 Hz; nothing
// is interpolated to 50 Hz itself.
TEST (ToneCurves, HoldingBelow50Hz)
{
    const std::vector<double> grid { 20, 40, 60, 100 };
    EXPECT_EQ (holdBelow50Hz ({ 5, 6, 7, 8 }, grid), (std::vector<double> { 7, 7, 7, 8 }));
    // A grid that ends at or below 50 Hz has nothing trusted left.
    EXPECT_EQ (holdBelow50Hz ({ 5, 6 }, { 20, 45 }), (std::vector<double> { 0, 0 }));
    // Between 30 and 70 Hz lie the points at 40 and 60, so 6 is carried down to 20 Hz and 7 up to
    // 100 Hz.
    EXPECT_EQ (holdOutside ({ 5, 6, 7, 8 }, grid, 30, 70), (std::vector<double> { 6, 6, 7, 7 }));
    EXPECT_EQ (holdOutside ({ 5, 6, 7 }, grid, 30, 70), (std::vector<double> { 5, 6, 7 })); // sizes differ
}

// ±6 dB around 700 Hz, smooth in log frequency.
std::vector<double> shelfCurve()
{
    // Zero at 700 Hz and about 4.6 dB an octave above it, levelling off towards 6; the low side is
    // the same with a minus sign.
    std::vector<double> c;
    for (const double f : playerGrid)
        c.push_back (6.0 * std::tanh (std::log2 (f / 700.0)));
    return c;
}

// The curve is given in hertz, so the same curve must come back from the taps whichever rate they
// were designed for.
TEST (ToneIr, MeasuresTheCurveAtEveryRate)
{
    const auto curve = shelfCurve();
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const auto taps = buildToneIr (curve, playerGrid, fs);
        ASSERT_EQ (taps.size(), (std::size_t) toneIrLength) << fs;
        for (std::size_t i = 0; i < playerGrid.size(); ++i)
        {
            const double f = playerGrid[i];
            // The ends are left out: below 50 Hz the response is not held to the curve here, nor
            // above 15 kHz.
            if (f < 50.0 || f > 15000.0)
                continue;
            EXPECT_NEAR (tapsDb (taps, f, fs), curve[i], 0.1) << f << " Hz at " << fs;
        }
    }
}

TEST (ToneIr, HasMinimumPhase)
{
    // Against the linear-phase FIR of the same magnitudes, 1024 taps centred: the
    // minimum-phase taps hold at least as much energy in their first k taps, for every k.
    constexpr double fs = 48000.0;
    const auto curve = shelfCurve();
    const auto taps = buildToneIr (curve, playerGrid, fs);
    ASSERT_EQ (taps.size(), (std::size_t) toneIrLength);

    // The spectrum is packed as RealFft takes it: DC in element 0, the half-rate bin in element 1,
    // then pairs of real and imaginary parts. The imaginary parts stay 0, which makes the inverse
    // a zero-phase response centred on sample 0.
    std::vector<float> spectrum (toneFftLength, 0.0f), zeroPhase (toneFftLength);
    // Bin k lies at k * fs / toneFftLength; the curve is read there in dB and turned into a plain
    // gain.
    const auto magnitude = [&] (int k) { return (float) std::pow (10.0, curveAt (curve, playerGrid, k * fs / toneFftLength) / 20.0); };
    spectrum[0] = magnitude (0);
    spectrum[1] = magnitude (toneFftLength / 2);
    for (int k = 1; k < toneFftLength / 2; ++k)
        spectrum[(std::size_t) (2 * k)] = magnitude (k);
    RealFft fft (toneFftLength);
    fft.inverse (spectrum.data(), zeroPhase.data());

    const auto squared = [] (float v) { return (double) v * (double) v; };
    // The energies are running sums, compared after each tap; total is that of the minimum-phase
    // taps and scales the tolerance.
    double minimum = 0.0, linear = 0.0, total = 0.0;
    for (int n = 0; n < toneIrLength; ++n)
        total += squared (taps[(std::size_t) n]);
    for (int n = 0; n < toneIrLength; ++n)
    {
        minimum += squared (taps[(std::size_t) n]);
        // The zero-phase response wraps around the end of the FFT. Starting half a FIR length
        // before sample 0, modulo the FFT length, moves its peak to the middle tap; adding
        // toneFftLength first keeps the index from going negative.
        linear += squared (zeroPhase[(std::size_t) ((n - toneIrLength / 2 + toneFftLength) % toneFftLength)]);
        ASSERT_GE (minimum, linear - 1e-6 * total) << "first " << n + 1 << " taps";
    }
    // The bulk of the energy comes first.
    EXPECT_GT (squared (taps[0]) + squared (taps[1]), 0.25 * total);
}

// Each pair designs once with a value out of range and once with the limit it should become, and
// the two must agree. The limits themselves therefore stand in the second call.
TEST (Bands, DesignBiquadClampsItsArguments)
{
    // Compares coefficient by coefficient with a small tolerance, as a limit such as 21609 may be
    // reached by a multiplication that rounds.
    const auto near = [] (const Biquad& a, const Biquad& b) {
        return std::abs (a.b0 - b.b0) < 1e-12 && std::abs (a.b1 - b.b1) < 1e-12 && std::abs (a.b2 - b.b2) < 1e-12
               && std::abs (a.a1 - b.a1) < 1e-12 && std::abs (a.a2 - b.a2) < 1e-12;
    };
    // The upper frequency limit follows the rate: 0.49 * 44100 = 21609 Hz, just under half the
    // rate. The lower one is 10 Hz, and Q is kept between 0.05 and 20.
    const struct
    {
        const char* name;
        Biquad asked, used;
    } cases[] = {
        { "5 Hz designs at 10 Hz", designBiquad (1, 5, 6, 1, 48000, 0.5), designBiquad (1, 10, 6, 1, 48000, 0.5) },
        { "30 kHz at 44.1 kHz designs at 21609 Hz", designBiquad (2, 30000, 6, 1, 44100, 0.5), designBiquad (2, 21609, 6, 1, 44100, 0.5) },
        { "Q 0 is 0.05", designBiquad (1, 1000, 6, 0, 48000, 0.5), designBiquad (1, 1000, 6, 0.05, 48000, 0.5) },
        { "Q 100 is 20", designBiquad (0, 1000, 6, 100, 48000, 0.5), designBiquad (0, 1000, 6, 20, 48000, 0.5) },
        { "no rate is 48 kHz", designBiquad (1, 1000, 6, 1, 0, 0.5), designBiquad (1, 1000, 6, 1, 48000, 0.5) },
        { "a tilt's pivot above 1 is 1", designBiquad (3, 1000, 6, 1, 48000, 3), designBiquad (3, 1000, 6, 1, 48000, 1) },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (near (c.asked, c.used)) << c.name;
}

// The gain is the difference between the two ends, and the pivot says how much of it goes below
// zero. With 6 dB, a pivot of 0.5 gives -3 and +3; a pivot of 0 leaves the lows alone and gives
// the highs all 6.
TEST (Bands, ATiltSharesItsGainAroundThePivot)
{
    const auto tilt = designBiquad (3, 1000.0, 6.0, 0.707, 48000.0, 0.5);
    EXPECT_NEAR (measuredDb (tilt, 20.0, 48000.0), -3.0, 0.05);
    EXPECT_NEAR (measuredDb (tilt, 20000.0, 48000.0), 3.0, 0.05);
    const auto lowPivot = designBiquad (3, 1000.0, 6.0, 0.707, 48000.0, 0.0);
    EXPECT_NEAR (measuredDb (lowPivot, 20.0, 48000.0), 0.0, 0.05);
    EXPECT_NEAR (measuredDb (lowPivot, 20000.0, 48000.0), 6.0, 0.05);
}

// The analogue cookbook magnitude at the frequency the bilinear transform maps f to.
double cookbookDb (int type, double f, double f0, double gainDb, double q, double fs)
{
    // The ratio of the two tangents is the warped frequency relative to the centre. At f = f0 it
    // is 1, so s is j and the digital and analogue filters meet exactly there.
    const std::complex<double> s (0.0, std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * f0 / fs));
    // The exponent has 40, not 20, so a is the square root of the linear gain. At the centre of
    // the bell the fraction becomes (a / q) * (a * q) = a squared, the full gain.
    const double a = std::pow (10.0, gainDb / 40.0);
    // Used by the two shelves; the bell puts q into its own terms.
    const double r = std::sqrt (a) / q;
    std::complex<double> h;
    if (type == 1)
        h = (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
    else if (type == 0)
        h = a * (s * s + r * s + a) / (a * s * s + r * s + 1.0);
    else
        h = a * (a * s * s + r * s + 1.0) / (s * s + r * s + a);
    return 20.0 * std::log10 (std::abs (h));
}

// Two independent routes are compared: the response measured from the running filter, and the
// analogue formula at the warped frequency. Boosts and cuts, narrow and wide, are tried at three
// rates.
TEST (Bands, ShelvesAndBellMatchTheCookbook)
{
    const struct
    {
        int type;
        double hz, gainDb, q, fs;
    } cases[] = {
        { 0, 200.0, 6.0, 0.7, 48000.0 },   { 0, 90.0, -10.0, 1.5, 44100.0 }, { 2, 4000.0, -9.0, 1.2, 44100.0 },
        { 2, 2500.0, 4.5, 0.6, 96000.0 },  { 1, 1000.0, 4.0, 2.0, 96000.0 }, { 1, 80.0, -12.0, 0.5, 48000.0 },
        { 1, 6000.0, 8.0, 4.0, 48000.0 },
    };
    for (const auto& c : cases)
    {
        const auto b = designBiquad (c.type, c.hz, c.gainDb, c.q, c.fs, 0.5);
        // The highest test frequency, 18 kHz, stays below half of the lowest rate used, 44.1 kHz.
        for (const double f : { 30.0, 100.0, 300.0, 1000.0, 3000.0, 6000.0, 12000.0, 18000.0 })
            EXPECT_NEAR (measuredDb (b, f, c.fs), cookbookDb (c.type, f, c.hz, c.gainDb, c.q, c.fs), 0.01)
                << "type " << c.type << " at " << c.hz << " Hz, measured at " << f << " Hz";
    }
}

TEST (Bands, ASetHoldsAtMost24Bands)
{
    std::vector<EqSection> many;
    // 22 bells from 100 to 1150 Hz leave two places for the second tone, which has three sections.
    for (int i = 0; i < 22; ++i)
        many.push_back (section (1, 100.0 + 50.0 * i, 1.0, 1.0));
    const std::vector<Tone> tones {
        sectionTone ("first", "pre", "on", many),
        sectionTone ("second", "pre", "on", { section (0, 120, 3, 0.7), section (1, 700, -2, 2), section (2, 5000, 4, 0.7) }),
        sectionTone ("later", "post", "on", { section (1, 300, 3, 1) }),
    };
    const ValueTexts values { { "first", "on" }, { "second", "on" }, { "later", "on" } };

    const auto pre = buildBandSet (tones, values, 0, 48000.0);
    // Bands are taken in the order of the tones, then of their sections, so the third section of
    // "second" is the one dropped. The count is asserted since the indices below depend on it.
    ASSERT_EQ (pre.count, 24);
    EXPECT_EQ (pre.bands[21], designBiquad (1, 100.0 + 50.0 * 21, 1.0, 1.0, 48000.0, 0.5));
    EXPECT_EQ (pre.bands[22], designBiquad (0, 120, 3, 0.7, 48000.0, 0.5));
    EXPECT_EQ (pre.bands[23], designBiquad (1, 700, -2, 2, 48000.0, 0.5));

    // The limit applies to each placement's set by itself: "later" has its place although the
    // "pre" set is full.
    const auto post = buildBandSet (tones, values, 1, 48000.0);
    EXPECT_EQ (post.count, 1);
    // A setting no position carries adds nothing; the unused records stay the identity.
    const auto none = buildBandSet (tones, { { "later", "off" } }, 1, 48000.0);
    EXPECT_EQ (none.count, 0);
    // A caller that reads past the count finds a filter that changes nothing.
    EXPECT_EQ (none.bands[0], Biquad {});
}

// A bell that moves with a knob. The pairs hold the values at the low and the high end of the
// travel, and hz and q are those at the middle; hzBy names a tone whose table gives the frequency
// instead.
SweepSection sweepSection (double hz, double q, std::vector<double> range, std::vector<double> hzAt = { 0, 0 },
                           std::vector<double> qAt = { 0, 0 }, std::string hzBy = {})
{
    SweepSection s;
    s.type = 1;
    s.hz = hz;
    s.q = q;
    s.range_db = std::move (range);
    s.hz_at = std::move (hzAt);
    s.q_at = std::move (qAt);
    s.hz_by = std::move (hzBy);
    return s;
}

TEST (Bands, SweptSectionsMoveWithTheKnob)
{
    // The two gain ends differ in size, so a mix-up of the halves of the travel would show.
    const auto s = sweepSection (1000.0, 1.0, { -6.0, 12.0 }, { 250.0, 4000.0 }, { 0.5, 2.0 });
    const struct
    {
        // The knob's distance from its reference, -1 to 1. Halfway up, frequency moves
        // geometrically, sqrt (1000 * 4000) = 2000 Hz, while gain and Q move linearly to 6 dB and
        // 1.5. A distance of 3 is clamped to 1.
        double d;
        double hz, gainDb, q;
    } cases[] = {
        { -1.0, 250.0, -6.0, 0.5 }, { -0.5, 500.0, -3.0, 0.75 }, { 0.0, 1000.0, 0.0, 1.0 },
        { 0.5, 2000.0, 6.0, 1.5 },  { 1.0, 4000.0, 12.0, 2.0 },  { 3.0, 4000.0, 12.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        const auto got = sweptSectionBiquad (s, c.d, 48000.0);
        const auto want = designBiquad (1, c.hz, c.gainDb, c.q, 48000.0, 0.5);
        EXPECT_NEAR (got.b0, want.b0, 1e-12) << c.d;
        EXPECT_NEAR (got.a1, want.a1, 1e-12) << c.d;
        EXPECT_NEAR (got.a2, want.a2, 1e-12) << c.d;
    }
    // Overrides win over the section's own movement.
    EXPECT_EQ (sweptSectionBiquad (s, 0.5, 48000.0, 300.0, 3.0), designBiquad (1, 300.0, 6.0, 3.0, 48000.0, 0.5));
}

// A swept tone "tone" (sweep 10, reference 5) with one bell whose frequency follows the
// frequency-table tone "freq" (sweep 10; 100 Hz Q 1 at norm 0, 400 Hz Q 3 at norm 1).
std::vector<Tone> selectorRig()
{
    Tone freq;
    freq.name = "freq";
    freq.sweep = 10;
    freq.reference = "0";
    // The last two numbers of a position are the frequency and Q it selects. This tone has neither
    // curves nor sections, so it makes no band of its own.
    freq.positions = { TonePosition { "0", "", 0.0, 0.0, {}, {}, 100.0, 1.0 }, TonePosition { "10", "", 1.0, 0.0, {}, {}, 400.0, 3.0 } };

    Tone tone;
    tone.name = "tone";
    tone.placement = "pre";
    tone.sweep = 10;
    // Distances are measured from this step, so step 10 lies at the far end, where the bell has
    // its full 6 dB.
    tone.reference = "5";
    tone.sections = { sweepSection (100.0, 1.0, { -6.0, 6.0 }, { 0, 0 }, { 0, 0 }, "freq") };
    return { freq, tone };
}

TEST (Bands, AFrequencyTableSelectorMovesASweptSection)
{
    const auto tones = selectorRig();
    // Between two table entries the frequency moves by ratio and Q by difference: step 2 is norm
    // 0.2, giving 100 * 4^0.2, about 132 Hz, and 1 + 0.2 * 2 = 1.4.
    const struct
    {
        const char* selector; // null: not in the value texts
        double hz, q;
    } cases[] = {
        { "0", 100.0, 1.0 },
        { "10", 400.0, 3.0 },
        { "5", 200.0, 2.0 },                             // geometric halfway
        { "2", 100.0 * std::pow (4.0, 0.2), 1.4 },       //
        { nullptr, 100.0, 1.0 },                         // the reference
    };
    for (const auto& c : cases)
    {
        ValueTexts values { { "tone", "10" } };
        // Left out of the map for the null case, where the lookup must fall back on the tone's
        // reference, "0".
        if (c.selector != nullptr)
            values["freq"] = c.selector;
        const auto looked = hzBy (tones, values, "freq");
        ASSERT_TRUE (looked.has_value());
        EXPECT_NEAR (looked->hz, c.hz, 1e-9);
        EXPECT_NEAR (looked->q, c.q, 1e-9);

        const auto set = buildBandSet (tones, values, 0, 48000.0);
        // One band from two tones: the selector only steers the bell.
        ASSERT_EQ (set.count, 1);
        const auto want = designBiquad (1, c.hz, 6.0, c.q, 48000.0, 0.5);
        EXPECT_NEAR (set.bands[0].b0, want.b0, 1e-12);
        EXPECT_NEAR (set.bands[0].a1, want.a1, 1e-12);
    }
    // A tone that exists but has no frequency table gives no answer, the same as a name that is
    // not there.
    EXPECT_FALSE (hzBy (tones, {}, "tone").has_value());
    EXPECT_FALSE (hzBy (tones, {}, "missing").has_value());
    // The swept tone at a text that is no step adds nothing.
    EXPECT_EQ (buildBandSet (tones, { { "tone", "up" } }, 0, 48000.0).count, 0);
}

TEST (Blend, GainsFromThePositions)
{
    // Wraps the positions in a single blend named "mix". Each position lists its text, an unused
    // string, its norm, and the dry and wet levels in dB.
    auto blendOf = [] (std::vector<BlendPosition> positions, int sweep = 0, double levelDb = 0.0, int polarity = 1) {
        Blend b;
        b.name = "mix";
        b.sweep = sweep;
        b.dry_level_db = levelDb;
        b.polarity = polarity;
        b.positions = std::move (positions);
        return std::vector<Blend> { b };
    };
    // The level in dB of a gain of 0.5, so that the expected gains come out as round numbers.
    const double half = 20.0 * std::log10 (0.5);
    const struct
    {
        const char* name;
        std::vector<Blend> blends;
        const char* value;
        // Without a blend or a matching position the gains are 0 and 1, the wet path alone.
        // Halfway between two positions the gains are averaged, not the decibels: dry is (0 + 1) /
        // 2 = 0.5, where averaging -120 and 0 dB would give 0.001. Gains are limited to 4 in size,
        // and the polarity's sign stays on the dry one.
        float dry, wet;
    } cases[] = {
        { "no blend", {}, "a", 0.0f, 1.0f },
        { "no matching position", blendOf ({ { "a", "", 0, half, 0 } }), "b", 0.0f, 1.0f },
        { "a matching position", blendOf ({ { "a", "", 0, half, half } }), "a", 0.5f, 0.5f },
        { "dry level -120 dB", blendOf ({ { "a", "", 0, 0, 0 } }, 0, -120.0), "a", 0.0f, 1.0f },
        { "polarity -1", blendOf ({ { "a", "", 0, half, 0 } }, 0, 0.0, -1), "a", -0.5f, 1.0f },
        { "a wet of 5 is 4", blendOf ({ { "a", "", 0, -120, 20.0 * std::log10 (5.0) } }), "a", 0.0f, 4.0f },
        { "a dry of -5 is -4", blendOf ({ { "a", "", 0, 20.0 * std::log10 (5.0), 0 } }, 0, 0.0, -1), "a", -4.0f, 1.0f },
        { "swept, between two positions",
          blendOf ({ { "0", "", 0.0, -120, 0 }, { "10", "", 1.0, 0, half } }, 10), "5", 0.5f, 0.75f },
        { "swept, beyond the last norm", blendOf ({ { "0", "", 0.0, -120, 0 }, { "10", "", 0.8, 0, half } }, 10), "9", 1.0f, 0.5f },
        { "swept, not a step: by value text", blendOf ({ { "0", "", 0.0, -120, 0 }, { "up", "", 1.0, 0, half } }, 10), "up", 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        const auto g = blendGainsOf (c.blends, { { "mix", c.value } });
        EXPECT_NEAR (g.dry, c.dry, 1e-6f) << c.name;
        EXPECT_NEAR (g.wet, c.wet, 1e-6f) << c.name;
    }
}

// The blend's dry curve goes through the same kind of design as the tone curves and must measure
// alike.
TEST (Blend, TheDryCurveBecomesTheCleanFir)
{
    Blend b;
    b.name = "mix";
    // 121 points from 20 Hz to 20 kHz match the player grid, so shelfCurve() fits without
    // resampling.
    b.grid = { 20.0, 20000.0, 121 };
    b.positions = { { "a", "", 0, 0, 0 } };
    b.dry = shelfCurve();
    const auto taps = buildCleanFir ({ b }, 48000.0);
    ASSERT_EQ (taps.size(), (std::size_t) toneIrLength);
    // At 1 kHz the curve stands at about 2.84 dB.
    EXPECT_NEAR (tapsDb (taps, 1000.0, 48000.0), 6.0 * std::tanh (std::log2 (1000.0 / 700.0)), 0.1);

    b.dry.pop_back(); // one value short of the grid
    // A curve whose length differs from its grid cannot be placed in frequency, so there is no FIR
    // at all; the same goes for a rig without blends.
    EXPECT_TRUE (buildCleanFir ({ b }, 48000.0).empty());
    EXPECT_TRUE (buildCleanFir ({}, 48000.0).empty());
}

TEST (RigNumbers, ValuesLargeEnoughToOverflowNeverReachTheAudioPath)
{
    // A measured curve of a million dB: finite JSON, infinite gain.
    const std::vector<Tone> tones { measuredTone ("loud", "post", { 20.0, 20000.0, 4 },
                                                  { measured ("x", { 0, 1.0e6, 0, 0 }), measured ("y", { 0, 0, 0, 0 }) }) };
    // 10 to the power of 50000 is beyond a double, so the magnitudes are infinite and the design
    // has to give up with empty taps, which the caller then treats as a bypass.
    const auto curve = buildToneCurve (tones, { { "loud", "x" } }, 1, playerGrid, 48000.0);
    EXPECT_TRUE (curve.taps.empty());
    Convolver convolver;
    ASSERT_TRUE (convolver.prepare (48000.0, 256, 1, 0.1));
    std::atomic<bool> bypass { false };
    EXPECT_FALSE (loadTaps (convolver, curve.taps, 48000.0, true, bypass));
    EXPECT_TRUE (bypass.load());

    // The same for the clean path's FIR.
    Blend b;
    b.name = "mix";
    b.grid = { 20.0, 20000.0, 3 };
    b.dry = { 0.0, 1.0e6, 0.0 };
    b.positions = { { "a", "", 0, 0, 0 } };
    EXPECT_TRUE (buildCleanFir ({ b }, 48000.0).empty());

    // Taps that are not all finite are not loaded, whoever made them.
    std::vector<float> taps (toneIrLength, 0.001f);
    // One bad tap among many good ones, well past the start, so a check of the first few values
    // would miss it.
    taps[500] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (loadTaps (convolver, taps, 48000.0, true, bypass));
    EXPECT_TRUE (bypass.load());
    EXPECT_EQ (convolver.getPendingLength(), 0u);

    // A section with a million dB is left out of the set; the others stay.
    const std::vector<Tone> sections { sectionTone ("eq", "pre", "on", { section (1, 500, 1.0e6, 1), section (1, 800, 3, 1),
                                                                          section (3, 800, 1.0e6, 1, 1.0) }) };
    const auto set = buildBandSet (sections, { { "eq", "on" } }, 0, 48000.0);
    // The bell and the tilt with a million dB are both gone, and the good section between them
    // moves up to index 0 without leaving a gap.
    ASSERT_EQ (set.count, 1);
    EXPECT_EQ (set.bands[0], designBiquad (1, 800, 3, 1, 48000.0, 0.5));

    // A blend of a million dB with a silent dry level is silent, and an overflowed gain is
    // held at the limit, never NaN.
    Blend g;
    g.name = "mix";
    g.dry_level_db = -200.0;
    g.positions = { { "a", "", 0, 1.0e6, 1.0e6 } };
    auto gains = blendGainsOf ({ g }, { { "mix", "a" } });
    // Here the dry level has the last word. Multiplying a zero gain by an infinite one would give
    // NaN, so the silent level must be dealt with before the overflow can meet it.
    EXPECT_EQ (gains.dry, 0.0f);
    EXPECT_EQ (gains.wet, 4.0f);
    g.dry_level_db = 0.0;
    gains = blendGainsOf ({ g }, { { "mix", "a" } });
    // With the dry level back at 0 dB the same overflow reaches the limit of 4, as the wet gain
    // does.
    EXPECT_EQ (gains.dry, 4.0f);
}

// Finds the value text whose number lies closest to x and returns the text as it was written,
// spaces included. "loud" is passed over, and a control without numbers gives an empty text. "-2"
// is passed over as well: for -3.0 the answer is "1", the nearer of the two texts without a sign.
TEST (Controls, NearestValueText)
{
    const struct
    {
        std::vector<std::string> values;
        double x;
        std::string expected;
    } cases[] = {
        { { "0", "5", "10", "loud" }, 7.0, "5" },
        { { "0", "5", "10" }, 7.5, "5" }, // a tie: the first wins
        { { "0", "5", "10" }, 8.0, "10" },
        { { "a", "b" }, 1.0, "" },
        { { " 3 ", "8" }, 4.0, " 3 " },
        { { "-2", "2.5", "1" }, -3.0, "1" },
    };
    for (const auto& c : cases)
    {
        Control control;
        control.values = c.values;
        EXPECT_EQ (nearestValueText (control, c.x), c.expected) << c.x;
    }
}

// Points are equally spaced in ratio: index 40 of 120 steps is 20 * 1000^(1/3) = 200 Hz.
TEST (Controls, Logspace)
{
    const auto grid = logspace (20.0, 20000.0, 121);
    ASSERT_EQ (grid.size(), 121u);
    EXPECT_DOUBLE_EQ (grid.front(), 20.0);
    EXPECT_NEAR (grid[40], 200.0, 1e-9);
    EXPECT_NEAR (grid.back(), 20000.0, 1e-9);
    // A count below 2 still gives both ends, so a grid has a first and a last point to interpolate
    // between.
    EXPECT_EQ (logspace (5.0, 50.0, 1), (std::vector<double> { 5.0, 50.0 }));
    EXPECT_EQ (logspace (5.0, 50.0, 2), (std::vector<double> { 5.0, 50.0 }));
}
} // namespace
} // namespace vantrellamp
