/*
 * Checks a filter with two states per channel through its measured response, its coefficients and
 * its stored states. The calls go in order: prepare sets the rate and channel count and clears the
 * states, setup turns type, frequency, Q and gain into coefficients, and tick runs one sample of
 * one channel. The response tests send an impulse through tick and read the gain in dB at single
 * frequencies. The other tests look at limits, exact pass-through, the clean-up of bad or tiny
 * states, and memory use.
 */
#include "engine/Svf.h"

#include "tests/engine/DspTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
using test::dftDbAt;

// Each call uses a fresh filter, so no state is left over from another measurement. An impulse
// response carries the whole behaviour of a linear filter, and 1 << 15 = 32768 samples leave room
// for its tail to decay; a tail cut short would falsify the readings at low frequencies.
std::vector<float> svfResponse (double fs, int type, double hz, double q, double gainDb, int length = 1 << 15)
{
    Svf f;
    f.prepare (fs, 1);
    f.setup (type, hz, q, gainDb);
    return test::impulseResponse ([&f] (float x) { return f.tick (0, x); }, length);
}

// One measurement: type, hz, q and gainDb go to setup, and the response is then read at atHz,
// which may be 0 or Nyquist. The tolerance belongs to the row because some expected values are
// exact limits and others are rounded.
struct Row
{
    int type;
    double hz, q, gainDb;
    double atHz;
    double expectedDb;
    double toleranceDb;
};
} // namespace

TEST (Svf, ResponsesMeasured)
{
    for (double fs : test::sampleRates)
    {
        const double nyq = fs / 2.0;
        // Built anew for each rate because Nyquist moves with it. Most gains at 0 Hz, at Nyquist
        // and at the corner are exact, hence the tight tolerances. Rows on a slope are looser: the
        // high-pass falls 40 dB per decade, so 10 Hz under a 100 Hz corner gives about -40 dB. A
        // low-pass has gain Q at its corner, so Q = 4 gives 12.04 dB.
        const std::vector<Row> rows {
            // bell
            { Svf::bell, 1000.0, 1.0, 6.0, 1000.0, 6.0, 1e-3 },
            { Svf::bell, 1000.0, 1.0, 6.0, 0.0, 0.0, 1e-4 },
            { Svf::bell, 1000.0, 1.0, 6.0, nyq, 0.0, 1e-4 },
            { Svf::bell, 3000.0, 4.0, -12.0, 3000.0, -12.0, 1e-3 },
            // low shelf: +12 dB at the low end, the half gain at the corner, 0 dB at Nyquist
            { Svf::lowShelf, 200.0, 1.0, 12.0, 0.0, 12.0, 1e-4 },
            { Svf::lowShelf, 200.0, 1.0, 12.0, 20.0, 12.0, 0.05 },
            { Svf::lowShelf, 200.0, 1.0, 12.0, 200.0, 6.0, 1e-3 },
            { Svf::lowShelf, 200.0, 1.0, 12.0, nyq, 0.0, 1e-4 },
            { Svf::lowShelf, 200.0, 1.0, -9.0, 0.0, -9.0, 1e-4 },
            // high shelf
            { Svf::highShelf, 5000.0, 1.0, 6.0, nyq, 6.0, 1e-4 },
            { Svf::highShelf, 5000.0, 1.0, 6.0, 5000.0, 3.0, 1e-3 },
            { Svf::highShelf, 5000.0, 1.0, 6.0, 0.0, 0.0, 1e-4 },
            // high-pass and low-pass Butterworth: -3.01 dB at the corner
            { Svf::highPass, 100.0, 0.70710678, 0.0, 100.0, -3.0103, 1e-3 },
            { Svf::highPass, 100.0, 0.70710678, 0.0, 10.0, -40.0, 0.05 },
            { Svf::highPass, 100.0, 0.70710678, 0.0, nyq, 0.0, 1e-4 },
            { Svf::lowPass, 1000.0, 0.70710678, 0.0, 1000.0, -3.0103, 1e-3 },
            { Svf::lowPass, 1000.0, 0.70710678, 0.0, 0.0, 0.0, 1e-4 },
            { Svf::lowPass, 1000.0, 0.70710678, 0.0, 100.0, 0.0, 1e-3 },
            { Svf::lowPass, 2000.0, 4.0, 0.0, 2000.0, 20.0 * std::log10 (4.0), 1e-3 },
            // band-pass with unit peak
            { Svf::bandPass, 1500.0, 2.0, 0.0, 1500.0, 0.0, 1e-3 },
            { Svf::bandPass, 1500.0, 2.0, 0.0, 150.0, -25.9, 0.3 },
            // all-pass: unit gain everywhere
            { Svf::allPass, 800.0, 0.7, 0.0, 0.0, 0.0, 1e-4 },
            { Svf::allPass, 800.0, 0.7, 0.0, 100.0, 0.0, 1e-4 },
            { Svf::allPass, 800.0, 0.7, 0.0, 800.0, 0.0, 1e-4 },
            { Svf::allPass, 800.0, 0.7, 0.0, 7000.0, 0.0, 1e-4 },
            { Svf::allPass, 800.0, 0.7, 0.0, nyq, 0.0, 1e-4 },
            // notch
            { Svf::notch, 1000.0, 1.0, 0.0, 0.0, 0.0, 1e-4 },
            { Svf::notch, 1000.0, 1.0, 0.0, nyq, 0.0, 1e-4 },
        };
        for (const auto& r : rows)
        {
            const auto h = svfResponse (fs, r.type, r.hz, r.q, r.gainDb);
            EXPECT_NEAR (dftDbAt (h, r.atHz, fs), r.expectedDb, r.toleranceDb)
                << "type " << r.type << " " << r.hz << " Hz at fs " << fs << ", measured at " << r.atHz;
        }
        // The centre of a notch is ideally zero, minus infinity in dB, so it gets an upper bound
        // here and no row in the table.
        EXPECT_LT (dftDbAt (svfResponse (fs, Svf::notch, 1000.0, 1.0, 0.0), 1000.0, fs), -80.0);
    }
}

TEST (Svf, SineThroughLowShelfRaisesLowsBy12Db)
{
    Svf f;
    f.prepare (48000.0, 1);
    f.setup (Svf::lowShelf, 300.0, 1.0, 12.0);
    // A steady tone confirms the shelf independently of the impulse method. At 20 Hz, 15 times
    // below the corner, the shelf has practically its full 12 dB. The filter is captured by
    // reference, so its state carries on from sample to sample.
    const double g = test::sineGainDb ([&f] (float* x, int n) { for (int i = 0; i < n; ++i) x[i] = f.tick (0, x[i]); }, 20.0, 48000.0);
    EXPECT_NEAR (g, 12.0, 0.05);
}

TEST (Svf, PassThroughIsBitExact)
{
    const auto x = test::noise (4096);
    // 0 and 30000 Hz lie outside the usable range at 48 kHz, and the gain of 12 dB would be
    // audible if it were used. Pass-through must ignore all of them, and the comparison by bits
    // shows even a rounding in the last place.
    for (double hz : { 0.0, 10.0, 1000.0, 30000.0 })
    {
        Svf f;
        f.prepare (48000.0, 2);
        f.setup (Svf::passThrough, hz, 0.7, 12.0);
        std::vector<float> y (x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = f.tick (1, x[i]);
        EXPECT_TRUE (test::bitEqual (x, y));
    }
    // A bell at 0 dB passes unchanged as well.
    Svf bell;
    bell.prepare (48000.0, 1);
    bell.setup (Svf::bell, 1000.0, 2.0, 0.0);
    std::vector<float> y (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = bell.tick (0, x[i]);
    EXPECT_TRUE (test::bitEqual (x, y));
}

TEST (Svf, ClampsFrequencyQAndGain)
{
    const double fs = 48000.0;
    // Every set of coefficients comes from a new filter, so two sets are equal only if setup
    // worked with the same effective values.
    const auto coeffs = [fs] (int type, double hz, double q, double dB) {
        Svf f;
        f.prepare (fs, 1);
        f.setup (type, hz, q, dB);
        return f.coefficients();
    };
    // Exact comparison is right here: a clamped value runs through the same arithmetic as the
    // limit itself. A NaN in any coefficient makes the result false.
    const auto same = [] (Svf::Coefficients a, Svf::Coefficients b) {
        return a.a1 == b.a1 && a.a2 == b.a2 && a.a3 == b.a3 && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2;
    };
    // Each pair sets a value outside the range against one inside it. 0 Hz acts like 1 Hz, and
    // 30000 Hz like 23520 Hz, which is 0.49 x 48000 and so stays under Nyquist. Q 0 acts like
    // 0.001, which avoids a division by zero, and gains of 100 and -100 dB act like 60 and -60.
    EXPECT_TRUE (same (coeffs (Svf::lowPass, 0.0, 0.7, 0.0), coeffs (Svf::lowPass, 1.0, 0.7, 0.0)));
    EXPECT_TRUE (same (coeffs (Svf::lowPass, 30000.0, 0.7, 0.0), coeffs (Svf::lowPass, 23520.0, 0.7, 0.0)));
    EXPECT_TRUE (same (coeffs (Svf::highPass, 500.0, 0.0, 0.0), coeffs (Svf::highPass, 500.0, 0.001, 0.0)));
    EXPECT_TRUE (same (coeffs (Svf::bell, 500.0, 1.0, 100.0), coeffs (Svf::bell, 500.0, 1.0, 60.0)));
    EXPECT_TRUE (same (coeffs (Svf::lowShelf, 500.0, 1.0, -100.0), coeffs (Svf::lowShelf, 500.0, 1.0, -60.0)));
    // The shelves ignore Q.
    EXPECT_TRUE (same (coeffs (Svf::highShelf, 500.0, 0.3, 6.0), coeffs (Svf::highShelf, 500.0, 5.0, 6.0)));
    // A type above 8 keeps the output mix and only recomputes the integrators.
    Svf f;
    f.prepare (fs, 1);
    f.setup (Svf::notch, 1000.0, 1.0, 0.0);
    const auto before = f.coefficients();
    f.setup (9, 2000.0, 3.0, 0.0);
    const auto after = f.coefficients();
    EXPECT_EQ (after.m0, before.m0);
    EXPECT_EQ (after.m1, before.m1);
    EXPECT_EQ (after.m2, before.m2);
    EXPECT_NE (after.a1, before.a1);
    // A fresh notch with the same frequency and Q shows that the unknown type did use the new
    // settings for its integrators.
    const auto ref = coeffs (Svf::notch, 2000.0, 3.0, 0.0);
    EXPECT_EQ (after.a1, ref.a1);
    EXPECT_EQ (after.a3, ref.a3);
}

TEST (Svf, PrepareClampsChannelsAndClears)
{
    Svf f;
    // The channel count is held between 1 and 16: 0 becomes 1 and 40 becomes 16.
    f.prepare (48000.0, 0);
    EXPECT_EQ (f.getChannels(), 1);
    f.prepare (48000.0, 40);
    EXPECT_EQ (f.getChannels(), 16);
    f.setup (Svf::lowPass, 1000.0, 0.7, 0.0);
    // Every channel gets a signal, so isClear after the next prepare proves that all 16 were
    // cleared, although the count stays the same.
    for (int c = 0; c < 16; ++c)
        f.tick (c, 1.0f);
    EXPECT_FALSE (f.isClear());
    f.prepare (44100.0, 16);
    EXPECT_TRUE (f.isClear());
}

TEST (Svf, CleanUpOfNonFiniteAndTinyStates)
{
    Svf f;
    f.prepare (48000.0, 2);
    f.setup (Svf::lowPass, 1000.0, 0.7, 0.0);
    // A NaN that enters the states is fed back by each later tick, so the channel would stay NaN
    // until it is cleared.
    f.tick (0, std::numeric_limits<float>::quiet_NaN());
    f.tick (1, 0.5f);
    EXPECT_TRUE (std::isnan (f.state1 (0)) || std::isnan (f.state2 (0)));
    f.clearNonFinite();
    EXPECT_EQ (f.state1 (0), 0.0f);
    EXPECT_EQ (f.state2 (0), 0.0f);
    EXPECT_NE (f.state1 (1), 0.0f); // a healthy channel is kept

    // One bad state condemns the pair: the finite 0.25 is cleared together with the infinity. The
    // flush does this too, not only clearNonFinite.
    f.setStates (1, std::numeric_limits<float>::infinity(), 0.25f);
    f.flush();
    EXPECT_EQ (f.state1 (1), 0.0f);
    EXPECT_EQ (f.state2 (1), 0.0f);

    // Denormal inputs leave tiny states that flush makes exact +0 again.
    f.reset();
    for (int i = 0; i < 100; ++i)
    {
        // 1e-30 is still a normal float, while denorm_min is the smallest subnormal one. Both must
        // go, so the flush needs a threshold and cannot look for subnormals alone.
        f.tick (0, 1e-30f);
        f.tick (1, std::numeric_limits<float>::denorm_min());
    }
    EXPECT_FALSE (f.isClear());
    f.flush();
    EXPECT_TRUE (f.isClear());

    // -0 is not clear.
    f.setStates (0, -0.0f, 0.0f);
    EXPECT_FALSE (f.isClear());
    f.flush();
    EXPECT_TRUE (f.isClear());
    EXPECT_EQ (std::bit_cast<std::uint32_t> (f.state1 (0)), 0u);

    // After a real signal the states decay to exact zeros only through the flush.
    f.tick (0, 1.0f);
    EXPECT_FALSE (f.isClear());
    // The flush follows each block of 512 zeros. The bound of 200 blocks, 102400 samples or about
    // 2.1 s, turns a state that never clears into a failed check instead of an endless loop.
    for (int block = 0; block < 200 && ! f.isClear(); ++block)
    {
        for (int i = 0; i < 512; ++i)
            f.tick (0, 0.0f);
        f.flush();
    }
    EXPECT_TRUE (f.isClear());
}

TEST (Svf, TickAllocatesNothing)
{
    Svf f;
    f.prepare (48000.0, 2);
    const auto x = test::noise (4096);
    float acc = 0.0f;
    // Opened after prepare and the noise vector, which may allocate. From here on, setup, tick and
    // both clean-up calls have to manage without the heap.
    qdtest::AllocationScope scope;
    f.setup (Svf::bell, 1000.0, 1.0, 3.0);
    for (float v : x)
        acc += f.tick (0, v) + f.tick (1, v);
    f.flush();
    f.clearNonFinite();
    EXPECT_EQ (scope.count(), 0);
    // Using the sum also keeps the tick results from being discarded as unused.
    EXPECT_TRUE (std::isfinite (acc));
}
} // namespace vantrellamp
