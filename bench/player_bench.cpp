// One NamStage playing the A1 standard capture against the bare runtime model(s) doing the
// same work, so the cost of the stage around the runtime shows as a ratio. At 44.1 kHz the
// stage also resamples to the capture's 48 kHz and back; the baseline stays at 48 kHz.
// Set QD_SHARED_DATA to the shared data folder; without it nothing is registered.

#include "bench/BenchSupport.h"
#include "nam/ModelFactory.h"
#include "player/NamStage.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
void stageA1 (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const int channels = (int) state.range (2);

    vantrellamp::NamStage stage;
    stage.setHostFormat (rate, block, channels);
    if (! stage.load (benchsupport::sharedCapture().data(), benchsupport::sharedCapture().size(), 0.0))
    {
        state.SkipWithError ("the capture did not load");
        return;
    }

    benchsupport::NoiseFixture io (channels, block, 0x5eed);
    for (auto _ : state)
    {
        io.restore();
        stage.process (io.pointers(), channels, block, true);
        benchmark::DoNotOptimize (io.channel (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * block);
}

// One runtime model per channel at 48 kHz, as the stage holds them.
void runtimeA1 (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int channels = (int) state.range (1);

    const auto& bytes = benchsupport::sharedCapture();
    const auto doc = nlohmann::json::parse (bytes.begin(), bytes.end());
    std::vector<std::unique_ptr<nam::DSP>> models;
    for (int c = 0; c < channels; ++c)
    {
        models.push_back (nam::modelFromJson (doc));
        models.back()->Reset (48000.0, block);
    }

    // The input is restored as the stage's is: every channel first, then the models.
    benchsupport::NoiseFixture in (channels, block, 0x5eed);
    std::vector<std::vector<float>> out ((std::size_t) channels, std::vector<float> ((std::size_t) block));
    for (auto _ : state)
    {
        in.restore();
        for (int c = 0; c < channels; ++c)
        {
            const float* ip = in.channel (c);
            float* op = out[(std::size_t) c].data();
            models[(std::size_t) c]->process (&ip, &op, block);
        }
        benchmark::DoNotOptimize (out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * block);
}

const bool registered = [] {
    if (benchsupport::sharedCapture().empty())
        return false;
    benchmark::RegisterBenchmark ("stageA1", stageA1)
        ->ArgsProduct ({ { 48000, 44100 }, { 64, 512 }, { 1, 2 } })
        ->ArgNames ({ "rate", "block", "ch" })
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("runtimeA1", runtimeA1)
        ->ArgsProduct ({ { 64, 512 }, { 1, 2 } })
        ->ArgNames ({ "block", "ch" })
        ->Unit (benchmark::kMicrosecond);
    return true;
}();

} // namespace

int main (int argc, char** argv)
{
    using benchsupport::Placement;
    using benchsupport::Side;
    benchsupport::RatioReporter reporter (
        "NamStage time / bare runtime time at 48 kHz (same block and channels; 1.05 is 5 % above)",
        [] (const std::string& function, const std::string& args) {
            if (function != "stageA1")
                return Placement { Side::reference, args, {} };
            // "rate:44100/block:64/ch:1" pairs with "block:64/ch:1".
            const auto slash = args.find ('/');
            return Placement { Side::ours, slash == std::string::npos ? args : args.substr (slash + 1), args };
        });
    return benchsupport::runBenchmarks (argc, argv, &reporter, [] {
        if (! registered)
            std::fprintf (stderr, "player_bench: set QD_SHARED_DATA to the shared data folder to measure the A1 capture\n");
    });
}
