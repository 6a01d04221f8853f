/*
 * Plays sines and decaying plucks through the octave effect and subtracts the input from the
 * output, which leaves the added voices alone. A windowed spectrum of that difference shows where
 * the voices lie, and its RMS shows how loud they are or whether they have faded. Other tests
 * compare bits, to show that the signal passes untouched at zero levels and that block size does
 * not matter. The effect keeps its tracking state between renders, so several tests depend on the
 * order in which notes, silence and level changes are fed.
 */
#include "engine/Octave.h"

#include "engine/RealFft.h"
#include "tests/engine/DspTestUtil.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vantrellamp
{
namespace
{
constexpr double fs = 48000.0;

// {maximum 1, maximum 2, level 1, level 2, tone, low-cut, threshold}
Octave::Settings levels (float level1, float level2) { return { 2.0f, 2.0f, level1, level2, 120.0f, 10.0f, -50.0f }; }

std::vector<float> sine (double hz, double seconds, float amplitude = 0.5f)
{
    std::vector<float> x ((std::size_t) std::lround (seconds * fs));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / fs);
    return x;
}

// A plucked string: harmonics falling as 1/k, each decaying faster than the one below.
std::vector<float> pluck (double hz, double seconds)
{
    std::vector<float> x ((std::size_t) std::lround (seconds * fs));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / fs;
        double v = 0.0;
        // Eight harmonics of 55 Hz reach up to 440 Hz. The first decays at 1.1 per second and the
        // eighth at 4.6, so the tone grows duller as it rings.
        for (int k = 1; k <= 8; ++k)
            v += std::sin (2.0 * std::numbers::pi * hz * k * t + 0.3 * k) / k * std::exp (-t * (0.6 + 0.5 * k));
        x[i] = (float) (0.45 * v);
    }
    return x;
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Octave makeOctave (const Octave::Settings& s, int channels = 1)
{
    Octave o;
    o.setParameters (s);
    EXPECT_TRUE (o.prepare (fs, 512, channels));
    return o;
}

// Takes its input by value and returns the processed copy, so the caller still has the dry signal
// to subtract. The state stays in o, and a second render continues where the first ended.
std::vector<float> render (Octave& o, std::vector<float> x, int block = 256)
{
    for (std::size_t start = 0; start < x.size(); start += (std::size_t) block)
    {
        float* ch[] = { x.data() + start };
        EXPECT_TRUE (o.process (ch, 1, (int) std::min<std::size_t> ((std::size_t) block, x.size() - start)));
    }
    return x;
}

// The octave adds its voices to the dry signal, so output minus input is the voices alone.
std::vector<float> voices (const std::vector<float>& in, const std::vector<float>& out, double fromSeconds, int length)
{
    const auto first = (std::size_t) std::lround (fromSeconds * fs);
    std::vector<float> v ((std::size_t) length, 0.0f);
    // A window past the end is reported as a failure and answered with zeros, instead of reading
    // beyond the buffers.
    if (first + v.size() > out.size())
    {
        ADD_FAILURE() << "the render is shorter than the analysis window";
        return v;
    }
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = out[first + i] - in[first + i];
    return v;
}

double rms (const std::vector<float>& v)
{
    double s = 0.0;
    for (float x : v)
        s += (double) x * (double) x;
    // An empty vector gives 0 rather than a division by zero.
    return std::sqrt (s / (double) std::max<std::size_t> (1, v.size()));
}

// Hann-windowed power spectrum of a power-of-two segment.
struct Spectrum
{
    std::vector<double> power;
    double binHz;

    double levelAt (double hz) const
    {
        // The Hann window spreads a tone over neighbouring bins, so three are summed. At 0.366 Hz
        // per bin, 27.5 Hz falls at 75.09 and bins 74 to 76 count. hz must lie at least one bin
        // above zero, or k - 1 would wrap round.
        const auto k = (std::size_t) std::lround (hz / binHz);
        double p = 0.0;
        for (std::size_t j = k - 1; j <= k + 1; ++j)
            p += power[j];
        return p;
    }

    // Frequency of the strongest bin between lo and hi Hz, refined by a parabola.
    double peakHz (double lo, double hi) const
    {
        auto best = (std::size_t) std::ceil (lo / binHz);
        for (auto k = best; k <= (std::size_t) (hi / binHz); ++k)
            if (power[k] > power[best])
                best = k;
        const double a = std::log (power[best - 1]), b = std::log (power[best]), c = std::log (power[best + 1]);
        // Equal neighbours give no shift; a stronger upper neighbour moves the result up, a
        // stronger lower one down.
        return ((double) best + 0.5 * (a - c) / (a - 2.0 * b + c)) * binHz;
    }
};

Spectrum spectrum (const std::vector<float>& v)
{
    const int n = (int) v.size();
    std::vector<float> windowed ((std::size_t) n), packed ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        windowed[(std::size_t) i] = v[(std::size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / n));
    RealFft fft (n);
    fft.forward (windowed.data(), packed.data());
    Spectrum s { std::vector<double> ((std::size_t) n / 2, 0.0), fs / n };
    // Bin 0 is left at zero power, so searches have to start high enough that neither it nor its
    // logarithm is used; 8 Hz starts at bin 22.
    for (int k = 1; k < n / 2; ++k)
    {
        const double re = packed[(std::size_t) (2 * k)], im = packed[(std::size_t) (2 * k + 1)];
        // The tiny floor keeps the logarithm in peakHz finite for empty bins.
        s.power[(std::size_t) k] = re * re + im * im + 1e-30;
    }
    return s;
}

constexpr int analysisLength = 1 << 17; // 2.7 s, 0.37 Hz bins

struct VoiceCase
{
    const char* name;
    bool plucked;
    float level1, level2;
    double expectedHz, otherHz;
};

// The played note is 55 Hz, so one octave down is 27.5 Hz and two are 13.75 Hz. Each row turns on
// one voice and names the other's frequency as the one that must stay weak.
constexpr VoiceCase voiceCases[] = {
    { "sine_one_octave", false, 1.0f, 0.0f, 27.5, 13.75 },
    { "sine_two_octaves", false, 0.0f, 1.0f, 13.75, 27.5 },
    { "pluck_one_octave", true, 1.0f, 0.0f, 27.5, 13.75 },
    { "pluck_two_octaves", true, 0.0f, 1.0f, 13.75, 27.5 },
};

class OctaveVoices : public ::testing::TestWithParam<VoiceCase>
{
};
} // namespace

TEST_P (OctaveVoices, LandOneAndTwoOctavesBelowTheNote)
{
    const auto& c = GetParam();
    auto o = makeOctave (levels (c.level1, c.level2));
    const auto in = c.plucked ? pluck (55.0, 3.5) : sine (55.0, 3.5);
    const auto out = render (o, in);

    // The first 0.4 s are left to the detector for finding the note. Of 3.5 s, 3.1 s remain,
    // enough for the 2.73 s window.
    const auto v = voices (in, out, 0.4, analysisLength);
    const auto s = spectrum (v);
    // The tolerance is finer than one bin, so it depends on the parabola in peakHz.
    EXPECT_NEAR (s.peakHz (8.0, 200.0), c.expectedHz, 0.25);
    EXPECT_GT (s.levelAt (c.expectedHz), 30.0 * s.levelAt (c.otherHz));
    // Nothing of the voices sits on the played note itself.
    EXPECT_GT (s.levelAt (c.expectedHz), 30.0 * s.levelAt (55.0));
    EXPECT_GT (rms (v), 0.05);
}

INSTANTIATE_TEST_SUITE_P (Fixtures, OctaveVoices, ::testing::ValuesIn (voiceCases),
                          [] (const auto& i) { return std::string (i.param.name); });

TEST (Octave, BothLevelsZeroLeavesTheSignalBitIdentical)
{
    // Negative zero must count as a level of zero too.
    auto o = makeOctave (levels (0.0f, -0.0f), 2);
    auto left = concat (sine (55.0, 0.5), test::noise (9000, 3));
    auto right = test::noise ((int) left.size(), 4);
    ASSERT_GT (right.size(), 100u);
    right[100] = std::numeric_limits<float>::quiet_NaN();
    const auto leftIn = left, rightIn = right;

    for (std::size_t start = 0; start < left.size(); start += 333)
    {
        float* ch[] = { left.data() + start, right.data() + start };
        ASSERT_TRUE (o.process (ch, 2, (int) std::min<std::size_t> (333, left.size() - start)));
    }
    EXPECT_TRUE (test::bitEqual (left, leftIn));
    // Compared as bytes because a NaN does not equal itself, and its bits must come through
    // unchanged as well.
    EXPECT_EQ (std::memcmp (right.data(), rightIn.data(), right.size() * sizeof (float)), 0);
    EXPECT_TRUE (o.isIdle());
}

TEST (Octave, TurningBothLevelsDownReturnsToIdleAndBitIdenticalOutput)
{
    auto o = makeOctave (levels (1.0f, 0.5f));
    render (o, sine (55.0, 1.0));
    EXPECT_TRUE (o.isLocked());

    o.setParameters (levels (0.0f, 0.0f));
    render (o, sine (55.0, 0.1)); // the 20 ms level glides, then the next 64-sample boundary
    EXPECT_TRUE (o.isIdle());

    const auto in = sine (55.0, 0.5);
    EXPECT_TRUE (test::bitEqual (render (o, in), in));
}

TEST (Octave, TrackingRecoversAfterSilenceAndFollowsTheNextNote)
{
    auto o = makeOctave (levels (1.0f, 0.0f));
    const auto first = sine (55.0, 1.5);
    render (o, first);
    ASSERT_TRUE (o.isLocked());

    // A second of silence, partly as calls without channels (the detector's time advances).
    const auto quiet = render (o, std::vector<float> (24000, 0.0f));
    EXPECT_LT (rms (std::vector<float> (quiet.begin() + 9600, quiet.end())), 1e-6); // gone after 200 ms
    EXPECT_FALSE (o.isLocked());
    // 94 calls of 256 samples add about half a second to the half second of silence already
    // rendered.
    for (int i = 0; i < 94; ++i)
        ASSERT_TRUE (o.process (nullptr, 0, 256));

    const auto in = sine (41.2, 3.5, 0.3f); // E1
    const auto out = render (o, in);
    EXPECT_TRUE (o.isLocked());
    const auto s = spectrum (voices (in, out, 0.4, analysisLength));
    // Half of 41.2 Hz. A detector still holding on to the first note would give 27.5 Hz.
    EXPECT_NEAR (s.peakHz (8.0, 200.0), 20.6, 0.25);
}

TEST (Octave, VoicesFadeOutWhenTheNoteStops)
{
    auto o = makeOctave (levels (1.0f, 1.0f));
    const auto out = render (o, concat (sine (55.0, 1.0), std::vector<float> (19200, 0.0f)));
    const std::vector<float> playing (out.begin() + 24000, out.begin() + 48000);
    const std::vector<float> afterHold (out.begin() + 48000 + 7200, out.end()); // 150 ms on
    EXPECT_GT (rms (playing), 0.1);
    EXPECT_LT (rms (afterHold), 1e-6);
    // The sine stops after 55 whole cycles, its last sample about -0.004, so the dry signal itself
    // makes almost no step there.
    EXPECT_LT (test::largestStep (out, 48000), 0.05f); // faded, not cut
}

TEST (Octave, OutputDoesNotDependOnTheBlockSize)
{
    const auto in = concat (pluck (55.0, 1.0), std::vector<float> (6000, 0.0f));
    auto reference = makeOctave (levels (1.0f, 0.7f));
    // Blocks of 4096 are longer than the 512 the octave was prepared for, so this also covers long
    // calls.
    const auto whole = render (reference, in, 4096);
    // 1 and 37 do not line up with the 64-sample boundaries at which the octave makes its
    // decisions.
    for (int block : { 1, 37, 64, 500 })
    {
        SCOPED_TRACE (block);
        auto o = makeOctave (levels (1.0f, 0.7f));
        EXPECT_TRUE (test::bitEqual (render (o, in, block), whole));
    }
}

TEST (Octave, NonFiniteInputIsIgnoredByTheDetector)
{
    auto o = makeOctave (levels (1.0f, 0.0f));
    auto in = sine (55.0, 3.5);
    for (std::size_t i = 20000; i < 20400; ++i)
        in[i] = (i % 2) != 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    const auto out = render (o, in);

    // Compared as bytes, since half of these samples are NaN.
    for (std::size_t i = 20000; i < 20400; ++i)
        ASSERT_TRUE (std::memcmp (&out[i], &in[i], sizeof (float)) == 0) << i; // dry left as it is
    for (std::size_t i = 20400; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i])) << i;
    EXPECT_TRUE (o.isLocked());
    // The window starts at 0.7 s because the bad samples end at 0.425 s and the voices need time
    // to settle after them.
    EXPECT_NEAR (spectrum (voices (in, out, 0.7, analysisLength)).peakHz (8.0, 200.0), 27.5, 0.25);
}

TEST (Octave, RefusesBadArguments)
{
    struct PrepareCase
    {
        double rate;
        int block, channels;
        bool accepted;
    };
    // The limits themselves, 8000 and 768000 Hz, are accepted. A block needs at least one sample,
    // and one or two channels are allowed.
    constexpr PrepareCase prepares[] = {
        { 7999.0, 512, 1, false }, { 8000.0, 512, 1, true },   { 768000.0, 512, 2, true }, { 768001.0, 512, 1, false },
        { 48000.0, 0, 1, false },  { 48000.0, 512, 0, false }, { 48000.0, 512, 3, false }, { std::numeric_limits<double>::quiet_NaN(), 512, 1, false },
    };
    for (const auto& p : prepares)
    {
        SCOPED_TRACE (p.rate);
        Octave o;
        EXPECT_EQ (o.prepare (p.rate, p.block, p.channels), p.accepted);
        float x[4] {};
        float* ch[] = { x };
        // A refused prepare must make process refuse as well.
        EXPECT_EQ (o.process (ch, 1, 4), p.accepted);
    }

    auto o = makeOctave (levels (1.0f, 0.0f), 1);
    float a[8] {}, b[8] {};
    float* two[] = { a, b };
    float* missing[] = { nullptr };
    EXPECT_FALSE (o.process (two, 2, 8));
    EXPECT_FALSE (o.process (nullptr, 1, 8));
    EXPECT_FALSE (o.process (missing, 1, 8));
    EXPECT_FALSE (o.process (two, -1, 8));
    EXPECT_FALSE (o.process (two, 1, -1));
    // No samples is a valid call that does nothing, unlike a negative count.
    EXPECT_TRUE (o.process (two, 1, 0));
}

TEST (Octave, ProcessAllocatesNothing)
{
    auto o = makeOctave (levels (1.0f, 1.0f), 2);
    auto left = sine (55.0, 1.0), right = pluck (41.2, 1.0);
    qdtest::AllocationScope scope;
    for (std::size_t start = 0; start + 512 <= left.size(); start += 512)
    {
        float* ch[] = { left.data() + start, right.data() + start };
        o.process (ch, 2, 512);
        // Changing levels is part of the real-time path too, so it happens inside the counted
        // scope. The first voice's level climbs from 0 to about 0.98.
        o.setParameters (levels ((float) start / 48000.0f, 0.5f));
    }
    o.process (nullptr, 0, 4096);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace vantrellamp
