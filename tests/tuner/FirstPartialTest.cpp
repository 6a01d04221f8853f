// The needle's reading of a string's first partial from its decimated samples, and the scans
// that find where the newest note began and whether it was stopped.

#include "tuner/FirstPartial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace vantrellamp;

constexpr double rate = 12000.0; // the needle's decimated rate at 48 kHz

// A string at the decimated rate: partial k at k f0 sqrt(1 + B k^2) with amplitude shape (k),
// every partial decaying, from sample `start` on; silence before it.
template <typename Shape>
std::vector<float> string (double f0, double b, int length, int start, Shape shape, double decaySeconds = 1.5)
{
    std::vector<float> x ((std::size_t) length, 0.0f);
    for (int k = 1; k * f0 * std::sqrt (1.0 + b * k * k) < 1400.0; ++k)
    {
        const double hz = k * f0 * std::sqrt (1.0 + b * k * k);
        const double tau = decaySeconds / (1.0 + 0.15 * (k - 1));
        for (int n = start; n < length; ++n)
        {
            const double t = (n - start) / rate;
            x[(std::size_t) n] += (float) (0.3 * shape (k) * std::exp (-t / tau) * std::sin (2.0 * std::numbers::pi * hz * t + 0.37 * k));
        }
    }
    return x;
}

double dull (int k) { return 1.0 / (k * k); }
double bright (int k) { return std::sin (0.23 * k * std::numbers::pi) * std::sin (0.11 * k * std::numbers::pi) / k; }

std::vector<double> squareSums (const std::vector<float>& x)
{
    std::vector<double> s (x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        s[i + 1] = s[i] + (double) x[i] * (double) x[i];
    return s;
}

double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }

struct PartialCase
{
    const char* name;
    double f0;
    double inharmonicity;
    bool brightSpectrum;
    double seconds; // of the note in the samples
};

void PrintTo (const PartialCase& c, std::ostream* os) { *os << c.name; }

class FirstPartial : public testing::TestWithParam<PartialCase>
{
};

// Given the period detector's sharp reading of a stiff string, the first partial itself,
// within the tenth of a cent a harmonic string must read to, even on a young note.
TEST_P (FirstPartial, ReadsTheLowestPartialNotThePeriod)
{
    const auto& c = GetParam();
    const auto x = string (c.f0, c.inharmonicity, (int) (c.seconds * rate), 0, c.brightSpectrum ? bright : dull);
    const double first = c.f0 * std::sqrt (1.0 + c.inharmonicity);

    std::vector<double> window;
    window.reserve (8192);
    for (const double coarseCents : { 8.0, -4.0, 0.0 })
    {
        const double hz = firstPartialHz (x.data(), (int) x.size(), rate, first * std::exp2 (coarseCents / 1200.0), window);
        EXPECT_NEAR (centsBetween (hz, first), 0.0, 0.1) << "from a reading " << coarseCents << " cents off";
    }
}

const PartialCase partialCases[] = {
    { "b0_harmonic_dull_150ms", 30.868, 0.0, false, 0.15 },
    { "b0_stiff_bright_150ms", 30.868, 5e-4, true, 0.15 },
    { "b0_stiff_bright_680ms", 30.868, 5e-4, true, 0.68 },
    { "e1_stiff_dull_300ms", 41.203, 3e-4, false, 0.3 },
    { "g2_stiff_bright_100ms", 97.999, 1e-4, true, 0.1 },
    { "c5_stiff_dull_60ms", 523.25, 3e-4, false, 0.06 },
};

INSTANTIATE_TEST_SUITE_P (Strings, FirstPartial, testing::ValuesIn (partialCases), [] (const auto& i) { return std::string (i.param.name); });

TEST (FirstPartialSpan, IsNotReadFromFewerThanThreeAndAHalfPeriods)
{
    const auto x = string (30.868, 0.0, (int) (3.0 * rate / 30.868), 0, dull);
    std::vector<double> window;
    window.reserve (8192);
    EXPECT_EQ (firstPartialHz (x.data(), (int) x.size(), rate, 30.868, window), 0.0);
}

//==============================================================================
TEST (NoteScans, ThePluckAfterQuietIsTheNewestNoteStart)
{
    const int pluck = 5000, window = 480; // 40 ms, a period of the lowest pitch
    auto x = string (41.2, 2e-4, 8192, pluck, dull);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += (float) (1e-4 * std::sin (0.7 * (double) i)); // a little hum before and under it
    const auto sums = squareSums (x);
    const int start = newestNoteStart (sums.data(), (int) x.size(), window);
    EXPECT_NEAR (start, pluck, window / 8);
    EXPECT_FALSE (noteStopped (sums.data(), (int) x.size(), (int) std::lround (rate / 41.2), start)) << "a note that decays plays on";
}

TEST (NoteScans, ADecayingNoteHasNoNewerStartAndAStoppedOneIsSeen)
{
    const int window = 480;
    auto x = string (41.2, 2e-4, 8192, 0, bright, 0.3);
    const auto decaying = squareSums (x);
    EXPECT_EQ (newestNoteStart (decaying.data(), (int) x.size(), window), 0) << "even a fast decay is no onset";

    const int period = (int) std::lround (rate / 41.2);
    std::fill (x.end() - period, x.end(), 0.0f); // muted one period ago
    const auto stopped = squareSums (x);
    EXPECT_TRUE (noteStopped (stopped.data(), (int) x.size(), period, 0));
}
} // namespace
