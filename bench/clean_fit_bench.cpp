// The clean-path fit. "fitA1": one whole fit of the shared A1 standard capture on one thread,
// as the model pool's worker runs it (a private stage, the 15 probe tones through the capture,
// the search), reported as wall time. Then the coarse search alone (241 lags x 861 corner
// pairs x 15 tones at 48 kHz) on the A1 capture's measured phasors, against the same search
// written straight from matchScore (tests/player/CleanFitPlain.cpp: every all-pass response
// and rotation evaluated per candidate).
// Set QD_SHARED_DATA to the shared data folder for fitA1; the searches run without it.

#include "bench/BenchSupport.h"
#include "player/CleanFit.h"
#include "tests/player/CleanFitPlain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{
using namespace vantrellamp;
using benchsupport::rate;

ModelSet oneFile()
{
    ModelSet models;
    ModelFile file;
    file.file = "a1.nam";
    models.files = { file };
    return models;
}

CaptureLoader sharedLoader()
{
    return [] (const std::string&) { return benchsupport::sharedCapture(); };
}

void fitA1 (benchmark::State& state)
{
    const auto models = oneFile();
    const auto loader = sharedLoader();
    std::size_t found = 0;
    for (auto _ : state)
    {
        const auto fits = probeModelTones (models, loader, AlignmentRecord {}, 0.0, rate);
        found = fits.size();
        benchmark::DoNotOptimize (found);
    }
    state.counters["fitted"] = (double) found;
}

// The phasors the search works on: the A1 capture's when the shared data is there, else those
// of a delay of 37 samples through two all-passes (the search's cost does not depend on them).
const std::vector<Phasor>& searchPhasors()
{
    static const auto phasors = [] {
        if (! benchsupport::sharedCapture().empty())
        {
            NamStage stage;
            stage.setFormat (rate, 512);
            const auto& bytes = benchsupport::sharedCapture();
            if (stage.load (bytes.data(), bytes.size(), 0.0))
            {
                const auto measured = renderProbeTones (stage, probeFrequencies(), 0.1, rate);
                if (! measured.empty())
                    return unitPhasorsOf (measured, measured.size());
            }
        }
        std::vector<Phasor> p;
        for (const double f : probeFrequencies())
            p.push_back (std::polar (1.0, -2.0 * std::numbers::pi * f * 37.0 / rate) * allpassResponse (f, 80.0, rate)
                         * allpassResponse (f, 600.0, rate));
        return p;
    }();
    return phasors;
}

template <typename Search>
void runSearch (benchmark::State& state, Search search)
{
    const auto& u = searchPhasors();
    const auto grid = cornerGrid (rate);
    const int maxLag = largestFitLag (0, rate);
    const CoarseBest start { 0, 0, 0, std::abs (matchScore (probeFrequencies(), u, 0.0, 0.0, 0.0, rate)) };
    for (auto _ : state)
    {
        const auto best = search (probeFrequencies(), u, maxLag, grid, rate, start);
        benchmark::DoNotOptimize (best);
    }
}

void coarseSearch (benchmark::State& state) { runSearch (state, coarseMatchSearch); }
void straightSearch (benchmark::State& state) { runSearch (state, plaintest::straightCoarseSearch); }

const bool registered = [] {
    if (! benchsupport::sharedCapture().empty())
        benchmark::RegisterBenchmark ("fitA1", fitA1)->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("coarseSearch", coarseSearch)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("straightSearch", straightSearch)->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace

int main (int argc, char** argv)
{
    using benchsupport::Placement;
    using benchsupport::Side;
    benchsupport::RatioReporter reporter (
        "The coarse search / the same search straight from matchScore (48 kHz, 241 lags, 861 corner pairs)",
        [] (const std::string& function, const std::string&) {
            if (function == "straightSearch")
                return Placement { Side::reference, "search", {} };
            if (function == "coarseSearch")
                return Placement { Side::ours, "search", "coarseSearch" };
            return Placement {};
        });
    return benchsupport::runBenchmarks (argc, argv, &reporter, [] {
        if (benchsupport::sharedCapture().empty())
            std::fprintf (stderr, "clean_fit_bench: set QD_SHARED_DATA to the shared data folder to time a fit of the A1 "
                                  "capture; only the searches run\n");
    });
}
